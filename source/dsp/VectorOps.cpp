#include "dsp/VectorOps.h"

#include "dsp/VectorClones.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace DepthDSP
{
VELTRANE_VECTOR_CLONES void multiply (float* __restrict samples, float gain, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= gain;
}

VELTRANE_VECTOR_CLONES float peakMagnitude (const float* samples, int numSamples) noexcept
{
    // Eight running maxima in integer form: for floats without their sign
    // the integer order is the float order, and every NaN compares above
    // infinity, so NaNs are masked out before the comparison.
    using Lanes = std::int32_t __attribute__ ((vector_size (32)));
    constexpr std::int32_t kMagnitude = 0x7fffffff;
    constexpr std::int32_t kInfinity = 0x7f800000;

    Lanes peak {};
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
    {
        Lanes bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        bits &= kMagnitude;
        bits &= (bits <= kInfinity); // NaN to 0
        peak = bits > peak ? bits : peak;
    }

    std::int32_t largest = 0;
    for (int lane = 0; lane < 8; ++lane)
        largest = peak[lane] > largest ? peak[lane] : largest;
    for (; i < numSamples; ++i)
    {
        std::int32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        bits &= kMagnitude;
        if (bits <= kInfinity && bits > largest)
            largest = bits;
    }

    float result;
    std::memcpy (&result, &largest, sizeof (result));
    return result;
}
} // namespace DepthDSP
