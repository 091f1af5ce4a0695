#include "dsp/EarlyReflections.h"

#include "dsp/DspLimits.h"
#include "dsp/GainStage.h"
#include "dsp/VectorClones.h"

#include <algorithm>

namespace DepthDSP
{
namespace
{
    /** One channel's four taps: the gains are folded into the two weights
        of each tap's linear interpolation. `newer` points at the sample
        each tap reads for output 0; the older neighbour sits just before. */
    struct TapWeights
    {
        const float* newer;
        float keep;
        float fraction;
    };

    VELTRANE_VECTOR_CLONES void sumTaps (const TapWeights (&taps)[4], float* __restrict out, int numSamples) noexcept
    {
        const float* __restrict p0 = taps[0].newer;
        const float* __restrict p1 = taps[1].newer;
        const float* __restrict p2 = taps[2].newer;
        const float* __restrict p3 = taps[3].newer;
        const float a0 = taps[0].keep, b0 = taps[0].fraction, a1 = taps[1].keep, b1 = taps[1].fraction;
        const float a2 = taps[2].keep, b2 = taps[2].fraction, a3 = taps[3].keep, b3 = taps[3].fraction;

        for (int i = 0; i < numSamples; ++i)
            out[i] = (a0 * p0[i] + b0 * p0[i - 1]) + (a1 * p1[i] + b1 * p1[i - 1]) + (a2 * p2[i] + b2 * p2[i - 1]) +
                     (a3 * p3[i] + b3 * p3[i - 1]);
    }
} // namespace

void EarlyReflections::prepare (double newSampleRate)
{
    if (! isUsableSampleRate (newSampleRate))
        return;

    sampleRate = newSampleRate;
    historyLength = static_cast<int> (0.2 * sampleRate) + 1;
    left.resize (static_cast<std::size_t> (historyLength) + 1, 0.0f);
    right.resize (static_cast<std::size_t> (historyLength) + 1, 0.0f);
    writeIndex = 0;
    setBlockValues (depthAmount);
}

void EarlyReflections::reset() noexcept
{
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    writeIndex = 0;
}

void EarlyReflections::setBlockValues (float amount) noexcept
{
    depthAmount = clamp01 (amount);
    const float scale = 2.5f * depthAmount + 0.5f;
    const auto rate = static_cast<float> (sampleRate);

    for (std::size_t i = 0; i < kTaps.size(); ++i)
    {
        const auto& tap = kTaps[i];
        const float delay = tap.timeMs * scale * 0.001f * rate;
        const auto whole = static_cast<int> (delay);
        const float tapGain = decibelsToGain (tap.levelDb - 8.0f * depthAmount);

        reads[i] = { whole, delay - static_cast<float> (whole), tap.gainLeft * tapGain, tap.gainRight * tapGain };
    }

    // A run must not overwrite the oldest sample it still reads, the longest
    // tap's interpolation neighbour. At usual rates that leaves over 40 ms of
    // the history, far more than the cap; only rates of a few kHz get
    // shorter runs.
    constexpr int kLongestRun = 1024;
    int longestTap = 0;
    for (const auto& read : reads)
        longestTap = std::max (longestTap, read.wholeSamples + 1);
    longestRun = std::max (1, std::min (kLongestRun, historyLength - longestTap - 1));
}

void EarlyReflections::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                int numSamples) noexcept
{
    if (historyLength == 0)
    {
        if (outLeft != nullptr)
        {
            std::fill (outLeft, outLeft + numSamples, 0.0f);
            std::fill (outRight, outRight + numSamples, 0.0f);
        }
        return;
    }

    // Runs end where the write position or a tap's read position wraps, so
    // each writes and reads in one piece, and are short enough never to
    // overwrite a sample they still read.
    for (int done = 0; done < numSamples;)
    {
        int run = std::min ({ numSamples - done, historyLength - writeIndex, longestRun });
        if (outLeft != nullptr)
            for (const auto& read : reads)
                run = std::min (run, historyLength - positionOf (read));

        processRun (inLeft + done, inRight + done, outLeft == nullptr ? nullptr : outLeft + done,
                    outRight == nullptr ? nullptr : outRight + done, run);
        done += run;
        writeIndex += run;
        if (writeIndex == historyLength)
            writeIndex = 0;
    }
}

void EarlyReflections::write (const float* inLeft, const float* inRight, int numSamples) noexcept
{
    process (inLeft, inRight, nullptr, nullptr, numSamples);
}

void EarlyReflections::processRun (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                   int numSamples) noexcept
{
    float* const historyLeft = left.data() + 1;
    float* const historyRight = right.data() + 1;
    std::copy (inLeft, inLeft + numSamples, historyLeft + writeIndex);
    std::copy (inRight, inRight + numSamples, historyRight + writeIndex);
    if (writeIndex + numSamples == historyLength)
    {
        left[0] = historyLeft[historyLength - 1];
        right[0] = historyRight[historyLength - 1];
    }

    if (outLeft == nullptr)
        return;

    // For output i a tap reads position p + i and its older neighbour, p
    // the position of its first newer sample; none of them wraps in a run.
    TapWeights leftTaps[4], rightTaps[4];
    for (std::size_t k = 0; k < reads.size(); ++k)
    {
        const auto& read = reads[k];
        const int position = positionOf (read);
        const float keep = 1.0f - read.fraction;
        leftTaps[k] = { historyLeft + position, keep * read.gainLeft, read.fraction * read.gainLeft };
        rightTaps[k] = { historyRight + position, keep * read.gainRight, read.fraction * read.gainRight };
    }
    sumTaps (leftTaps, outLeft, numSamples);
    sumTaps (rightTaps, outRight, numSamples);
}
} // namespace DepthDSP
