#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace DepthDSP
{
/** Four discrete echoes per channel read from a 200 ms history. With the
    depth amount (0..1) the tap delays stretch from half to three times their
    nominal time and the taps drop by up to 8 dB. Nothing recirculates and
    each output reads only its own channel's history. */
class EarlyReflections
{
public:
    struct Tap
    {
        float timeMs;
        float levelDb;
        float gainLeft;
        float gainRight;
    };

    static constexpr std::array<Tap, 4> kTaps { {
        { 8.5f, -3.0f, 0.85f, 0.55f },
        { 18.0f, -5.0f, 0.45f, 0.8f },
        { 32.0f, -8.0f, 0.7f, 0.65f },
        { 52.0f, -11.0f, 0.6f, 0.6f },
    } };

    /** Sizes the histories (keeping what they hold) and rewinds them. A rate
        that is not usable (see isUsableSampleRate) is ignored. */
    void prepare (double sampleRate);

    /** Empties the histories. Nothing here recirculates, so a non-finite
        input would only echo for 156 ms; the depth processor, whose filters
        see every input sample, calls this when one arrives. */
    void reset() noexcept;

    /** Once per block: the delays and gains depend only on this amount,
        held to 0..1 (NaN counts as 0) so every tap stays inside the history. */
    void setBlockValues (float amount) noexcept;

    /** Writes numSamples of input into the histories and the reflections of
        each sample into outLeft / outRight. Any block length gives the same
        result as feeding the samples one at a time. Before the first usable
        prepare the output is silence. */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept;

    /** Only writes the input into the histories: for a block whose
        reflections are not heard (the depth processor's early level is 0).
        Later blocks read the same history as after process(). */
    void write (const float* inLeft, const float* inRight, int numSamples) noexcept;

    void process (float inLeft, float inRight, float& outLeft, float& outRight) noexcept
    {
        process (&inLeft, &inRight, &outLeft, &outRight, 1);
    }

    float getDepthAmount() const noexcept { return depthAmount; }

private:
    // A tap's delay split for linear interpolation, and its gains with the
    // depth-dependent level folded in.
    struct TapRead
    {
        int wholeSamples = 0;
        float fraction = 0.0f;
        float gainLeft = 0.0f;
        float gainRight = 0.0f;
    };

    /** Where the sample a tap reads for the next output sits: the one
        written wholeSamples before it (the next output's own sample counts
        as 0 samples ago). */
    int positionOf (const TapRead& read) const noexcept
    {
        const int position = writeIndex - read.wholeSamples;
        return position < 0 ? position + historyLength : position;
    }

    void processRun (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                     int numSamples) noexcept;

    double sampleRate = 44100.0;
    float depthAmount = 0.5f;

    // Position p of a history is stored at p + 1; index 0 repeats the last
    // position, so a tap reading position 0 finds its older neighbour just
    // before it. Runs of reads end where a tap's position wraps.
    std::vector<float> left, right;
    int writeIndex = 0;
    int historyLength = 0;
    int longestRun = 1; // samples one run may write without overwriting what it reads
    std::array<TapRead, 4> reads {};
};
} // namespace DepthDSP
