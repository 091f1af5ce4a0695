#pragma once

#include <cmath>

namespace DepthDSP
{
/** A one-pole smoother that moves once per block by exactly what a
    per-sample one-pole would do over the same number of samples, so the
    glide does not depend on the host's block size. */
struct BlockSmoother
{
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 0.0f; // per-sample pole, 0 <= c < 1

    void setTimeConstant (float seconds, double sampleRate) noexcept
    {
        coefficient = sampleRate > 0.0 ? std::exp (-1.0f / (seconds * static_cast<float> (sampleRate))) : 0.0f;
    }

    void snapToTarget() noexcept { current = target; }

    void advance (int numSamples) noexcept
    {
        const float p = std::pow (coefficient, static_cast<float> (numSamples));
        current = current * p + target * (1.0f - p);
    }
};
} // namespace DepthDSP
