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

    float operator[] (Index index) const noexcept { return smoothers[static_cast<size_t> (index)].current; }

private:
    std::array<DepthDSP::BlockSmoother, count> smoothers {};
};
