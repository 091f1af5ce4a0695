/*
 * Tests for VeltraneProcessor's depth chain, run on stereo or mono noise at 48 kHz through the
 * TestHelpers functions. runFor feeds fresh noise block after block and returns only the final
 * input and output, so each test either compares a processed block with its dry copy or processes
 * a silent block to look for a tail. The tests cover how depth changes the sound and leaves a
 * tail, the glide to neutral after depthEnable switches off, Space off matching early and late at
 * zero, the mono layout, and whether NaN or infinite input samples stay contained. That last test
 * covers cases with and without a loaded room response; waitForResponses first brings both
 * instances to live convolution.
 */
#include "dsp/ResponseWarmUp.h"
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
    // 480 frames is 10 ms at kRate, and every caller prepares the processor with this same block
    // size.
    constexpr int kBlock = 480;
    juce::AudioBuffer<float> input, output;
    juce::MidiBuffer midi;
    // The block count rounds up. For 0.035 s the limit is 1680 samples, so done takes 0, 480, 960
    // and 1440: four blocks, 40 ms in all. Earlier blocks only advance the processor's state. For
    // zero seconds the loop never runs and both returned buffers are empty.
    for (int done = 0; done < static_cast<int> (seconds * kRate); done += kBlock)
    {
        // seed++ gives each block different noise. The input is kept as the copy taken before
        // processing, so output minus input is exactly what the processor changed.
        input = makeNoise (2, kBlock, seed++);
        output = input;
        processor.processBlock (output, midi);
    }
    return { input, output };
}
} // namespace

TEST (DepthChain, DepthMakesTheSignalQuieterAndAddsSpace)
{
    // near keeps the default depth of 0, so its output must match its input.
    VeltraneProcessor near, far;
    setPlain (far, "depth", 80.0f);
    for (auto* processor : { &near, &far })
        prepare (*processor, kRate, 480);

    // Both runs use seed 1, so the two instances hear identical noise.
    const auto [nearIn, nearOut] = runFor (near, 0.5, 1);
    const auto [farIn, farOut] = runFor (far, 0.5, 1);
    EXPECT_LT (maxAbsDifference (nearOut, nearIn), 1.0e-6f);
    EXPECT_GT (maxAbsDifference (farOut, farIn), 0.05f);

    // After the input stops, only the far instance keeps ringing.
    juce::AudioBuffer<float> silence (2, 480);
    // A single silent block of 10 ms right after the noise: a zero depth leaves nothing behind,
    // while depth 80 must still ring above 1e-3.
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
    // Half a second at full depth lets the delays and reverb fill up before the switch.
    runFor (processor, 0.5, 1);

    setPlain (processor, "depthEnable", 0.0f);
    // Four blocks (40 ms) after switching off, the output must still differ from the input by more
    // than 0.02.
    const auto [midIn, midOut] = runFor (processor, 0.035, 100);
    EXPECT_GT (maxAbsDifference (midOut, midIn), 0.02f) << "still on its way after one time constant";

    // Another 40 blocks, 0.4 s, must bring the output within 1e-3 of the dry input.
    const auto [endIn, endOut] = runFor (processor, 0.4, 200);
    EXPECT_LT (maxAbsDifference (endOut, endIn), 1.0e-3f) << "neutral once the glide is over";
}

TEST (DepthChain, SpaceSwitchLeavesTheDepthDrivenReflections)
{
    // Each call builds a fresh processor, plays 0.3 s of noise, then returns the RMS of channel 0
    // over 2400 silent samples (50 ms) processed right after the noise.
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
    // Space off with early and late at 100 must match Space on with both at 0, so the Space switch
    // removes only those controls' share.
    EXPECT_NEAR (spaceOff, tailEnergy (true, 0.0f), 1.0e-6f) << "switching Space off equals early and late at 0";
    // With Space on and both at 100, the tail must be more than 1.5 times the depth-only tail.
    EXPECT_GT (tailEnergy (true, 100.0f), 1.5f * spaceOff);
}

TEST (DepthChain, MonoLayoutRunsTheMonoForm)
{
    VeltraneProcessor processor;
    setPlain (processor, { { "depth", 70.0f }, { "room", 30.0f } });
    // One input channel and one output channel select the mono layout.
    prepare (processor, kRate, 480, 1, 1);

    // An immediately invoked lambda, so the structured binding gets both buffers from one
    // processed block.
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

namespace
{
// Each case runs once for NaN, +inf and -inf. withResponse loads a room response before prepare;
// channels sets the layout for both instances.
struct NonFiniteCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    int channels;
    bool withResponse;
    bool dryOnly;         // mix 0 with every section off: only the centred pan law touches the input
    double settleSeconds; // from then on the hit instance sounds like one that never saw the bad sample
};

/** Feeds both instances the same noise until their convolution engines have
    taken the response over and the reload that prepare queues has settled. */
void waitForResponses (VeltraneProcessor& first, VeltraneProcessor& second)
{
    juce::MidiBuffer midi;
    int block = 0;
    // The int argument is ignored. The condition needs at least 200 blocks (2 s of noise) and a
    // live response size in both loaders.
    const auto bothLive = [&] (int)
    {
        return block >= 200 && ResponseWarmUp::isLive (first.getIRLoader().getCurrentIRSize()) &&
               ResponseWarmUp::isLive (second.getIRLoader().getCurrentIRSize());
    };
    const auto runBoth = [&]
    {
        // One noise block is copied into both instances, so they stay identical. The 5000-based
        // seeds differ from the 100-based seeds the test uses afterwards.
        const auto input = makeNoise (2, 480, 5000 + block++);
        for (auto* processor : { &first, &second })
        {
            auto buffer = input;
            processor->processBlock (buffer, midi);
        }
    };
    ASSERT_TRUE (ResponseWarmUp::runUntil (first.getIRLoader(), bothLive, runBoth))
        << "the response never reached the engines";
}
} // namespace

TEST (DepthChain, NonFiniteInputSpoilsNoMoreThanItsOwnBlock)
{
    TemporaryFolder temp;
    const auto response = temp.folder.getChildFile ("room.wav");
    // The response is 12000 frames of stereo noise, 0.25 s at kRate.
    writeWav (response, makeNoise (2, 12000, 7), kRate);

    const std::vector<std::pair<const char*, float>> everythingOn {
        { "depth", 90 },  { "room", 60 },  { "size", 80 }, { "dampen", 50 },   { "early", 70 },      { "late", 80 },
        { "absorp", 40 }, { "air", 60 },   { "glue", 50 }, { "tone", 30 },     { "scene", 70 },      { "irMix", 60 },
        { "mix", 70 },    { "width", 70 }, { "pan", 35 },  { "inputGain", 3 }, { "outputGain", -2 },
    };
    // The dry case turns every section off and sets mix 0, so it tests the pan law alone. The two
    // everythingOn cases need 1.5 s for their tails to forget the bad sample.
    const NonFiniteCase cases[] = {
        { "defaults", {}, 2, false, false, 0.0 },
        { "mix 0, sections off",
          { { "mix", 0 },
            { "depth", 90 },
            { "late", 80 },
            { "depthEnable", 0 },
            { "spaceEnable", 0 },
            { "characterEnable", 0 } },
          2,
          false,
          true,
          0.0 },
        { "far, everything on, with a room response", everythingOn, 2, true, false, 1.5 },
        { "far, everything on, mono", everythingOn, 1, false, false, 1.5 },
    };

    constexpr int kBlock = 480;
    // The bad value goes into channel 0, sample 100 of block 3, in the hit instance only.
    constexpr int kHitBlock = 3;
    constexpr int kHitSample = 100;

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", bad sample " + juce::String (bad));
            VeltraneProcessor hit, untouched;
            for (auto* processor : { &hit, &untouched })
            {
                for (const auto& [id, value] : c.settings)
                    setPlain (*processor, id, value);
                if (c.withResponse)
                {
                    ASSERT_TRUE (processor->loadImpulseResponse (response));
                }
                prepare (*processor, kRate, kBlock, c.channels, c.channels);
            }
            if (c.withResponse)
                waitForResponses (hit, untouched);

            // For settleSeconds 1.5: 1.5 × 48000 / 480 = 150, so settleBlock is 3 + 2 + 150 = 155
            // and the loop runs to block 174. For 0.0, settleBlock is 5 and the outputs must
            // already agree from block 5.
            const int settleBlock = kHitBlock + 2 + static_cast<int> (c.settleSeconds * kRate / kBlock);
            juce::MidiBuffer midi;
            for (int block = 0; block < settleBlock + 20; ++block)
            {
                const auto input = makeNoise (c.channels, kBlock, 100 + block);
                auto hitOut = input, untouchedOut = input;
                if (block == kHitBlock)
                    hitOut.setSample (0, kHitSample, bad);
                hit.processBlock (hitOut, midi);
                untouched.processBlock (untouchedOut, midi);

                // The bad sample is replaced with the untouched output at the same spot, and the
                // rest of the hit block must then be bit-identical.
                if (c.dryOnly && block == kHitBlock)
                {
                    // The dry path carries the bad sample itself and nothing else.
                    hitOut.setSample (0, kHitSample, untouchedOut.getSample (0, kHitSample));
                    ASSERT_EQ (maxAbsDifference (hitOut, untouchedOut), 0.0f);
                }
                // The hit block and the one after it are not checked; from then on the output must
                // be finite.
                if (block < kHitBlock + 2)
                    continue;

                ASSERT_TRUE (allFinite (hitOut)) << "block " << block;
                if (c.dryOnly)
                {
                    ASSERT_EQ (maxAbsDifference (hitOut, untouchedOut), 0.0f) << "block " << block;
                    // The dry path must also stay within 1e-6 of its own input.
                    ASSERT_LT (maxAbsDifference (hitOut, input), 1.0e-6f) << "block " << block;
                }
                if (block >= settleBlock)
                {
                    // The tolerance of 1e-5 allows for rounding differences in the recursive state
                    // once the bad sample has died away.
                    ASSERT_LT (maxAbsDifference (hitOut, untouchedOut), 1.0e-5f) << "block " << block;
                }
            }
        }
    }
}
