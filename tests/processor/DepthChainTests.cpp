#include "helpers/TestHelpers.h"

using namespace TestHelpers;

namespace
{
constexpr double kRate = 48000.0;

/** Processes fresh noise for the given time and returns the last block
    together with the input it came from. */
std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>> runFor (VeltraneProcessor& processor, double seconds,
                                                                      juce::int64 seed)
{
    constexpr int kBlock = 480;
    juce::AudioBuffer<float> input, output;
    juce::MidiBuffer midi;
    for (int done = 0; done < static_cast<int> (seconds * kRate); done += kBlock)
    {
        input = makeNoise (2, kBlock, seed++);
        output = input;
        processor.processBlock (output, midi);
    }
    return { input, output };
}
} // namespace

TEST (DepthChain, DepthMakesTheSignalQuieterAndAddsSpace)
{
    VeltraneProcessor near, far;
    setPlain (far, "depth", 80.0f);
    for (auto* processor : { &near, &far })
        prepare (*processor, kRate, 480);

    const auto [nearIn, nearOut] = runFor (near, 0.5, 1);
    const auto [farIn, farOut] = runFor (far, 0.5, 1);
    EXPECT_LT (maxAbsDifference (nearOut, nearIn), 1.0e-6f);
    EXPECT_GT (maxAbsDifference (farOut, farIn), 0.05f);

    // After the input stops, only the far instance keeps ringing.
    juce::AudioBuffer<float> silence (2, 480);
    silence.clear();
    auto nearTail = silence, farTail = silence;
    juce::MidiBuffer midi;
    near.processBlock (nearTail, midi);
    far.processBlock (farTail, midi);
    EXPECT_LT (nearTail.getMagnitude (0, 480), 1.0e-6f);
    EXPECT_GT (farTail.getMagnitude (0, 480), 1.0e-3f);
}

TEST (DepthChain, SwitchedOffSectionGlidesToNeutralInAboutThirtyFiveMilliseconds)
{
    VeltraneProcessor processor;
    setPlain (processor, "depth", 100.0f);
    prepare (processor, kRate, 480);
    runFor (processor, 0.5, 1);

    setPlain (processor, "depthEnable", 0.0f);
    const auto [midIn, midOut] = runFor (processor, 0.035, 100);
    EXPECT_GT (maxAbsDifference (midOut, midIn), 0.02f) << "still on its way after one time constant";

    const auto [endIn, endOut] = runFor (processor, 0.4, 200);
    EXPECT_LT (maxAbsDifference (endOut, endIn), 1.0e-3f) << "neutral once the glide is over";
}

TEST (DepthChain, SpaceSwitchLeavesTheDepthDrivenReflections)
{
    const auto tailEnergy = [] (bool spaceOn, float early)
    {
        VeltraneProcessor processor;
        setPlain (processor, { { "depth", 60.0f }, { "early", early }, { "late", early } });
        setPlain (processor, "spaceEnable", spaceOn ? 1.0f : 0.0f);
        prepare (processor, kRate, 480);
        runFor (processor, 0.3, 1);

        juce::AudioBuffer<float> silence (2, 2400);
        silence.clear();
        juce::MidiBuffer midi;
        processor.processBlock (silence, midi);
        return silence.getRMSLevel (0, 0, 2400);
    };

    const float spaceOff = tailEnergy (false, 100.0f);
    EXPECT_GT (spaceOff, 1.0e-3f) << "depth alone still drives early and late";
    EXPECT_NEAR (spaceOff, tailEnergy (true, 0.0f), 1.0e-6f) << "switching Space off equals early and late at 0";
    EXPECT_GT (tailEnergy (true, 100.0f), 1.5f * spaceOff);
}

TEST (DepthChain, MonoLayoutRunsTheMonoForm)
{
    VeltraneProcessor processor;
    setPlain (processor, { { "depth", 70.0f }, { "room", 30.0f } });
    prepare (processor, kRate, 480, 1, 1);

    const auto [input, output] = [&]
    {
        auto in = makeNoise (1, 480, 3);
        auto out = in;
        juce::MidiBuffer midi;
        processor.processBlock (out, midi);
        return std::pair { in, out };
    }();

    EXPECT_EQ (output.getNumChannels(), 1);
    EXPECT_GT (maxAbsDifference (output, input), 0.05f);
}
