#include "dsp/GainStage.h"
#include "helpers/TestHelpers.h"
#include "processor/SmoothedParameters.h"

using namespace TestHelpers;

namespace
{
constexpr double kRate = 48000.0;

juce::AudioBuffer<float> constantBuffer (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, numSamples);
    return buffer;
}

// A setting where the depth chain audibly changes the sound.
void makeDistant (VeltraneProcessor& processor)
{
    setPlain (processor, { { "depth", 80 }, { "room", 40 }, { "size", 60 }, { "early", 30 }, { "late", 50 } });
}

juce::AudioBuffer<float> renderNoise (VeltraneProcessor& processor, int numSamples = 8192, int blockSize = 512)
{
    auto buffer = makeNoise (2, numSamples);
    processInBlocks (processor, buffer, blockSize);
    return buffer;
}
} // namespace

TEST (BlockLoop, EmptyBlocksChangeNothing)
{
    VeltraneProcessor touched, untouched;
    for (auto* processor : { &touched, &untouched })
    {
        prepare (*processor, kRate, 256);
        makeDistant (*processor);
        setPlain (*processor, "inputGain", 12.0f);
    }

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 256);
    for (int i = 0; i < 10; ++i)
    {
        touched.processBlock (noSamples, midi);
        touched.processBlock (noChannels, midi);
    }

    EXPECT_EQ (maxAbsDifference (renderNoise (touched, 2048, 256), renderNoise (untouched, 2048, 256)), 0.0f);
}

TEST (BlockLoop, MonoInputIsCopiedToBothOutputChannelsFirst)
{
    VeltraneProcessor processor;
    prepare (processor, kRate, 512, 1, 2);

    auto buffer = makeNoise (2, 512);
    const auto left = makeNoise (1, 512);
    buffer.copyFrom (0, 0, left, 0, 0, 512);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int i = 0; i < 512; ++i)
    {
        EXPECT_NEAR (buffer.getSample (0, i), left.getSample (0, i), 1.0e-6f);
        EXPECT_NEAR (buffer.getSample (1, i), left.getSample (0, i), 1.0e-6f);
    }
}

TEST (BlockLoop, MixBlendsTheDryCopyWithTheProcessedSignal)
{
    const auto renderAtMix = [] (float mix)
    {
        VeltraneProcessor processor;
        makeDistant (processor);
        setPlain (processor, "mix", mix);
        prepare (processor, kRate, 512);
        return renderNoise (processor);
    };

    const auto input = makeNoise (2, 8192);
    const auto wet = renderAtMix (100.0f);

    EXPECT_EQ (maxAbsDifference (renderAtMix (99.9f), wet), 0.0f) << "99.9 % counts as fully wet";
    // 0 % is the dry path; only the centred pan law rounds it afterwards.
    EXPECT_LT (maxAbsDifference (renderAtMix (0.0f), input), 1.0e-6f);

    const auto half = renderAtMix (50.0f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (half.getSample (channel, i),
                         0.5f * (wet.getSample (channel, i) + input.getSample (channel, i)), 1.0e-5f);
}

TEST (BlockLoop, GainStageFollowsTheGainLawAndStaysTransparentNearZero)
{
    struct Case
    {
        float decibels;
        float expectedFactor; // 1 means the samples must be bit-identical
    };
    const Case cases[] = {
        { 0.0f, 1.0f },       { 0.005f, 1.0f },     { -0.01f, 1.0f },  { 0.02f, std::pow (10.0f, 0.001f) },
        { -6.0f, 0.501187f }, { 12.0f, 3.981072f }, { -100.0f, 0.0f }, { -150.0f, 0.0f },
    };

    const auto input = makeNoise (2, 64);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.decibels);
        auto buffer = input;
        DepthDSP::applyGainDb (buffer, buffer.getNumSamples(), c.decibels);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 64; ++i)
            {
                if (c.expectedFactor == 1.0f)
                    ASSERT_EQ (buffer.getSample (channel, i), input.getSample (channel, i));
                else
                    ASSERT_NEAR (buffer.getSample (channel, i), input.getSample (channel, i) * c.expectedFactor,
                                 1.0e-6f);
            }
    }

    juce::AudioBuffer<float> silent (2, 64);
    silent.clear();
    DepthDSP::applyGainDb (silent, 64, 6.0f);
    EXPECT_TRUE (silent.hasBeenCleared());
}

TEST (BlockLoop, SmoothedJumpReachesTwoThirdsAfterOneTimeConstantWhateverTheBlockSize)
{
    for (int blockSize : { 1, 32, 480, 1000, 4800 })
    {
        SCOPED_TRACE (blockSize);
        VeltraneProcessor processor;
        const ParameterCache cache (processor.parameters);
        SmoothedParameters smoothed;
        smoothed.prepare (kRate);
        smoothed.readTargets (cache);
        smoothed.snapToTargets();

        setPlain (processor, "depth", 100.0f);
        for (int done = 0; done < 4800; done += blockSize) // 0.1 s, the depth time constant
        {
            const int n = juce::jmin (blockSize, 4800 - done);
            smoothed.readTargets (cache);
            smoothed.advanceLevels (n);
            smoothed.advanceRest (n);
        }

        EXPECT_NEAR (smoothed[SmoothedParameters::depth], 100.0f * (1.0f - std::exp (-1.0f)), 0.01f);
        EXPECT_EQ (smoothed[SmoothedParameters::size], 0.0f);
    }
}

TEST (BlockLoop, InputGainGlidesAtItsTimeConstantThroughTheWholeChain)
{
    const float expectedDb = 12.0f * (1.0f - std::exp (-1.0f));

    for (int blockSize : { 16, 300, 2400 })
    {
        SCOPED_TRACE (blockSize);
        VeltraneProcessor processor;
        prepare (processor, kRate, blockSize);
        setPlain (processor, "inputGain", 12.0f);

        auto buffer = constantBuffer (2, 2400, 1.0f); // 0.05 s, the gain time constant
        processInBlocks (processor, buffer, blockSize);

        EXPECT_NEAR (buffer.getSample (0, 2399), DepthDSP::decibelsToGain (expectedDb), 0.005f);
    }
}

TEST (BlockLoop, ValuesSetBeforePrepareHoldFromTheFirstSample)
{
    VeltraneProcessor processor;
    setPlain (processor, "inputGain", 6.0f);
    prepare (processor, kRate, 64);

    auto buffer = constantBuffer (2, 64, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_NEAR (buffer.getSample (0, 0), DepthDSP::decibelsToGain (6.0f), 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, 63), DepthDSP::decibelsToGain (6.0f), 1.0e-6f);
}

TEST (BlockLoop, TiltAndOversamplingNeverChangeTheOutput)
{
    VeltraneProcessor plain, tilted;
    for (auto* processor : { &plain, &tilted })
    {
        makeDistant (*processor);
        prepare (*processor, kRate, 512);
    }
    setPlain (tilted, { { "tilt", 100.0f }, { "oversampling", 2.0f } });

    auto first = renderNoise (plain, 4096);
    auto second = renderNoise (tilted, 4096);
    EXPECT_EQ (maxAbsDifference (first, second), 0.0f);

    setPlain (tilted, { { "tilt", -100.0f }, { "oversampling", 1.0f } });
    EXPECT_EQ (maxAbsDifference (renderNoise (plain, 4096), renderNoise (tilted, 4096)), 0.0f);
}

TEST (BlockLoop, BlocksLongerThanTheDryCopyAreProcessedInFull)
{
    VeltraneProcessor processor;
    setPlain (processor, "inputGain", 6.0f);
    prepare (processor, kRate, 512); // dry copy holds 32768 samples

    auto buffer = constantBuffer (2, 40000, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_NEAR (buffer.getSample (0, 0), DepthDSP::decibelsToGain (6.0f), 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, 39999), DepthDSP::decibelsToGain (6.0f), 1.0e-6f);
}
