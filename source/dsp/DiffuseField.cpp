#include "DiffuseField.h"

#include "DspLimits.h"

#include <algorithm>

namespace DepthDSP
{
namespace
{
    constexpr double kNominalRate = 44100.0;
    constexpr double kLongestFactor = 3.0; // headroom over the largest length factor, 2.5
    constexpr int kGuardSamples = 17;
    constexpr int kChunk = 64;

    /** One stretch of a stage where the read and write ranges do not overlap. */
    void diffuseRun (const float* __restrict delayed, float* __restrict written, float* __restrict samples,
                     int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float y = delayed[i];
            written[i] = samples[i] + 0.5f * y;
            samples[i] = y - samples[i];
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

    stateLeft = stateRight = 0.0f;
}

void DiffuseField::reset() noexcept
{
    for (auto& line : stages)
    {
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
        line.writeIndex = 0;
    }
    stateLeft = stateRight = 0.0f;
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

void DiffuseField::DelayLine::process (float* samples, int numSamples) noexcept
{
    float* const data = buffer.data();
    int readIndex = writeIndex - delay;
    if (readIndex < 0)
        readIndex += length;

    // Within a run no read reaches a sample the run itself writes (runs are
    // at most `delay` long) and neither index wraps, so the loop vectorises.
    for (int done = 0; done < numSamples;)
    {
        const int run = std::min ({ numSamples - done, std::max (delay, 1), length - writeIndex, length - readIndex });
        diffuseRun (data + readIndex, data + writeIndex, samples + done, run);

        done += run;
        writeIndex += run;
        readIndex += run;
        if (writeIndex == length)
            writeIndex = 0;
        if (readIndex == length)
            readIndex = 0;
    }
}

void DiffuseField::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                            int numSamples) noexcept
{
    if (stages[0].length == 0)
    {
        std::fill (outLeft, outLeft + numSamples, 0.0f);
        std::fill (outRight, outRight + numSamples, 0.0f);
        return;
    }

    float chainLeft[kChunk], chainRight[kChunk];

    for (int done = 0; done < numSamples; done += kChunk)
    {
        const int n = std::min (kChunk, numSamples - done);
        std::copy (inLeft + done, inLeft + done + n, chainLeft);
        std::copy (inRight + done, inRight + done + n, chainRight);

        for (std::size_t stage = 0; stage < 4; ++stage)
            stages[stage].process (chainLeft, n);
        for (std::size_t stage = 4; stage < 8; ++stage)
            stages[stage].process (chainRight, n);

        // Both channels in one loop, so the two recursions overlap.
        float left = stateLeft, right = stateRight;
        for (int i = 0; i < n; ++i)
        {
            outLeft[done + i] = left += dampingCoefficient * (chainLeft[i] - left);
            outRight[done + i] = right += dampingCoefficient * (chainRight[i] - right);
        }
        stateLeft = left;
        stateRight = right;
    }

    if (! allFinite ({ stateLeft, stateRight }))
        reset();
}
} // namespace DepthDSP
