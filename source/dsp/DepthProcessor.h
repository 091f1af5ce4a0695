#pragma once

#include "dsp/DiffuseField.h"
#include "dsp/EarlyReflections.h"
#include "dsp/OnePoleLowpass.h"

#include <juce_core/juce_core.h>

namespace DepthDSP
{
/** The smoothed parameters the depth processor reads each block, in their
    own units (percentages 0..100, section switches 0..1). */
struct DepthControls
{
    float depth = 0, room = 0, size = 0, dampen = 0;
    float early = 0, late = 0, absorp = 0;
    float air = 0, glue = 0, tone = 50;
    float scene = 50;
    float depthEnable = 1, spaceEnable = 1, characterEnable = 1;
};

/** Places the source at a distance: a quieter, duller direct path, early
    reflections and a diffuse field with their own levels and absorption, a
    damping blend, and a short side-signal delay that widens with size. Almost
    every amount is pulled up by depth, so pushing a source away adds space
    even with the other controls at zero. */
class DepthProcessor
{
public:
    DepthProcessor() = default;

    /** A rate that is not usable (see isUsableSampleRate) is ignored: the
        processor stays as it was, and until a usable prepare the passes
        leave the samples untouched. */
    void prepare (double sampleRate);

    /** Turns the block's smoothed parameters into filter coefficients,
        levels and delays; called once per block before the pass. Controls
        that are not all finite leave the last block values in force. */
    void setBlockValues (const DepthControls& controls) noexcept;

    /** A non-finite input sample spoils only the pass it arrives in: from
        there on that pass puts out silence instead of NaN, and every filter,
        delay line, reflection history and diffusion stage starts again from
        empty for the next one. */
    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;

    /** The block values, for inspection. */
    struct BlockValues
    {
        float distanceGainDb = 0.0f;
        float earlyLevel = 0.0f;
        float lateLevel = 0.0f;
        float directLevel = 1.0f;
        float earlyWeight = 0.0f;
        float lateWeight = 0.0f;
    };
    const BlockValues& getBlockValues() const noexcept { return values; }
    float getSideDelaySamples() const noexcept { return sideDelay.delaySamples; }
    float getHfLossCoefficient() const noexcept { return hfLossFilter.coefficient; }

private:
    /** Air absorption: one or two cascaded one-pole stages. */
    struct AirFilter
    {
        double sampleRate = 44100.0;
        float firstCoefficient = 1.0f;
        float secondCoefficient = 1.0f;
        bool secondStageOn = false;
        float firstLeft = 0, firstRight = 0, secondLeft = 0, secondRight = 0;
    };

    /** Pulls the wet signal toward its own 2 kHz low-passed version. */
    struct DampBlend
    {
        double sampleRate = 44100.0;
        float coefficient = 1.0f;
        float amount = 0.0f;
        float stateLeft = 0, stateRight = 0;
    };

    /** Delays the side signal by a fraction of a few milliseconds. The
        buffer holds every sample twice, at i and i + length, so a run of
        interpolated reads never has to wrap. */
    struct SideDelay
    {
        double sampleRate = 44100.0;
        float delaySamples = 0.0f;
        std::vector<float> buffer;
        int length = 0;
        int writeIndex = 0;

        // The delay split for linear interpolation, set with the delay.
        bool interpolates = false;
        int wholeSamples = 0;
        float fraction = 0.0f;
    };

    // The reflections, the late field and the per-sample recursions run over
    // chunks of this many samples at a time.
    static constexpr int kChunk = 256;

    /** One chunk of the pass before the side delay. Without outRight (mono)
        the mean of the two channels goes to outLeft. */
    void processChunk (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                       int numSamples) noexcept;
    void applySideDelay (float* left, float* right, int numSamples) noexcept;

    // The parts of setBlockValues, each from the block's amounts.
    struct Amounts;
    void setDirectPath (const Amounts& amounts) noexcept;
    void setAirAbsorption (const Amounts& amounts) noexcept;
    void setLevelsAndWeights (const Amounts& amounts) noexcept;
    void setSideDelay (const Amounts& amounts) noexcept;

    bool isPrepared() const noexcept { return sideDelay.length > 0; }

    /** Checked once per pass: any non-finite input sample ends up in the
        direct path's recursive filters, and stays there. */
    bool stateIsFinite() const noexcept;

    /** Empties every filter state and delay line (no allocation). */
    void resetState() noexcept;

    double sampleRate = 44100.0;
    OnePoleLowpass hfLossFilter;
    AirFilter airFilter;
    DampBlend dampBlend;
    EarlyReflections earlyReflections;
    DiffuseField diffuseField;
    SideDelay sideDelay;
    OnePoleLowpass earlyAbsorbFilter;
    OnePoleLowpass lateAbsorbFilter;
    BlockValues values;
    float distanceGain = 1.0f;

    // setBlockValues does nothing when the controls are those it last
    // turned into block values (settled parameters); prepare clears this.
    DepthControls lastControls;
    bool blockValuesCurrent = false;

    /** The filter coefficients, levels and weights as the per-sample pass
        uses them, four-lane vectors in a fixed order (see the .cpp): set
        whenever one of them changes. */
    void updateRecursionCoefficients() noexcept;
    alignas (16) float recursionCoefficients[12 * 4] {};

    JUCE_DECLARE_NON_COPYABLE (DepthProcessor)
};
} // namespace DepthDSP
