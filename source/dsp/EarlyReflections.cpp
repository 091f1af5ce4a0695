#include "EarlyReflections.h"

#include "DspLimits.h"
#include "GainStage.h"

#include <algorithm>

namespace DepthDSP
{
namespace
{
    /** out[i] += (keep * newer[i] + fraction * newer[i - 1]) * gain */
    void accumulateTap (const float* __restrict newer, float* __restrict out, int numSamples, float keep,
                        float fraction, float gain) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] += (keep * newer[i] + fraction * newer[i - 1]) * gain;
    }
} // namespace

void EarlyReflections::prepare (double newSampleRate)
{
    if (! isUsableSampleRate (newSampleRate))
        return;

    sampleRate = newSampleRate;
    historyLength = static_cast<int> (0.2 * sampleRate) + 1;
    left.resize (2 * static_cast<std::size_t> (historyLength), 0.0f);
    right.resize (2 * static_cast<std::size_t> (historyLength), 0.0f);
    writeIndex = 0;
    setDepthAmount (depthAmount);
}

void EarlyReflections::reset() noexcept
{
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    writeIndex = 0;
}

void EarlyReflections::setDepthAmount (float amount) noexcept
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
    // the history, far more than the 64-sample cap; only rates of a few kHz
    // get shorter runs.
    constexpr int kLongestRun = 64;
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
        std::fill (outLeft, outLeft + numSamples, 0.0f);
        std::fill (outRight, outRight + numSamples, 0.0f);
        return;
    }

    // Runs end where the write position wraps, so each writes in one piece,
    // and are short enough never to overwrite a sample they still read.
    for (int done = 0; done < numSamples;)
    {
        const int run = std::min ({ numSamples - done, historyLength - writeIndex, longestRun });
        processUnwrapped (inLeft + done, inRight + done, outLeft + done, outRight + done, run);
        done += run;
        writeIndex += run;
        if (writeIndex == historyLength)
            writeIndex = 0;
    }
}

void EarlyReflections::processUnwrapped (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                         int numSamples) noexcept
{
    const auto length = static_cast<std::size_t> (historyLength);
    const auto start = static_cast<std::size_t> (writeIndex);
    float* const historyLeft = left.data();
    float* const historyRight = right.data();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto at = start + static_cast<std::size_t> (i);
        historyLeft[at] = historyLeft[at + length] = inLeft[i];
        historyRight[at] = historyRight[at + length] = inRight[i];
    }

    std::fill (outLeft, outLeft + numSamples, 0.0f);
    std::fill (outRight, outRight + numSamples, 0.0f);

    // The sample written k samples before sample i sits at (start + i - k)
    // modulo the length; the mirrored copy makes that start + length + i - k.
    for (const auto& read : reads)
    {
        const auto back = static_cast<std::size_t> (read.wholeSamples);
        const float keep = 1.0f - read.fraction;
        accumulateTap (historyLeft + start + length - back, outLeft, numSamples, keep, read.fraction, read.gainLeft);
        accumulateTap (historyRight + start + length - back, outRight, numSamples, keep, read.fraction, read.gainRight);
    }
}
} // namespace DepthDSP
