/*
 * Checks DepthProcessor through its public calls in the order prepare, setBlockValues, then
 * processStereo or processMono in place on float pointers. prepare sets the rate. setBlockValues
 * turns a DepthControls into per-block values, which the tests read back through getBlockValues,
 * getSideDelaySamples and getHfLossCoefficient. Expected numbers are written as products of the
 * factors they come from. One test rebuilds the side delay sample by sample as a mid/side
 * fractional delay line. The other tests cover pass-through at neutral settings, mono against the
 * stereo mid, finite output at extremes, independence from block length, recovery after non-finite
 * input, and rejection of unusable rates.
 */
#include "dsp/DepthProcessor.h"
#include "helpers/TestHelpers.h"

#include <cmath>

using DepthDSP::DepthControls;
using DepthDSP::DepthProcessor;

namespace
{
// The rate used wherever a test does not vary it; the expected side delays and HF coefficients
// below are written for it, hence the literal 48000 in them.
constexpr double kRate = 48000.0;

DepthControls neutral()
{
    return {}; // every section parameter 0, tone and scene 50, switches on
}

// Works on a copy so the caller's buffer stays available as the reference, and processes the whole
// buffer in a single call.
juce::AudioBuffer<float> runStereo (DepthProcessor& processor, const juce::AudioBuffer<float>& input)
{
    auto buffer = input;
    processor.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples());
    return buffer;
}

// Every stage of the depth processor active at once.
DepthControls busy()
{
    // Starting from neutral() keeps tone, scene and the section switches at their defaults, so
    // only the listed section parameters differ.
    auto controls = neutral();
    controls.depth = 75;
    controls.room = 60;
    controls.size = 35;
    controls.dampen = 35;
    controls.early = 50;
    controls.late = 70;
    controls.air = 55;
    controls.glue = 45;
    controls.absorp = 20;
    return controls;
}

// Expected HF coefficients are given as a cutoff in Hz and converted by
// DepthDSP::onePoleCoefficient at kRate, so the table states the cutoff law rather than raw
// coefficients.
float coefficientFor (float hz) { return DepthDSP::onePoleCoefficient (hz, kRate); }
} // namespace

// One processor serves both forms in turn, and each form must return its input within 1e-6.
TEST (DepthProcessor, NeutralSettingsPassTheInputThrough)
{
    DepthProcessor processor;
    processor.prepare (kRate);
    processor.setBlockValues (neutral());

    const auto input = TestHelpers::makeNoise (2, 4096);
    EXPECT_LT (TestHelpers::maxAbsDifference (runStereo (processor, input), input), 1.0e-6f);

    auto mono = TestHelpers::makeNoise (1, 4096);
    const auto monoInput = mono;
    processor.processMono (mono.getWritePointer (0), mono.getNumSamples());
    EXPECT_LT (TestHelpers::maxAbsDifference (mono, monoInput), 1.0e-6f);
}

// Each case builds a fresh processor and compares its block values with the products of the
// factors that shape them.
TEST (DepthProcessor, BlockValuesFollowTheDepthCoupling)
{
    struct Expected
    {
        // sideDelay is in samples; hfCoefficient is 1 in every case where depth is 0 or its
        // section is off.
        float distanceGainDb, directLevel, earlyLevel, lateLevel, earlyWeight, lateWeight, sideDelay, hfCoefficient;
    };
    struct Case
    {
        const char* name;
        DepthControls controls;
        Expected expected;
    };

    auto depthFull = neutral();
    depthFull.depth = 100;

    // Full depth at the outdoor end with the darkest tone: the cutoff would
    // fall below its floor, so it stays there.
    auto darkest = depthFull;
    // Worked cutoffs: 150 × 120^0.02 ≈ 165 Hz here against 150 × 120^0.075 ≈ 215 Hz at the default
    // tone and scene.
    darkest.scene = 0;
    darkest.tone = 0;

    // Size alone moves only the side delay, to 48000 × (0.15 × 2.52 + 2.88) × 0.0005 ≈ 78.19
    // samples, and leaves every level neutral.
    auto sizeOnly = neutral();
    sizeOnly.size = 100;

    // Depth stays at 100 with its switch off, so the expected values show that full depth then has
    // no effect: early level 1.5 × 0.5 × 0.85 = 0.6375, early weight 0.4, no side delay.
    auto depthSwitchedOff = depthFull;
    depthSwitchedOff.depthEnable = 0;
    depthSwitchedOff.early = 50;

    // Early and late at 80 appear nowhere in the expected values, so with Space off they drop out.
    // At depth 60 the factors are 0.6 times their full-depth values: E2 0.3, L2 0.15, R2 0.21, G2
    // 0.18.
    auto spaceSwitchedOff = neutral();
    spaceSwitchedOff.depth = 60;
    spaceSwitchedOff.early = 80;
    spaceSwitchedOff.late = 80;
    spaceSwitchedOff.spaceEnable = 0;

    // R2 at full depth, the factor both weights share in the depth cases.
    const float r2 = 0.35f;
    // Traced for depth 100: direct 0.3 + 0.7 × 0.65 = 0.755, early 1.5 × 0.5 × 0.7 × 0.85 =
    // 0.44625, late 0.25 × 0.8 × 0.85 = 0.17, weights 0.28 and 0.21, and side delay 14400 × 5.778
    // × 0.0005 ≈ 41.6 samples.
    const Case cases[] = {
        { "neutral", neutral(), { 0, 1, 0, 0, 0, 0, 0, 1 } },
        // E2 0.5, L2 0.25, R2 0.35, G2 0.3, S2 0.3 at full depth.
        { "depth 100",
          depthFull,
          { -4.8f, 0.3f + 0.7f * 0.65f, 1.5f * 0.5f * 0.7f * 0.85f, 0.25f * 0.8f * 0.85f, 0.8f * r2, 0.6f * r2,
            48000.0f * 0.3f * (1.15f * 2.52f + 2.88f) * 0.0005f,
            coefficientFor (150.0f * std::pow (120.0f, 0.075f)) } },
        { "depth 100, outdoors, darkest tone",
          darkest,
          { -4.8f, 0.3f + 0.7f * 0.65f, 1.5f * 0.5f * 0.7f * 0.4f, 0.25f * 0.8f * 0.3f, 0.8f * r2, 0.6f * r2,
            48000.0f * 0.3f * (1.3f * 2.52f + 2.88f) * 0.0005f, coefficientFor (150.0f * std::pow (120.0f, 0.02f)) } },
        { "size 100, depth 0", sizeOnly, { 0, 1, 0, 0, 0, 0, 48000.0f * (0.15f * 2.52f + 2.88f) * 0.0005f, 1 } },
        // With the Depth section off only the Space section's own early level is left.
        { "depth section off", depthSwitchedOff, { 0, 1, 1.5f * 0.5f * 0.85f, 0, 0.8f * 0.5f, 0, 0, 1 } },
        // With Space off, depth still drives early and late through E2 and L2.
        { "space section off",
          spaceSwitchedOff,
          { -4.8f * 0.36f, 0.3f + 0.7f * (1.0f - 0.21f), 1.5f * 0.3f * 0.82f * 0.85f, 0.15f * 0.68f * 0.85f,
            0.8f * 0.3f * 0.79f, 0.6f * 0.21f, 48000.0f * 0.18f * (0.51f * 2.52f + 2.88f) * 0.0005f,
            coefficientFor (150.0f * std::pow (120.0f, 1.0f - (0.51f + 0.075f))) } },
    };

    for (const auto& c : cases)
    {
        // Names the failing case in the assertion output, since all cases share one loop.
        SCOPED_TRACE (c.name);
        DepthProcessor processor;
        processor.prepare (kRate);
        processor.setBlockValues (c.controls);
        const auto& v = processor.getBlockValues();

        EXPECT_NEAR (v.distanceGainDb, c.expected.distanceGainDb, 1.0e-4f);
        EXPECT_NEAR (v.directLevel, c.expected.directLevel, 1.0e-5f);
        EXPECT_NEAR (v.earlyLevel, c.expected.earlyLevel, 1.0e-5f);
        EXPECT_NEAR (v.lateLevel, c.expected.lateLevel, 1.0e-5f);
        EXPECT_NEAR (v.earlyWeight, c.expected.earlyWeight, 1.0e-5f);
        EXPECT_NEAR (v.lateWeight, c.expected.lateWeight, 1.0e-5f);
        // The side delay runs to tens of samples, so it gets a looser tolerance than the
        // unit-range levels.
        EXPECT_NEAR (processor.getSideDelaySamples(), c.expected.sideDelay, 1.0e-3f);
        EXPECT_NEAR (processor.getHfLossCoefficient(), c.expected.hfCoefficient, 1.0e-5f);
    }
}

// Size 100 alone gives about 78.19 samples of side delay at kRate, which keeps the delayed side
// well inside the 512-sample impulse buffer.
TEST (DepthProcessor, SideDelayWidensALeftOnlyImpulse)
{
    auto controls = neutral();
    controls.size = 100;
    DepthProcessor processor;
    processor.prepare (kRate);
    processor.setBlockValues (controls);

    // Splits the delay the way a linear interpolator reads it: whole 78 and fraction about 0.19
    // here.
    const float delay = processor.getSideDelaySamples();
    const auto whole = static_cast<int> (delay);
    const float fraction = delay - static_cast<float> (whole);

    const auto out = runStereo (processor, TestHelpers::makeImpulse (2, 512));

    // Mid passes at once; the side (0.5) arrives split over two samples.
    EXPECT_NEAR (out.getSample (0, 0), 0.5f, 1.0e-6f);
    // These values fit a unit sample on the left only: mid and side are both 0.5, so both channels
    // get 0.5 at once, and the delayed side adds to the left and subtracts from the right.
    EXPECT_NEAR (out.getSample (1, 0), 0.5f, 1.0e-6f);
    // With fraction about 0.19, sample 78 carries about 0.405 of the side and sample 79 about
    // 0.095.
    EXPECT_NEAR (out.getSample (0, whole), 0.5f * (1.0f - fraction), 1.0e-6f);
    EXPECT_NEAR (out.getSample (1, whole), -0.5f * (1.0f - fraction), 1.0e-6f);
    EXPECT_NEAR (out.getSample (0, whole + 1), 0.5f * fraction, 1.0e-6f);
    // At whole + 2 both interpolation taps have passed, so the right channel is back to 0.
    EXPECT_NEAR (out.getSample (1, whole + 2), 0.0f, 1.0e-6f);
}

// Both channels get the same signal, so the input side is zero; processMono must equal 0.5 × (L +
// R) of processStereo within 1e-5.
TEST (DepthProcessor, MonoFormIsTheMidOfTheStereoFormFedTheSameSignal)
{
    const auto controls = busy();
    DepthProcessor stereo, mono;
    for (auto* p : { &stereo, &mono })
    {
        p->prepare (kRate);
        p->setBlockValues (controls);
    }

    const auto source = TestHelpers::makeNoise (1, 9600);
    juce::AudioBuffer<float> pair (2, 9600);
    pair.copyFrom (0, 0, source, 0, 0, 9600);
    pair.copyFrom (1, 0, source, 0, 0, 9600);
    const auto stereoOut = runStereo (stereo, pair);

    auto monoOut = source;
    mono.processMono (monoOut.getWritePointer (0), 9600);

    float difference = 0.0f;
    for (int i = 0; i < 9600; ++i)
        difference = std::max (difference, std::abs (monoOut.getSample (0, i) -
                                                     0.5f * (stereoOut.getSample (0, i) + stereoOut.getSample (1, i))));
    EXPECT_LT (difference, 1.0e-5f);
    // The busy settings must change the signal by more than 0.05 somewhere, so the equality above
    // cannot come from both forms passing the input through.
    EXPECT_GT (TestHelpers::maxAbsDifference (monoOut, source), 0.05f) << "the mono form does process";
}

TEST (DepthProcessor, OutputStaysFiniteAtEveryExtreme)
{
    // The fixed seed makes the 64 rounds repeatable.
    juce::Random random (11);
    for (int round = 0; round < 64; ++round)
    {
        DepthControls c;
        // Each control lands on 0 with probability 1/4, on 100 with 1/4, and anywhere in 0..100
        // otherwise, so both ends of every range are hit often.
        for (float* value : { &c.depth, &c.room, &c.size, &c.dampen, &c.early, &c.late, &c.absorp, &c.air, &c.glue,
                              &c.tone, &c.scene })
            *value = random.nextBool() ? (random.nextBool() ? 0.0f : 100.0f) : random.nextFloat() * 100.0f;
        // The section switches get fractional values in 0..1, not only 0 or 1.
        for (float* value : { &c.depthEnable, &c.spaceEnable, &c.characterEnable })
            *value = random.nextFloat();

        DepthProcessor processor;
        // Alternates a low and a high rate so rate-scaled delays and coefficients are exercised at
        // both.
        processor.prepare (round % 2 == 0 ? 44100.0 : 192000.0);
        processor.setBlockValues (c);

        auto buffer = TestHelpers::makeNoise (2, 2048, round);
        // A gain of 8 drives the noise well past unit level; the output must still be finite and
        // below 100 in magnitude.
        buffer.applyGain (8.0f);
        processor.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), 2048);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 2048; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i))) << round;
        EXPECT_LT (buffer.getMagnitude (0, 2048), 100.0f) << round;
    }
}

TEST (DepthProcessor, BlockLengthNeverChangesTheOutput)
{
    const auto controls = busy();
    const auto input = TestHelpers::makeNoise (2, 6000);
    // Renders the same input in blocks of blockSize, with std::min cutting the last block short:
    // 6000 samples in blocks of 7 give 857 full blocks and a final block of 1.
    const auto render = [&] (int blockSize, bool stereo)
    {
        DepthProcessor processor;
        processor.prepare (44100.0);
        processor.setBlockValues (controls);
        auto buffer = input;
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, buffer.getNumSamples() - start);
            if (stereo)
                processor.processStereo (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), n);
            else
                processor.processMono (buffer.getWritePointer (0, start), n);
        }
        return buffer;
    };

    for (bool stereo : { true, false })
    {
        // The reference uses one-sample calls. Every other block size must match it exactly, not
        // within a tolerance, so no result may depend on where a block starts.
        const auto reference = render (1, stereo);
        // 64 and 65 sit on either side of a power of two, and 6000 is the whole input in one call.
        for (int blockSize : { 7, 64, 65, 512, 6000 })
            EXPECT_EQ (TestHelpers::maxAbsDifference (render (blockSize, stereo), reference), 0.0f)
                << (stereo ? "stereo " : "mono ") << blockSize;
    }
}

TEST (DepthProcessor, NonFiniteInputIsSilencedAndTheNextBlockStartsAfresh)
{
    for (const bool stereo : { true, false })
    {
        for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (juce::String (stereo ? "stereo, " : "mono, ") + juce::String (bad));
            const int channels = stereo ? 2 : 1;
            const auto run = [stereo] (DepthProcessor& processor, juce::AudioBuffer<float>& buffer)
            {
                if (stereo)
                    processor.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1),
                                             buffer.getNumSamples());
                else
                    processor.processMono (buffer.getWritePointer (0), buffer.getNumSamples());
            };

            // hit and untouched get the same warm-up, so they hold the same state before the
            // spoiled block; fresh never sees the warm-up.
            DepthProcessor hit, untouched, fresh;
            for (auto* p : { &hit, &untouched, &fresh })
            {
                p->prepare (kRate);
                p->setBlockValues (busy());
            }
            for (auto* p : { &hit, &untouched })
            {
                auto warmUp = TestHelpers::makeNoise (channels, 4800, 1);
                run (*p, warmUp);
            }

            // The spoiled block: what came before the bad sample stands, the
            // rest is silence rather than NaN.
            constexpr int kBad = 100;
            auto spoiled = TestHelpers::makeNoise (channels, 512, 2);
            auto clean = spoiled;
            // Only channel 0 gets the bad value, yet the check covers every channel: from sample
            // 100 on, all must be exactly 0.
            spoiled.setSample (0, kBad, bad);
            run (hit, spoiled);
            run (untouched, clean);
            for (int channel = 0; channel < channels; ++channel)
                for (int i = 0; i < 512; ++i)
                    ASSERT_EQ (spoiled.getSample (channel, i), i < kBad ? clean.getSample (channel, i) : 0.0f)
                        << channel << ", " << i;

            // Then it carries on from empty delay lines and filters.
            auto next = TestHelpers::makeNoise (channels, 4800, 3);
            // fresh has processed nothing since setBlockValues, so matching it to the sample shows
            // that the bad value cleared every delay line and filter of hit.
            auto expected = next;
            run (hit, next);
            run (fresh, expected);
            EXPECT_TRUE (TestHelpers::allFinite (next));
            EXPECT_EQ (TestHelpers::maxAbsDifference (next, expected), 0.0f);
        }
    }
}

TEST (DepthProcessor, UnusableRatesAreIgnoredByPrepare)
{
    const double rates[] = { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 1.0e12 };
    const auto input = TestHelpers::makeNoise (2, 4096);

    DepthProcessor reference;
    reference.prepare (kRate);
    reference.setBlockValues (busy());
    const auto expected = runStereo (reference, input);

    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);

        // Never prepared: the input passes unchanged.
        DepthProcessor unprepared;
        // The busy() controls set after the bad prepare must change nothing.
        unprepared.prepare (rate);
        unprepared.setBlockValues (busy());
        const auto passed = runStereo (unprepared, input);
        // Both forms are checked for finiteness and exact equality, so not even rounding may touch
        // the signal.
        EXPECT_TRUE (TestHelpers::allFinite (passed));
        EXPECT_EQ (TestHelpers::maxAbsDifference (passed, input), 0.0f);
        auto mono = TestHelpers::makeNoise (1, 512);
        const auto monoInput = mono;
        unprepared.processMono (mono.getWritePointer (0), 512);
        EXPECT_TRUE (TestHelpers::allFinite (mono));
        EXPECT_EQ (TestHelpers::maxAbsDifference (mono, monoInput), 0.0f);

        // Prepared: the earlier rate stays.
        DepthProcessor prepared;
        prepared.prepare (kRate);
        // A bad rate after a good one must leave the 48 kHz state in place, so the output equals
        // the reference bit for bit.
        prepared.prepare (rate);
        prepared.setBlockValues (busy());
        const auto output = runStereo (prepared, input);
        EXPECT_TRUE (TestHelpers::allFinite (output));
        EXPECT_EQ (TestHelpers::maxAbsDifference (output, expected), 0.0f);
    }
}

TEST (DepthProcessor, SideDelayInBlocksMatchesTheSampleBySampleDefinition)
{
    // Only the side delay acts: every section parameter 0 but size.
    auto controls = neutral();
    controls.size = 100;

    for (const double rate : { 1000.0, 8000.0, 48000.0, 192000.0 })
    {
        for (const int blockSize : { 1, 5, 64, 300 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockSize));
            DepthProcessor processor;
            processor.prepare (rate);
            processor.setBlockValues (controls);

            const float delay = processor.getSideDelaySamples();
            ASSERT_GT (delay, 0.5f);
            const auto whole = static_cast<int> (delay);
            const float fraction = delay - static_cast<float> (whole);
            // The reference line holds 8 ms plus 5 samples, enough for whole + 1 at these
            // settings; at 1000 Hz that is 13 samples.
            const int length = static_cast<int> (0.008 * rate) + 5;

            auto buffer = TestHelpers::makeNoise (2, 3000, 9);
            const auto input = buffer;
            // 300 divides 3000 evenly, while 64 leaves a final block of 56, since 3000 = 46 × 64 +
            // 56.
            for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
            {
                const int n = std::min (blockSize, buffer.getNumSamples() - start);
                processor.processStereo (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), n);
            }

            // Each side sample is written before it is read, so ago(0) is the current sample and
            // ago(k) the one k samples earlier. The delayed side blends ago(whole) and ago(whole +
            // 1) linearly.
            std::vector<float> line (static_cast<size_t> (length), 0.0f);
            int write = 0;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float l = input.getSample (0, i), r = input.getSample (1, i);
                line[static_cast<size_t> (write)] = (l - r) * 0.5f;
                write = (write + 1) % length;
                const auto ago = [&] (int k) { return line[static_cast<size_t> ((write - 1 - k + length) % length)]; };
                const float delayed = (1.0f - fraction) * ago (whole) + fraction * ago (whole + 1);
                const float mid = (l + r) * 0.5f;
                // Mid passes undelayed; the left gets mid plus the delayed side and the right gets
                // mid minus it.
                ASSERT_NEAR (buffer.getSample (0, i), mid + delayed, 1.0e-6f) << i;
                ASSERT_NEAR (buffer.getSample (1, i), mid - delayed, 1.0e-6f) << i;
            }
        }
    }
}
