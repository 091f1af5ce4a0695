#pragma once

#include "dsp/BlockSmoother.h"
#include "processor/ParameterCache.h"

#include <array>

/** The block-smoothed control values of the processing chain, in plain units
    (dB, 0..100, -100..100; section switches as 0 or 1), indexed like the
    parameters. Rows without a smoothing time constant ("group",
    "oversampling") are never read or moved here. */
class SmoothedParameters
{
public:
    /** Sets every coefficient for the sample rate; rates <= 0 make every
        value jump straight to its target. */
    void prepare (double sampleRate) noexcept;

    /** Raw values that are not finite are skipped: that smoother keeps its
        last target. */
    void readTargets (const ParameterCache& cache) noexcept;
    void snapToTargets() noexcept;

    /** One block's glide toward the targets. */
    void advance (int numSamples) noexcept;

    float operator[] (ParameterLayout::Index index) const noexcept { return current[static_cast<size_t> (index)]; }

private:
    static constexpr size_t kCount = ParameterLayout::kNumParameters;

    // One DepthDSP::BlockSmoother per parameter, held as arrays so that a
    // block's step runs as vector arithmetic over all of them.
    alignas (16) std::array<float, kCount> current {};
    alignas (16) std::array<float, kCount> target {};
    alignas (16) std::array<float, kCount> coefficient {};
    alignas (16) std::array<float, kCount> power {};
    int powerSamples = 0; // the block length `power` was worked out for; 0 for none
};
