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

    // coefficient ^ powerSamples, as last worked out.
    float power = 1.0f;
    float powerCoefficient = 0.0f;
    int powerSamples = 0;

    /** The per-sample pole for a time constant; rates of 0 or below, or not
        finite, give 0, so the value jumps to its target. */
    static float poleFor (float seconds, double sampleRate) noexcept
    {
        const bool usable = sampleRate > 0.0 && std::isfinite (sampleRate) && seconds > 0.0f;
        return usable ? std::min (std::exp (-1.0f / (seconds * static_cast<float> (sampleRate))), kLargestCoefficient)
                      : 0.0f;
    }

    /** One block's step, with p the pole to the power of the block length.
        Only a non-finite target can make it non-finite; that is never
        carried on. */
    static float step (float current, float target, float p) noexcept
    {
        const float next = current * p + target * (1.0f - p);
        return std::isfinite (next) ? next : (std::isfinite (target) ? target : 0.0f);
    }

    void setTimeConstant (float seconds, double sampleRate) noexcept { coefficient = poleFor (seconds, sampleRate); }

    void advance (int numSamples) noexcept
    {
        // The power depends only on the pole and the block length, which
        // hardly ever change between blocks: it is worked out again only
        // when one of them does.
        if (numSamples != powerSamples || coefficient != powerCoefficient)
        {
            power = std::pow (coefficient, static_cast<float> (numSamples));
            powerSamples = numSamples;
            powerCoefficient = coefficient;
        }

        current = step (current, target, power);
    }
};
} // namespace DepthDSP
