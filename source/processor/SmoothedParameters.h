#pragma once

#include "../dsp/BlockSmoother.h"
#include "ParameterCache.h"

#include <array>

/** The 21 block-smoothed control values of the processing chain, in plain
    units (dB, 0..100, -100..100; section switches as 0 or 1). "group" and
    "oversampling" are read raw and have no smoother. */
class SmoothedParameters
{
public:
    enum Index
    {
        inputGain,
        outputGain,
        mix,
        depth,
        room,
        size,
        air,
        tone,
        early,
        late,
        glue,
        dampen,
        pan,
        width,
        tilt,
        scene,
        irMix,
        absorp,
        depthEnable,
        spaceEnable,
        characterEnable,
        count
    };

    /** Sets every coefficient for the sample rate; rates <= 0 make every
        value jump straight to its target. */
    void prepare (double sampleRate) noexcept;

    /** Raw values that are not finite are skipped: that smoother keeps its
        last target. */
    void readTargets (const ParameterCache& cache) noexcept;
    void snapToTargets() noexcept;

    /** The gains and the mix advance before the group step; the rest after it. */
    void advanceLevels (int numSamples) noexcept;
    void advanceRest (int numSamples) noexcept;

    float operator[] (Index index) const noexcept { return current[static_cast<size_t> (index)]; }

private:
    void advance (size_t first, size_t end, int numSamples) noexcept;

    // One DepthDSP::BlockSmoother per index, held as arrays so that a block's
    // step runs as vector arithmetic over all of them.
    alignas (16) std::array<float, count> current {};
    alignas (16) std::array<float, count> target {};
    alignas (16) std::array<float, count> coefficient {};
    alignas (16) std::array<float, count> power {};
    int powerSamples = 0; // the block length `power` was worked out for; 0 for none
};
