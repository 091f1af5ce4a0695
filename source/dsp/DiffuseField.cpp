#include "DiffuseField.h"

#include "DspLimits.h"
#include "VectorClones.h"

#include <algorithm>

namespace DepthDSP
{
namespace
{
    constexpr double kNominalRate = 44100.0;
    constexpr double kLongestFactor = 3.0; // headroom over the largest length factor, 2.5
    constexpr int kGuardSamples = 17;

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
        line.buffer.resize (static_cast<std::size_t> (line.length), 0.0f);
        line.writeIndex = 0;
        line.delay = delayFor (static_cast<float> (nominal), line);
    }

    lowpassLeft = lowpassRight = 0.0f;
}

void DiffuseField::reset() noexcept
{
    for (auto& line : stages)
    {
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
        line.writeIndex = 0;
    }
    lowpassLeft = lowpassRight = 0.0f;
}

void DiffuseField::setBlockValues (float lengthFactor, float newDampingCoefficient) noexcept
{
    dampingCoefficient = clamp01 (newDampingCoefficient); // outside 0..1 the low-pass would not be stable

    for (std::size_t i = 0; i < stages.size(); ++i)
        stages[i].delay = delayFor (static_cast<float> (kStageLengths[i]) * lengthFactor, stages[i]);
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

void DiffuseField::processChain (DelayLine* chain, const float* input, float* output, int numSamples) noexcept
{
    constexpr int kStages = 4;
    int readIndex[kStages];
    for (int k = 0; k < kStages; ++k)
    {
        readIndex[k] = chain[k].writeIndex - chain[k].delay;
        if (readIndex[k] < 0)
            readIndex[k] += chain[k].length;
    }

    for (int done = 0; done < numSamples;)
    {
        // Runs end where any index wraps and are at most the shortest delay
        // long, so within a run no stage reads a sample the run writes.
        int run = numSamples - done;
        for (int k = 0; k < kStages; ++k)
            run = std::min ({ run, std::max (chain[k].delay, 1), chain[k].length - chain[k].writeIndex,
                              chain[k].length - readIndex[k] });

        float* data[kStages];
        for (int k = 0; k < kStages; ++k)
            data[k] = chain[k].buffer.data();

        chainRun (input + done, output + done, data[0] + readIndex[0], data[0] + chain[0].writeIndex,
                  data[1] + readIndex[1], data[1] + chain[1].writeIndex, data[2] + readIndex[2],
                  data[2] + chain[2].writeIndex, data[3] + readIndex[3], data[3] + chain[3].writeIndex, run);

        done += run;
        for (int k = 0; k < kStages; ++k)
        {
            chain[k].writeIndex += run;
            readIndex[k] += run;
            if (chain[k].writeIndex == chain[k].length)
                chain[k].writeIndex = 0;
            if (readIndex[k] == chain[k].length)
                readIndex[k] = 0;
        }
    }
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

    processChain (stages.data(), inLeft, chainLeft, numSamples);
    processChain (stages.data() + 4, inRight, chainRight, numSamples);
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
