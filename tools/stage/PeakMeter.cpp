/*
 * Converts linear peaks to dB clamped at the floor, and advances a meter's level and hold mark by
 * the elapsed time.
 */
#include "stage/PeakMeter.h"

#include <algorithm>
#include <cmath>

float PeakMeter::toDb (float linearPeak) noexcept
{
    if (! std::isfinite (linearPeak) || linearPeak <= 0.0f)
        return kFloorDb;
    return std::max (kFloorDb, 20.0f * std::log10 (linearPeak));
}

void PeakMeter::update (float linearPeak, double seconds) noexcept
{
    const float peakDb = toDb (linearPeak);
    const auto elapsed = static_cast<float> (std::max (0.0, seconds));

    // The level falls 20 dB per second but jumps to any louder peak: from -10 dB, 0.25 s of
    // silence leaves -15 dB.
    levelDb = std::max (peakDb, std::max (kFloorDb, levelDb - kReleaseDbPerSecond * elapsed));

    holdAge += std::max (0.0, seconds);
    if (peakDb >= holdDb)
    {
        holdDb = peakDb;
        holdAge = 0.0;
    }
    else if (holdAge > kHoldSeconds)
    {
        // Once held long enough, the mark falls like the meter and never below it.
        holdDb = std::max (levelDb, holdDb - kReleaseDbPerSecond * elapsed);
    }
}
