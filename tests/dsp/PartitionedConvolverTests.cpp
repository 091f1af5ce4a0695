#include "dsp/PartitionedConvolver.h"
#include "helpers/AllocationCounter.h"
#include "helpers/TestHelpers.h"

#include <cmath>
#include <vector>

using namespace TestHelpers;

namespace
{
/** A response of `length` samples per channel: decaying noise, or, when
    sparse, a few taps spread over the whole length (every partition of
    every stage gets some), whose direct convolution is cheap. */
juce::AudioBuffer<float> makeResponse (int numChannels, int length, bool sparse, juce::int64 seed)
{
    auto response = makeNoise (numChannels, length, seed);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < length; ++i)
        {
            const bool tap = ! sparse || i % 997 == channel * 13 || i == length - 1;
            const float decay = std::exp (-3.0f * static_cast<float> (i) / static_cast<float> (length));
            response.setSample (channel, i, tap ? response.getSample (channel, i) * decay : 0.0f);
        }
    return response;
}

PartitionedConvolver makeEngine (const juce::AudioBuffer<float>& response)
{
    const float* channels[] = { response.getReadPointer (0), response.getReadPointer (response.getNumChannels() - 1) };
    return PartitionedConvolver (channels, response.getNumChannels(), response.getNumSamples());
}

/** The convolution of each side, in double precision: a single channel
    serves both sides. */
juce::AudioBuffer<float> convolveDirectly (const juce::AudioBuffer<float>& input,
                                           const juce::AudioBuffer<float>& response)
{
    juce::AudioBuffer<float> out (2, input.getNumSamples());
    out.clear();
    for (int side = 0; side < 2; ++side)
    {
        const auto* h = response.getReadPointer (juce::jmin (side, response.getNumChannels() - 1));
        const auto* x = input.getReadPointer (side);
        std::vector<double> sum (static_cast<std::size_t> (input.getNumSamples()), 0.0);
        for (int tap = 0; tap < response.getNumSamples(); ++tap)
            if (h[tap] != 0.0f)
                for (int n = tap; n < input.getNumSamples(); ++n)
                    sum[static_cast<std::size_t> (n)] += static_cast<double> (h[tap]) * x[n - tap];
        for (int n = 0; n < input.getNumSamples(); ++n)
            out.setSample (side, n, static_cast<float> (sum[static_cast<std::size_t> (n)]));
    }
    return out;
}

/** Runs the input through the engine in place, in blocks whose sizes cycle
    through `blockSizes`. */
juce::AudioBuffer<float> convolveInBlocks (PartitionedConvolver& engine, const juce::AudioBuffer<float>& input,
                                           const std::vector<int>& blockSizes)
{
    auto out = input;
    auto* left = out.getWritePointer (0);
    auto* right = out.getWritePointer (1);
    std::size_t next = 0;
    for (int start = 0; start < out.getNumSamples();)
    {
        const int count = juce::jmin (blockSizes[next++ % blockSizes.size()], out.getNumSamples() - start);
        engine.process (left + start, right + start, left + start, right + start, count);
        start += count;
    }
    return out;
}

struct EngineCase
{
    const char* name;
    int channels, length;
    bool sparse;
    std::vector<int> blockSizes;
};

void PrintTo (const EngineCase& c, std::ostream* os) { *os << c.name; }

struct EngineTest : ::testing::TestWithParam<EngineCase>
{
};
} // namespace

// Head only, head and the first stage, and every stage; blocks of one
// sample, of the head period, of sizes that are not powers of two, longer
// than a stage's partition, and ever-changing.
TEST_P (EngineTest, ConvolvesAsTheDirectSumDoes)
{
    const auto& c = GetParam();
    const auto response = makeResponse (c.channels, c.length, c.sparse, 5);
    auto engine = makeEngine (response);
    EXPECT_EQ (engine.getResponseLength(), c.length);

    const auto input = makeNoise (2, c.length + 3000, 6);
    const auto out = convolveInBlocks (engine, input, c.blockSizes);
    const auto expected = convolveDirectly (input, response);

    const float peak = expected.getMagnitude (0, expected.getNumSamples());
    ASSERT_GT (peak, 0.01f);
    EXPECT_LT (maxAbsDifference (out, expected), 1.0e-6f * peak) << "within -120 dB of the peak";
}

INSTANTIATE_TEST_SUITE_P (
    Partitions, EngineTest,
    ::testing::Values (EngineCase { "one_tap_mono_single_samples", 1, 1, false, { 1 } },
                       EngineCase { "head_only_stereo_odd_blocks", 2, 1500, false, { 7, 100, 1 } },
                       EngineCase { "first_stage_mono_head_periods", 1, 9000, false, { 64 } },
                       EngineCase { "first_stage_stereo_single_samples", 2, 3000, false, { 1 } },
                       EngineCase { "all_stages_stereo_odd_blocks", 2, 60000, true, { 100, 3, 513 } },
                       EngineCase { "all_stages_mono_long_blocks", 1, 60000, true, { 20000, 4096, 1 } },
                       EngineCase { "all_stages_stereo_dense", 2, 17000, false, { 512 } }),
    [] (const auto& test) { return std::string (test.param.name); });

// No latency, whatever the block size: an impulse in gives the response
// from its first sample on. A left impulse gives the first channel on the
// left only, a right one the second on the right only; a single channel is
// heard on both sides.
TEST (PartitionedConvolver, AnImpulseGivesTheResponseFromItsFirstSample)
{
    const auto stereo = makeResponse (2, 20000, false, 8);
    const auto mono = makeResponse (1, 20000, false, 9);
    for (const int block : { 1, 100, 512 })
        for (const auto* response : { &stereo, &mono })
            for (int side = 0; side < 2; ++side)
            {
                SCOPED_TRACE (juce::String ("block ") + juce::String (block) + ", channels " +
                              juce::String (response->getNumChannels()) + ", impulse on side " + juce::String (side));
                auto engine = makeEngine (*response);
                const auto impulse = makeImpulse (2, response->getNumSamples() + 500, side, 0);
                const auto out = convolveInBlocks (engine, impulse, { block });

                const auto* expected = response->getReadPointer (juce::jmin (side, response->getNumChannels() - 1));
                EXPECT_NEAR (out.getSample (side, 0), expected[0], 1.0e-6f);
                float worst = 0.0f;
                for (int i = 0; i < response->getNumSamples(); ++i)
                    worst = juce::jmax (worst, std::abs (out.getSample (side, i) - expected[i]));
                EXPECT_LT (worst, 1.0e-6f);
                EXPECT_LT (out.getMagnitude (side, response->getNumSamples(), 500), 1.0e-6f) << "nothing after it";
                EXPECT_LT (out.getMagnitude (1 - side, 0, out.getNumSamples()), 1.0e-6f) << "nothing on the other side";
            }
}

// A reset mid-block (in the middle of every stage's work) leaves nothing of
// the input before it: the engine then sounds as a new one.
TEST (PartitionedConvolver, AResetForgetsEverythingBefore)
{
    const auto response = makeResponse (2, 40000, false, 10);
    auto used = makeEngine (response);
    convolveInBlocks (used, makeNoise (2, 50000, 11), { 100, 37 });
    used.reset();

    auto fresh = makeEngine (response);
    const auto input = makeNoise (2, 45000, 12);
    EXPECT_EQ (maxAbsDifference (convolveInBlocks (used, input, { 512 }), convolveInBlocks (fresh, input, { 512 })),
               0.0f);
}

TEST (PartitionedConvolver, ProcessAndResetNeverAllocate)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();
    const auto response = makeResponse (2, 40000, false, 13);
    auto engine = makeEngine (response);
    auto buffer = makeNoise (2, 8192, 14);
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    ScopedAllocationCounter counter;
    for (int round = 0; round < 2; ++round)
    {
        for (int done = 0; done < 60000;)
            for (const int block : { 1, 64, 100, 512, 8192 })
            {
                engine.process (left, right, left, right, block);
                done += block;
            }
        engine.reset();
    }
    EXPECT_EQ (counter.count(), 0u);
}
