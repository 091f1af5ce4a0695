#pragma once

namespace DepthDSP
{
/** samples[i] *= gain: the same products as a scalar loop. */
void multiply (float* samples, float gain, int numSamples) noexcept;

/** The largest absolute value of the samples, 0 for none. Values that are
    not numbers are passed over. */
float peakMagnitude (const float* samples, int numSamples) noexcept;
} // namespace DepthDSP
