#include "EarlyReflections.h"

#include "GainStage.h"

namespace DepthDSP
{
void EarlyReflections::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    historyLength = static_cast<int> (0.2 * sampleRate) + 1;
    left.resize (static_cast<size_t> (historyLength), 0.0f);
    right.resize (static_cast<size_t> (historyLength), 0.0f);
    writeIndex = 0;
    setDepthAmount (depthAmount);
}

void EarlyReflections::setDepthAmount (float amount) noexcept
{
    depthAmount = amount;
    const float scale = 2.5f * depthAmount + 0.5f;
    const auto rate = static_cast<float> (sampleRate);

    for (size_t i = 0; i < kTaps.size(); ++i)
    {
        const auto& tap = kTaps[i];
        const float delay = tap.timeMs * scale * 0.001f * rate;
        const auto whole = static_cast<int> (delay);
        const float tapGain = decibelsToGain (tap.levelDb - 8.0f * depthAmount);

        reads[i] = { whole, delay - static_cast<float> (whole), tap.gainLeft * tapGain, tap.gainRight * tapGain };
    }
}
} // namespace DepthDSP
