#pragma once

#include <cmath>
#include <initializer_list>

namespace DepthDSP
{
/** The sample rates the chain prepares for. A prepare call with any other
    rate (0, negative, not a number, infinite, or far beyond what any host
    runs at, where buffers would no longer fit in memory) is ignored. */
constexpr double kLowestSampleRate = 1000.0;
constexpr double kHighestSampleRate = 1536000.0; // 8 x 192 kHz

inline bool isUsableSampleRate (double sampleRate) noexcept
{
    return sampleRate >= kLowestSampleRate && sampleRate <= kHighestSampleRate; // false for NaN
}

/** Smoothed controls settle a few float steps beside their target (a mix
    held at 99.9 reads 99.8999939 after some blocks), so comparisons against a
    named threshold allow this much, in the control's own units (0..100). */
constexpr float kControlTolerance = 1.0e-4f;

/** Holds x to 0..1; NaN becomes 0. */
inline float clamp01 (float x) noexcept { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

/** True when none of the values is NaN or infinite. Used once per block on
    recursive states: a non-finite sample that enters a recursion stays in it
    (NaN - NaN is NaN, inf - inf is NaN), so the end-of-block state tells
    whether one arrived anywhere in the block. */
inline bool allFinite (std::initializer_list<float> values) noexcept
{
    for (const float value : values)
        if (! std::isfinite (value))
            return false;
    return true;
}
} // namespace DepthDSP
