#include "dsp/DiffuseField.h"

#include "dsp/DspLimits.h"
#include "dsp/VectorClones.h"

#include <algorithm>

namespace DepthDSP
{
namespace
{
    constexpr double kNominalRate = 44100.0;
    constexpr double kLongestFactor = 3.0; // headroom over the largest length factor, 2.5
    constexpr int kGuardSamples = 17;

    // Each stage buffer repeats its first samples after its end, so that a
    // run of reads or writes crosses the end in one piece (see processChains).
    constexpr int kMirroredSamples = 128;

    int mirroredSamples (int length) noexcept { return std::min (kMirroredSamples, length); }

    /** One stretch of a chain where no index wraps and no stage reads what
        the stretch itself writes: each stage reads from `delayed` and
        writes to `written`, both in the same buffer but never overlapping. */
    VELTRANE_VECTOR_CLONES void chainRun (const float* __restrict input, float* __restrict output,
                                          const float* __restrict delayed0, float* __restrict written0,
                                          const float* __restrict delayed1, float* __restrict written1,
                                          const float* __restrict delayed2, float* __restrict written2,
                                          const float* __restrict delayed3, float* __restrict written3,
                                          int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            float x = input[i];
            const float y0 = delayed0[i];
            written0[i] = x + 0.5f * y0;
            x = y0 - x;
            const float y1 = delayed1[i];
            written1[i] = x + 0.5f * y1;
            x = y1 - x;
            const float y2 = delayed2[i];
            written2[i] = x + 0.5f * y2;
            x = y2 - x;
            const float y3 = delayed3[i];
            written3[i] = x + 0.5f * y3;
            output[i] = y3 - x;
        }
    }
} // namespace

void DiffuseField::prepare (double newSampleRate)
{
    if (! isUsableSampleRate (newSampleRate))
        return;

    sampleRate = newSampleRate;

    for (std::size_t i = 0; i < stages.size(); ++i)
    {
        auto& line = stages[i];
        const double nominal = kStageLengths[i];
        line.length = static_cast<int> (nominal * kLongestFactor * sampleRate / kNominalRate) + kGuardSamples;
        line.buffer.resize (static_cast<std::size_t> (line.length + mirroredSamples (line.length)), 0.0f);
        line.writeIndex = 0;
        line.delay = delayFor (static_cast<float> (nominal), line);
    }

    lowpassLeft = lowpassRight = 0.0f;
    updateReads();
}

void DiffuseField::reset() noexcept
{
    for (auto& line : stages)
    {
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
        line.writeIndex = 0;
    }
    lowpassLeft = lowpassRight = 0.0f;
    updateReads();
}

void DiffuseField::updateReads() noexcept
{
    // Runs are at most as long as the shortest delay and the shortest
    // distance from a read position back round to its write position, so
    // within a run no stage reads a sample the run writes.
    longestRun = kMirroredSamples;
    for (auto& line : stages)
    {
        line.readIndex = line.writeIndex - line.delay < 0 ? line.writeIndex - line.delay + line.length
                                                          : line.writeIndex - line.delay;
        longestRun = std::min ({ longestRun, mirroredSamples (line.length), line.delay, line.length - line.delay });
    }
    longestRun = std::max (longestRun, 1);
}

void DiffuseField::setBlockValues (float lengthFactor, float newDampingCoefficient) noexcept
{
    dampingCoefficient = clamp01 (newDampingCoefficient); // outside 0..1 the low-pass would not be stable

    for (std::size_t i = 0; i < stages.size(); ++i)
        stages[i].delay = delayFor (static_cast<float> (kStageLengths[i]) * lengthFactor, stages[i]);
    updateReads();
}

int DiffuseField::delayFor (float nominalLength, const DelayLine& line) const noexcept
{
    // Written so that a length factor that is not a number gives 0 rather
    // than an index outside the buffer.
    const double samples = static_cast<double> (nominalLength) * sampleRate / kNominalRate;
    if (! (samples >= 1.0))
        return 0;
    return static_cast<int> (std::min (samples, static_cast<double> (std::max (line.length - 1, 0))));
}

void DiffuseField::mirror (DelayLine& line, int end) noexcept
{
    // What a run wrote past the end belongs at the start; what it wrote
    // among the first samples is repeated after the end.
    float* const buffer = line.buffer.data();
    const int mirrored = mirroredSamples (line.length);
    if (end > line.length)
        std::copy (buffer + line.length, buffer + end, buffer);
    if (line.writeIndex < mirrored)
        std::copy (buffer + line.writeIndex, buffer + std::min (end, mirrored), buffer + line.length + line.writeIndex);
}

void DiffuseField::processChains (const float* inLeft, const float* inRight, float* chainLeft, float* chainRight,
                                  int numSamples) noexcept
{
    if (stages[0].length == 0)
    {
        std::fill (chainLeft, chainLeft + numSamples, 0.0f);
        std::fill (chainRight, chainRight + numSamples, 0.0f);
        return;
    }

    // A stage buffer of length L holds position p at p and, for p below the
    // mirrored count m, at L + p too. A run of n <= m samples then reads and
    // writes in one piece from any position: writes past the end are copied
    // to the start, writes near the start to the copy after the end.
    auto& s = stages;
    for (int done = 0; done < numSamples;)
    {
        const int run = std::min (numSamples - done, longestRun);

        chainRun (inLeft + done, chainLeft + done, s[0].buffer.data() + s[0].readIndex,
                  s[0].buffer.data() + s[0].writeIndex, s[1].buffer.data() + s[1].readIndex,
                  s[1].buffer.data() + s[1].writeIndex, s[2].buffer.data() + s[2].readIndex,
                  s[2].buffer.data() + s[2].writeIndex, s[3].buffer.data() + s[3].readIndex,
                  s[3].buffer.data() + s[3].writeIndex, run);
        chainRun (inRight + done, chainRight + done, s[4].buffer.data() + s[4].readIndex,
                  s[4].buffer.data() + s[4].writeIndex, s[5].buffer.data() + s[5].readIndex,
                  s[5].buffer.data() + s[5].writeIndex, s[6].buffer.data() + s[6].readIndex,
                  s[6].buffer.data() + s[6].writeIndex, s[7].buffer.data() + s[7].readIndex,
                  s[7].buffer.data() + s[7].writeIndex, run);
        done += run;

        for (auto& line : stages)
        {
            const int end = line.writeIndex + run;
            if (end > line.length || line.writeIndex < kMirroredSamples) // rarely: near either end
                mirror (line, end);

            line.writeIndex = end >= line.length ? end - line.length : end;
            const int read = line.readIndex + run;
            line.readIndex = read >= line.length ? read - line.length : read;
        }
    }
}

void DiffuseField::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                            int numSamples) noexcept
{
    processChains (inLeft, inRight, outLeft, outRight, numSamples);

    // Both channels in one loop, so the two recursions overlap.
    const float c = dampingCoefficient;
    const float keep = 1.0f - c;
    float left = lowpassLeft, right = lowpassRight;
    for (int i = 0; i < numSamples; ++i)
    {
        outLeft[i] = left = keep * left + c * outLeft[i];
        outRight[i] = right = keep * right + c * outRight[i];
    }
    lowpassLeft = left;
    lowpassRight = right;

    if (! allFinite ({ lowpassLeft, lowpassRight }))
        reset();
}
} // namespace DepthDSP
