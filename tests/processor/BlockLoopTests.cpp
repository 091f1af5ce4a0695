/*
 * VeltraneProcessor's block loop and its smoothers are checked here against empty blocks, mono
 * input, the dry/wet mix, the gain law, parameter glides, unusable sample rates and block sizes,
 * extra channels, NaN parameter values and overflowing samples. Most tests render the same noise
 * through two instances and demand identical output; this relies on makeNoise returning the same
 * samples every time it is called with the same arguments. makeDistant sets a depth setting that
 * audibly changes the sound, so any difference in the wet path shows up. renderNoise feeds noise
 * through processInBlocks in host-sized pieces, and constantBuffer's fixed value of 1 lets a gain
 * be read directly from the output samples.
 */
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

// The defaults give 8192 samples in sixteen blocks of 512.
juce::AudioBuffer<float> renderNoise (VeltraneProcessor& processor, int numSamples = 8192, int blockSize = 512)
{
    auto buffer = makeNoise (2, numSamples);
    processInBlocks (processor, buffer, blockSize);
    return buffer;
}
} // namespace

// Twenty empty calls must leave every piece of state as it was: smoothers, delay lines and filters
// must be exactly where an instance that never saw them is.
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
    // Two kinds of empty block: two channels with no samples, and 256 samples with no channels.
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
    // One input and two outputs, so the host buffer's channel 1 holds unrelated noise that must be
    // replaced.
    prepare (processor, kRate, 512, 1, 2);

    auto buffer = makeNoise (2, 512);
    const auto left = makeNoise (1, 512);
    buffer.copyFrom (0, 0, left, 0, 0, 512);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int i = 0; i < 512; ++i)
    {
        // At default settings the output matches the input within 1e-6, so channel 1 equal to left
        // shows it was overwritten by channel 0 before processing.
        EXPECT_NEAR (buffer.getSample (0, i), left.getSample (0, i), 1.0e-6f);
        EXPECT_NEAR (buffer.getSample (1, i), left.getSample (0, i), 1.0e-6f);
    }
}

TEST (BlockLoop, MixBlendsTheDryCopyWithTheProcessedSignal)
{
    // Each render gets a fresh instance with its values set before prepare, so it starts on its
    // settings instead of gliding toward them.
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

    // The fully wet cutoff lies below 99.9, so these renders must be bit-identical and not merely
    // close.
    EXPECT_EQ (maxAbsDifference (renderAtMix (99.9f), wet), 0.0f) << "99.9 % counts as fully wet";
    // 0 % is the dry path; only the centred pan law rounds it afterwards.
    EXPECT_LT (maxAbsDifference (renderAtMix (0.0f), input), 1.0e-6f);

    // At 50 each output sample is the plain average of wet and dry, which shows the blend is
    // linear with no equal-power curve.
    const auto half = renderAtMix (50.0f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (half.getSample (channel, i),
                         0.5f * (wet.getSample (channel, i) + input.getSample (channel, i)), 1.0e-5f);
}

// The gain follows 10^(dB/20), so -6 dB gives 0.501187 and +12 dB gives 3.981072. Within 0.01 dB
// of zero the samples stay bit-identical, while 0.02 dB already scales by 10^0.001, about 1.0023.
// Both -100 and -150 dB give silence.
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
                // A factor of exactly 1 requires equal bits, so a multiply by a factor close to 1
                // would fail.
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
    // hasBeenCleared staying true shows the gain stage did not write into an already cleared
    // buffer.
    EXPECT_TRUE (silent.hasBeenCleared());
}

TEST (BlockLoop, SmoothedJumpReachesTwoThirdsAfterOneTimeConstantWhateverTheBlockSize)
{
    namespace P = ParameterLayout;
    struct Row
    {
        P::Index index;
        const char* id;
        float timeConstantSeconds;
        float from, to; // plain values; switches jump from on to off
    };
    // Every smoothed parameter with the time constant it must glide at.
    const Row rows[] = {
        { P::inputGain, "inputGain", 0.05f, 0, 12 },
        { P::outputGain, "outputGain", 0.05f, 0, -12 },
        { P::mix, "mix", 0.02f, 100, 0 },
        { P::depth, "depth", 0.1f, 0, 100 },
        { P::room, "room", 0.1f, 0, 100 },
        { P::size, "size", 0.1f, 0, 100 },
        { P::air, "air", 0.08f, 0, 100 },
        { P::tone, "tone", 0.08f, 50, 100 },
        { P::early, "early", 0.08f, 0, 100 },
        { P::late, "late", 0.08f, 0, 100 },
        { P::glue, "glue", 0.08f, 0, 100 },
        { P::dampen, "dampen", 0.08f, 0, 100 },
        { P::pan, "pan", 0.05f, 50, 0 },
        { P::width, "width", 0.05f, 50, 100 },
        { P::tilt, "tilt", 0.08f, 0, 100 },
        { P::scene, "scene", 0.1f, 50, 0 },
        { P::irMix, "irMix", 0.05f, 0, 100 },
        { P::absorp, "absorp", 0.08f, 0, 100 },
        { P::depthEnable, "depthEnable", 0.035f, 1, 0 },
        { P::spaceEnable, "spaceEnable", 0.035f, 1, 0 },
        { P::characterEnable, "characterEnable", 0.035f, 1, 0 },
    };
    // Every smoothed parameter must have a row, so a parameter added to the layout without one
    // fails to compile.
    static_assert (std::size (rows) == P::kNumParameters - 2); // all but group and oversampling

    for (const auto& row : rows)
        for (int blockSize : { 1, 32, 1000 })
        {
            SCOPED_TRACE (juce::String (row.id) + " in blocks of " + juce::String (blockSize));
            VeltraneProcessor processor;
            const ParameterCache cache (processor.parameters);
            SmoothedParameters smoothed;
            smoothed.prepare (kRate);
            smoothed.readTargets (cache);
            // snapToTargets puts each value on its target without a glide, so the start equals the
            // parameter's initial plain value, as the next assertion checks.
            smoothed.snapToTargets();
            ASSERT_FLOAT_EQ (smoothed[row.index], row.from);

            setPlain (processor, row.id, row.to);
            // For example, 0.035 s at 48 kHz is 1680 samples.
            const int samples = juce::roundToInt (row.timeConstantSeconds * kRate);
            for (int done = 0; done < samples; done += blockSize)
            {
                // Blocks of 1000 over 2400 samples run as 1000, 1000 and 400, so a shorter last
                // block is covered too.
                const int n = juce::jmin (blockSize, samples - done);
                smoothed.readTargets (cache);
                smoothed.advance (n);
            }

            const float expected = row.from + (row.to - row.from) * (1.0f - std::exp (-1.0f));
            // The tolerance is 0.2 % of the jump, which is 0.024 dB for the 12 dB jump.
            EXPECT_NEAR (smoothed[row.index], expected, 0.002f * std::abs (row.to - row.from));
        }
}

// The coefficient must lie in [0, 1) whatever the rate. Zero, negative, NaN and infinite rates
// give a jump straight to the target; 1e12 Hz still glides, however slowly.
TEST (BlockLoop, SmootherPoleStaysBelowOneAtAnyRate)
{
    struct Case
    {
        double rate;
        bool jumps; // no glide: the value lands on its target at once
    };
    const Case cases[] = {
        { 48000.0, false },
        { 0.0, true },
        { -48000.0, true },
        { std::numeric_limits<double>::quiet_NaN(), true },
        { std::numeric_limits<double>::infinity(), true },
        { 1.0e12, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        DepthDSP::BlockSmoother smoother;
        smoother.setTimeConstant (0.02f, c.rate);
        EXPECT_GE (smoother.coefficient, 0.0f);
        EXPECT_LT (smoother.coefficient, 1.0f);

        smoother.target = 100.0f;
        // 480 samples at 48 kHz is half the 0.02 s time constant, so a working glide is well short
        // of 100 and above 0.
        smoother.advance (480);
        if (c.jumps)
            EXPECT_EQ (smoother.current, 100.0f);
        else
            EXPECT_GT (smoother.current, 0.0f) << "the value moves";
    }
}

TEST (BlockLoop, InputGainGlidesAtItsTimeConstantThroughTheWholeChain)
{
    // About 7.585 dB, one time constant into the 12 dB jump, so the expected last sample is
    // 10^(7.585/20), about 2.394.
    const float expectedDb = 12.0f * (1.0f - std::exp (-1.0f));

    for (int blockSize : { 16, 300, 2400 })
    {
        SCOPED_TRACE (blockSize);
        VeltraneProcessor processor;
        prepare (processor, kRate, blockSize);
        setPlain (processor, "inputGain", 12.0f);

        auto buffer = constantBuffer (2, 2400, 1.0f); // 0.05 s, the gain time constant
        processInBlocks (processor, buffer, blockSize);

        // A constant input of 1.0 makes the last sample equal the total gain the chain applied at
        // that point.
        EXPECT_NEAR (buffer.getSample (0, 2399), DepthDSP::decibelsToGain (expectedDb), 0.005f);
    }
}

TEST (BlockLoop, ValuesSetBeforePrepareHoldFromTheFirstSample)
{
    VeltraneProcessor processor;
    // Set before prepare, so preparation must start the smoother on 6 dB: the very first sample is
    // already about 1.995.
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
    // Both switched together, then both back in the other direction, and the output must stay
    // bit-identical each time.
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

    // 40000 samples exceed the dry copy, so the loop must cover the samples beyond it; the last
    // sample checks the end of the block.
    auto buffer = constantBuffer (2, 40000, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_NEAR (buffer.getSample (0, 0), DepthDSP::decibelsToGain (6.0f), 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, 39999), DepthDSP::decibelsToGain (6.0f), 1.0e-6f);
}

TEST (BlockLoop, UnusableSampleRatesLeaveTheInstanceAsItWas)
{
    // Each rate lies outside the usable span from 1000 to 1536000 Hz. The two nextafter values are
    // the nearest doubles just below 1000 and just above 1536000, so the bounds themselves stay
    // usable, as LowestAndHighestUsableRatesRunTheWholeChain checks.
    const double rates[] = { 0.0,
                             -48000.0,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             1.0e12,
                             std::nextafter (1000.0, 0.0),
                             std::nextafter (1536000.0, 1.0e12) };

    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);

        // Never prepared: the audio passes untouched.
        VeltraneProcessor fresh;
        makeDistant (fresh);
        fresh.prepareToPlay (rate, 512);
        auto buffer = makeNoise (2, 2048);
        const auto input = buffer;
        processInBlocks (fresh, buffer, 512);
        EXPECT_TRUE (allFinite (buffer));
        // Exact equality: a refused preparation leaves an instance that was never prepared passing
        // audio through unchanged.
        EXPECT_EQ (maxAbsDifference (buffer, input), 0.0f);

        // Prepared before: the earlier preparation stays in force.
        VeltraneProcessor prepared, reference;
        for (auto* processor : { &prepared, &reference })
        {
            makeDistant (*processor);
            prepare (*processor, kRate, 512);
        }
        prepared.prepareToPlay (rate, 512);
        const auto output = renderNoise (prepared);
        EXPECT_TRUE (allFinite (output));
        // The earlier 48 kHz preparation still applies, so the output equals that of an instance
        // prepared only once.
        EXPECT_EQ (maxAbsDifference (output, renderNoise (reference)), 0.0f);
    }
}

TEST (BlockLoop, BlockSizesOfZeroOrLessAreTakenAsTheDefault)
{
    // The largest int is no size to allocate for either; it is capped.
    for (const int blockSize : { 0, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE (blockSize);
        VeltraneProcessor odd, reference;
        for (auto* processor : { &odd, &reference })
            makeDistant (*processor);
        prepare (odd, kRate, blockSize);
        prepare (reference, kRate, 512);

        // Host blocks both below and above 512 check that the replacement size never limits or
        // splits the processing differently.
        for (const int hostBlock : { 512, 3000 })
        {
            const auto output = renderNoise (odd, 6000, hostBlock);
            EXPECT_TRUE (allFinite (output));
            EXPECT_EQ (maxAbsDifference (output, renderNoise (reference, 6000, hostBlock)), 0.0f)
                << "blocks of " << hostBlock;
        }
    }
}

TEST (BlockLoop, LowestAndHighestUsableRatesRunTheWholeChain)
{
    TemporaryFolder temp;
    const auto response = temp.folder.getChildFile ("room.wav");
    // The response has a fixed 48 kHz rate and is used at rates far from it at both ends of the
    // usable span.
    writeWav (response, makeNoise (2, 4800, 9), 48000.0);

    for (const double rate : { 1000.0, 1536000.0 })
    {
        SCOPED_TRACE (rate);
        VeltraneProcessor processor;
        makeDistant (processor);
        // A non-zero irMix brings the impulse-response path into the rendered output.
        setPlain (processor, "irMix", 50.0f);
        ASSERT_TRUE (processor.loadImpulseResponse (response));
        prepare (processor, rate, 512);

        auto buffer = makeNoise (2, 512 * 40);
        const auto input = buffer;
        processInBlocks (processor, buffer, 512);
        EXPECT_TRUE (allFinite (buffer));
        EXPECT_GT (buffer.getMagnitude (0, buffer.getNumSamples()), 0.01f);
        // Non-silent and different from the input together show the chain really ran and did not
        // fall back to passthrough.
        EXPECT_GT (maxAbsDifference (buffer, input), 0.01f) << "an unprepared instance would pass the input as it is";
    }
}

TEST (BlockLoop, MoreChannelsThanPreparedKeepTheDryPathWhole)
{
    struct Case
    {
        int inputs, outputs, bufferChannels;
    };

    // At mix 0 every channel is the (centrally panned) input, whatever the
    // buffer carries beyond the prepared layout.
    for (const auto c : { Case { 1, 1, 2 }, Case { 1, 2, 3 }, Case { 2, 2, 4 } })
    {
        SCOPED_TRACE (juce::String (c.inputs) + " -> " + juce::String (c.outputs) + ", buffer of " +
                      juce::String (c.bufferChannels));
        VeltraneProcessor processor;
        makeDistant (processor);
        setPlain (processor, "mix", 0.0f);
        prepare (processor, kRate, 512, c.inputs, c.outputs);

        auto buffer = makeNoise (c.bufferChannels, 4096);
        auto expected = buffer;
        // For mono input the expected output copies channel 0 into channel 1; channels beyond that
        // keep their own noise.
        if (c.inputs == 1)
            expected.copyFrom (1, 0, expected, 0, 0, 4096); // the mono input feeds both sides
        processInBlocks (processor, buffer, 512);

        EXPECT_TRUE (allFinite (buffer));
        EXPECT_LT (maxAbsDifference (buffer, expected), 1.0e-6f);
    }
}

// The fully wet cutoff sits between 99.8 and 99.9 and must hold at every block size, including
// single samples and blocks that do not divide 9600.
TEST (BlockLoop, MixFromNinetyNinePointNineUpIsFullyWetAtEveryBlockSize)
{
    const auto renderAtMix = [] (float mix, int blockSize)
    {
        VeltraneProcessor processor;
        makeDistant (processor);
        setPlain (processor, "mix", mix);
        prepare (processor, kRate, blockSize);
        return renderNoise (processor, 9600, blockSize);
    };

    for (const int blockSize : { 1, 64, 384, 480, 512, 1000, 4800 })
    {
        SCOPED_TRACE (blockSize);
        const auto wet = renderAtMix (100.0f, blockSize);
        EXPECT_EQ (maxAbsDifference (renderAtMix (99.9f, blockSize), wet), 0.0f) << "99.9 % counts as fully wet";
        EXPECT_EQ (maxAbsDifference (renderAtMix (99.95f, blockSize), wet), 0.0f);
        EXPECT_GT (maxAbsDifference (renderAtMix (99.8f, blockSize), wet), 1.0e-5f) << "99.8 % still blends";
    }
}

TEST (BlockLoop, NonFiniteParameterValuesKeepTheLastUsableOne)
{
    // A host or a remote client may write NaN; the chain keeps gliding toward
    // the last usable value instead of carrying NaN into every stage.
    const auto ids = []
    {
        juce::StringArray smoothedIds;
        const VeltraneProcessor layout;
        // The ids come from the processor's own parameter list, so a parameter added to the layout
        // is tested here automatically.
        for (auto* parameter : layout.getParameters())
            smoothedIds.add (dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID);
        smoothedIds.removeString ("group"); // read raw, not smoothed
        smoothedIds.removeString ("oversampling");
        return smoothedIds;
    }();
    // The count must match the smoothed-parameter rows, two fewer than the layout.
    ASSERT_EQ (ids.size(), ParameterLayout::kNumParameters - 2);

    for (const auto& id : ids)
    {
        SCOPED_TRACE (id);

        VeltraneProcessor hit, reference;
        for (auto* processor : { &hit, &reference })
        {
            makeDistant (*processor);
            prepare (*processor, kRate, 512);
            // Both instances render the same warm-up, so their smoothers and processing state
            // match before the NaN is written.
            renderNoise (*processor, 2048);
        }

        auto* target = hit.parameters.getParameter (id);
        target->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        // The raw value really holds NaN, so what follows exercises the loop's handling of it and
        // not a clamp in the parameter itself.
        ASSERT_TRUE (std::isnan (hit.parameters.getRawParameterValue (id)->load()));

        const auto output = renderNoise (hit);
        EXPECT_TRUE (allFinite (output));
        // Bit-identical to an instance that never saw the NaN, so the unusable value is ignored
        // completely and not merely kept finite.
        EXPECT_EQ (maxAbsDifference (output, renderNoise (reference)), 0.0f);
    }
}

TEST (BlockLoop, MixAtZeroPassesTheDryCopyEvenWhenTheWetPathOverflows)
{
    // Full-scale float samples on both sides overflow the depth processor's
    // mid signal; at mix 0 that must not reach the output through 0 * inf.
    VeltraneProcessor processor;
    // Set before prepare, so mix is 0 from the first sample with no glide.
    setPlain (processor, "mix", 0.0f);
    prepare (processor, kRate, 512);

    auto buffer = makeNoise (2, 512);
    for (int channel = 0; channel < 2; ++channel)
        buffer.setSample (channel, 200, std::numeric_limits<float>::max());
    const auto input = buffer;

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int channel = 0; channel < 2; ++channel)
    {
        ASSERT_TRUE (std::isfinite (buffer.getSample (channel, 200)));
        // The dry sample comes through scaled only by the centred pan, within 1e-6 of its own
        // size.
        EXPECT_NEAR (buffer.getSample (channel, 200) / input.getSample (channel, 200), 1.0f, 1.0e-6f);
    }
    // Divided by the largest float, so the difference is measured relative to the biggest sample
    // in the block.
    EXPECT_LT (maxAbsDifference (buffer, input) / std::numeric_limits<float>::max(), 1.0e-6f);
}
