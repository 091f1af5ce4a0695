#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace DepthDSP
{
/** A short, dense late field: per channel four recirculating diffusion
    stages of different lengths, then a one-pole low-pass. The stage delays
    grow with depth (up to 2.5 times); buffers are sized for 3 times. */
class DiffuseField
{
public:
    /** Nominal stage lengths in samples at 44.1 kHz: left chain, then right. */
    static constexpr std::array<int, 8> kStageLengths { 142, 379, 547, 907, 167, 421, 613, 853 };

    /** Sizes the stages (keeping what they hold) and clears the low-pass. A
        rate that is not usable (see isUsableSampleRate) is ignored. */
    void prepare (double sampleRate);

    /** Empties every stage and the low-pass. */
    void reset() noexcept;

    /** Once per block: lengthFactor = 1 + 1.5 D, dampingCoefficient in 0..1. */
    void setBlockValues (float lengthFactor, float dampingCoefficient) noexcept;

    /** Runs numSamples through both chains. Any block length gives the same
        result as feeding the samples one at a time. A non-finite input spoils
        the output of this call only: the low-pass, which every input sample
        reaches at once, then holds a non-finite state and the field resets.
        Before the first usable prepare the output is silence. */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept;

    void process (float inLeft, float inRight, float& outLeft, float& outRight) noexcept
    {
        process (&inLeft, &inRight, &outLeft, &outRight, 1);
    }

    /** The two chains without the low-pass, for a caller that runs the
        low-pass in its own per-sample loop, together with its other
        recursions: state = (1 - c) state + c chain, with c the damping
        coefficient and the state held in lowpassLeft / lowpassRight. The
        caller also checks those states and resets the field when they are
        not finite. Before the first usable prepare the chains give silence. */
    void processChains (const float* inLeft, const float* inRight, float* chainLeft, float* chainRight,
                        int numSamples) noexcept;

    float lowpassLeft = 0.0f;
    float lowpassRight = 0.0f;

    int getStageDelay (int stage) const noexcept { return stages[static_cast<std::size_t> (stage)].delay; }
    int getStageBufferLength (int stage) const noexcept { return stages[static_cast<std::size_t> (stage)].length; }
    float getDampingCoefficient() const noexcept { return dampingCoefficient; }

private:
    /** One stage with recirculation gain 0.5: y = the sample written `delay`
        samples ago, write x + 0.5 y, output y - x. It passes the input at
        once with its sign flipped, then a decaying echo train. */
    struct DelayLine
    {
        std::vector<float> buffer;
        int length = 0;
        int writeIndex = 0;
        int delay = 0;     // at most length - 1
        int readIndex = 0; // where the sample written `delay` samples ago sits
    };

    /** Sets every stage's read position from its write position and delay,
        and the longest run processChains may take in one piece. */
    void updateReads() noexcept;

    int delayFor (float nominalLength, const DelayLine& line) const noexcept;

    double sampleRate = 44100.0;
    std::array<DelayLine, 8> stages;
    float dampingCoefficient = 0.5f;
    int longestRun = 1;
};
} // namespace DepthDSP
