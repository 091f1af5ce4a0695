#pragma once

#include <algorithm>
#include <cmath>

namespace DepthDSP
{
/** A one-pole smoother that moves once per block by exactly what a
    per-sample one-pole would do over the same number of samples, so the
    glide does not depend on the host's block size. */
struct BlockSmoother
{
    // The largest float below 1: a pole of 1 would never move.
    static constexpr float kLargestCoefficient = 0.99999994f;

    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 0.0f; // per-sample pole, 0 <= c < 1

    /** Rates of 0 or below, or not finite, make the value jump to its target. */
    void setTimeConstant (float seconds, double sampleRate) noexcept
    {
        const bool usable = sampleRate > 0.0 && std::isfinite (sampleRate) && seconds > 0.0f;
        coefficient =
            usable ? std::min (std::exp (-1.0f / (seconds * static_cast<float> (sampleRate))), kLargestCoefficient)
                   : 0.0f;
    }

    void snapToTarget() noexcept { current = target; }

    void advance (int numSamples) noexcept
    {
        const float p = std::pow (coefficient, static_cast<float> (numSamples));
        current = current * p + target * (1.0f - p);

        // Only a non-finite target can get here; never carry it on.
        if (! std::isfinite (current))
            current = std::isfinite (target) ? target : 0.0f;
    }
};
} // namespace DepthDSP
