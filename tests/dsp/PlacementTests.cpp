/*
 * Tests stereo width, equal-power pan and its glide, group trim and mute, and the interaction
 * filter that each group gets from the groups around it. The `StereoPlacement` functions are
 * called directly on small buffers whose expected samples can be worked out by hand. Tests on the
 * whole `VeltraneProcessor` run under `GroupFixture`: they write group settings and slot fields
 * into the shared surface with `store`, prepare an instance, and read published values back with
 * `load`. Several tests finish by setting slot 10 inactive again, which undoes the other instance
 * they marked active.
 */
#include "dsp/GainStage.h"
#include "dsp/StereoPlacement.h"
#include "group/GroupTestSupport.h"

using namespace DepthGroup;
using namespace TestHelpers;

namespace
{
// Fills both channels with constant values, so any sample shows the steady-state gains. The tests
// read the last sample to skip any start-up glide.
juce::AudioBuffer<float> stereoSignal (float left, float right, int numSamples = 256)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        buffer.setSample (0, i, left);
        buffer.setSample (1, i, right);
    }
    return buffer;
}
} // namespace

TEST (Placement, WidthScalesTheSideSignal)
{
    struct Case
    {
        float width;
        float left, right; // output for input (1, 0.5)
    };
    // With input (1, 0.5) the mid is 0.75 and the side is 0.25, and the side is scaled by width /
    // 50. For example, 51 gives 0.25 × 1.02 around 0.75; 0 gives mono (0.75, 0.75); 100 gives 1.25
    // and 0.25. Widths within 0.1 of 50 count as exactly 50.
    const Case cases[] = {
        { 50.0f, 1.0f, 0.5f },  { 50.1f, 1.0f, 0.5f },
        { 49.9f, 1.0f, 0.5f },  { 51.0f, 0.75f + 0.25f * 1.02f, 0.75f - 0.25f * 1.02f },
        { 0.0f, 0.75f, 0.75f }, { 100.0f, 1.25f, 0.25f },
    };
    for (const auto& c : cases)
    {
        auto buffer = stereoSignal (1.0f, 0.5f, 4);
        DepthDSP::StereoPlacement::applyWidth (buffer.getWritePointer (0), buffer.getWritePointer (1), 4, c.width);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 3), c.left) << c.width;
        EXPECT_FLOAT_EQ (buffer.getSample (1, 3), c.right) << c.width;
    }
}

TEST (Placement, WidthWithinATenthOfFiftyLeavesTheImageAtEveryBlockSize)
{
    struct Case
    {
        float width;
        bool changesImage;
    };
    // Widths 49.95 and 50.05 lie inside the dead band around 50, so they must leave the image
    // untouched. Widths 49.8 and 50.2 lie outside it and must change it.
    const Case cases[] = { { 49.9f, false },  { 50.1f, false }, { 49.95f, false },
                           { 50.05f, false }, { 49.8f, true },  { 50.2f, true } };

    // Each render uses a new processor with the same default noise. Outputs can therefore be
    // compared bit for bit: any difference comes from the width alone.
    const auto renderAtWidth = [] (float width, int blockSize)
    {
        VeltraneProcessor processor;
        setPlain (processor, "width", width);
        prepare (processor, 48000.0, blockSize);
        auto buffer = makeNoise (2, 9600);
        processInBlocks (processor, buffer, blockSize);
        return buffer;
    };

    // The block sizes include one sample and sizes that are not powers of two, so the dead band
    // cannot rely on how blocks are split.
    for (const int blockSize : { 1, 64, 384, 480, 512, 1000 })
    {
        // The reference is rendered again at each block size, since output may depend on block
        // size for reasons that have nothing to do with width.
        const auto unchanged = renderAtWidth (50.0f, blockSize);
        for (const auto& c : cases)
        {
            const float difference = maxAbsDifference (renderAtWidth (c.width, blockSize), unchanged);
            if (c.changesImage)
                EXPECT_GT (difference, 1.0e-4f) << "width " << c.width << ", blocks of " << blockSize;
            else
                EXPECT_EQ (difference, 0.0f) << "width " << c.width << ", blocks of " << blockSize;
        }
    }
}

TEST (Placement, PanIsEqualPowerAndGlides)
{
    struct Case
    {
        float pan, left, right;
    };
    // Equal power means left = √2 cos θ and right = √2 sin θ, with θ = π/4 at the centre. The
    // centre therefore gives unity on both sides, and each hard side gives √2 on one side and 0 on
    // the other. Preparing at the target pan means the 256 samples start with no glide.
    for (const auto c :
         { Case { 50.0f, 1.0f, 1.0f }, Case { 0.0f, std::sqrt (2.0f), 0.0f }, Case { 100.0f, 0.0f, std::sqrt (2.0f) } })
    {
        DepthDSP::StereoPlacement placement;
        placement.prepare (48000.0, c.pan);
        auto buffer = stereoSignal (1.0f, 1.0f);
        placement.applyPan (buffer.getWritePointer (0), buffer.getWritePointer (1), 256, c.pan);
        EXPECT_NEAR (buffer.getSample (0, 255), c.left, 1.0e-6f) << c.pan;
        EXPECT_NEAR (buffer.getSample (1, 255), c.right, 1.0e-6f) << c.pan;
    }

    // From the centre to hard left: a 5 ms one-pole on the angle.
    DepthDSP::StereoPlacement placement;
    // The placement is prepared at the centre and then asked for hard left. Over 240 samples (5 ms
    // at 48 kHz, one time constant) the angle covers all but e⁻¹ of the way. It lands near π/4 ·
    // 0.368 ≈ 0.289 rad, which gives right ≈ √2 sin 0.289 ≈ 0.40 and left ≈ 1.36.
    placement.prepare (48000.0, 50.0f);
    auto buffer = stereoSignal (1.0f, 1.0f, 240);
    placement.applyPan (buffer.getWritePointer (0), buffer.getWritePointer (1), 240, 0.0f);
    const float expectedAngle = juce::MathConstants<float>::pi / 4.0f * std::exp (-1.0f);
    EXPECT_NEAR (placement.getPanAngle(), expectedAngle, 1.0e-3f);
    EXPECT_NEAR (buffer.getSample (1, 239), std::sqrt (2.0f) * std::sin (expectedAngle), 2.0e-3f);
    EXPECT_GT (buffer.getSample (0, 239), 1.0f) << "the left side rises as the right fades";
}

TEST (Placement, UnusableRatesKeepThePanGlide)
{
    const double rates[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity() };
    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        DepthDSP::StereoPlacement placement;
        placement.prepare (48000.0, 50.0f);
        // The second `prepare` passes a rate of zero, a negative rate, NaN or infinity. The glide
        // must still match the 5 ms at 48 kHz set by the first call, so an unusable rate keeps the
        // earlier coefficient.
        placement.prepare (rate, 50.0f);

        // Still the 5 ms glide at 48 kHz, from the centre to hard left.
        auto buffer = stereoSignal (1.0f, 1.0f, 240);
        placement.applyPan (buffer.getWritePointer (0), buffer.getWritePointer (1), 240, 0.0f);
        EXPECT_NEAR (placement.getPanAngle(), juce::MathConstants<float>::pi / 4.0f * std::exp (-1.0f), 1.0e-3f);
        EXPECT_TRUE (allFinite (buffer));
    }
}

TEST_F (GroupFixture, MonoBuffersGetTrimAndMuteButNoPlacement)
{
    VeltraneProcessor processor;
    setPlain (processor, { { "pan", 0.0f }, { "width", 0.0f }, { "group", 2.0f } });
    // This prepares one input and one output channel. The output must equal the input times the −6
    // dB trim (about 0.501), which shows that pan, width and interaction leave a mono buffer
    // alone.
    prepare (processor, 48000.0, 256, 1, 1);
    store (surface().settings[1].trimDb, -6.0f);
    store (surface().settings[1].interactionAmount, 100.0f);

    auto block = makeNoise (1, 256);
    const auto input = block;
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (block.getSample (0, i), input.getSample (0, i) * DepthDSP::decibelsToGain (-6.0f), 1.0e-6f);

    // Mute is read afresh at each block: the very next `processBlock` must return a cleared
    // buffer.
    store (surface().settings[1].mute, 1u);
    processor.processBlock (block, midi);
    EXPECT_TRUE (block.hasBeenCleared());
    EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);
}

TEST_F (GroupFixture, MuteSilencesTheNextBlockAndThePublishedPeak)
{
    // The first and the last group as well as one between.
    for (const int group : { 1, 7, kNumGroups })
    {
        SCOPED_TRACE (group);
        VeltraneProcessor processor;
        setPlain (processor, "group", static_cast<float> (group));
        prepare (processor, 48000.0, 256);
        auto& slot = surface().slots[processor.getGroupMembership().getSlotIndex()];

        juce::MidiBuffer midi;
        auto block = makeNoise (2, 256);
        processor.processBlock (block, midi);
        // The published peak must equal the output's magnitude across both channels. After mute it
        // must drop to exactly zero in the same block.
        EXPECT_NEAR (load (slot.outputPeak), block.getMagnitude (0, 256), 1.0e-6f);
        EXPECT_GT (load (slot.outputPeak), 0.1f);

        store (surface().settings[group - 1].mute, 1u);
        block = makeNoise (2, 256);
        processor.processBlock (block, midi);
        EXPECT_TRUE (block.hasBeenCleared());
        EXPECT_EQ (load (slot.outputPeak), 0.0f);
    }
}

TEST_F (GroupFixture, InteractionFilterBlendsTowardTheLowPass)
{
    // Amount 50, one other active group at the same place: weight 0.985,
    // no z offset, so the output is 0.8 x + 0.2 s with c = 0.225.
    store (surface().settings[0].interactionAmount, 50.0f);
    store (surface().slots[10].active, 1u);
    store (surface().slots[10].groupNumber, 2);

    VeltraneProcessor processor;
    setPlain (processor, "group", 1.0f);
    prepare (processor, 48000.0, 64);

    const auto interaction = processor.getGroupMembership().interactionFor (1);
    ASSERT_TRUE (interaction.active);
    // At amount 50 the coefficient is 0.35 × 0.5 + 0.05 = 0.225. The pull is zero, so both shelf
    // gains stay at unity.
    const auto filter = DepthDSP::InteractionValues::forPull (interaction.amount, interaction.pull);
    EXPECT_FLOAT_EQ (filter.coefficient, 0.225f);
    EXPECT_FLOAT_EQ (filter.lowGain, 1.0f);
    EXPECT_FLOAT_EQ (filter.highGain, 1.0f);

    auto block = makeImpulse (2, 64);
    block.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    // Impulse through the one-pole: s[n] = c (1 - c)^n.
    for (int n : { 0, 1, 5 })
    {
        // Worked example: at n = 0 the output is 0.8 + 0.2 × 0.225 = 0.845. At n = 1 it is 0.2 ×
        // 0.225 × 0.775 ≈ 0.0349, since x is zero after the impulse.
        const float s = 0.225f * std::pow (0.775f, static_cast<float> (n));
        const float x = n == 0 ? 1.0f : 0.0f;
        EXPECT_NEAR (block.getSample (0, n), 0.8f * x + 0.2f * s, 1.0e-5f) << n;
    }

    // Hostile settings never make the output non-finite.
    store (surface().settings[0].interactionAmount, 1.0e30f);
    store (surface().settings[0].positionZ, std::nanf (""));
    // These values reach the same processor as before, so the trim, position and amount paths must
    // each reject non-finite or huge values.
    store (surface().settings[0].trimDb, INFINITY);
    auto noise = makeNoise (2, 64);
    processor.processBlock (noise, midi);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (std::isfinite (noise.getSample (0, i)) && std::isfinite (noise.getSample (1, i)));
}

TEST_F (GroupFixture, InteractionPullFollowsWhereTheOtherGroupsSit)
{
    // Group 1 sits at the initial place (0.5, 0, 0), group 2 straight above
    // or below it; the pull is the mean z offset times the amount.
    struct Case
    {
        const char* name;
        float amount, otherZ;
        bool otherHasAnInstance, active;
        float pull;
    };
    // The pull is the mean z offset times amount / 100, so 0.2 at amount 50 gives 0.1. An offset
    // of 0.7 is too far to count. An amount of 0.5 is the threshold and stays inactive; 0.51 is
    // active with pull 0.2 × 0.0051.
    const Case cases[] = {
        { "above", 50.0f, 0.2f, true, true, 0.1f },
        { "below", 50.0f, -0.2f, true, true, -0.1f },
        { "full amount", 100.0f, 0.2f, true, true, 0.2f },
        { "too far away to count", 50.0f, 0.7f, true, false, 0.0f },
        { "no instance in the other group", 50.0f, 0.2f, false, false, 0.0f },
        { "amount at the threshold", 0.5f, 0.2f, true, false, 0.0f },
        { "amount just above the threshold", 0.51f, 0.2f, true, true, 0.2f * 0.0051f },
    };

    // One processor serves every case. `interactionFor` must read the surface anew on each call,
    // not keep a value from `prepare`.
    VeltraneProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        store (surface().settings[0].interactionAmount, c.amount);
        store (surface().settings[1].positionZ, c.otherZ);
        store (surface().slots[10].groupNumber, 2);
        store (surface().slots[10].active, c.otherHasAnInstance ? 1u : 0u);

        const auto interaction = processor.getGroupMembership().interactionFor (1);
        ASSERT_EQ (interaction.active, c.active);
        if (! c.active)
            continue;

        EXPECT_FLOAT_EQ (interaction.amount, c.amount / 100.0f);
        EXPECT_NEAR (interaction.pull, c.pull, 1.0e-6f);

        // A positive pull raises the highs by 6 v dB and lowers the lows by 3 v dB.
        const auto filter = DepthDSP::InteractionValues::forPull (interaction.amount, interaction.pull);
        // Worked example: a pull of 0.1 gives highGain 10^0.03 ≈ 1.072 and lowGain 10^−0.015 ≈
        // 0.966. At amount 100 the coefficient is 0.4.
        EXPECT_NEAR (filter.highGain, std::pow (10.0f, 6.0f * c.pull / 20.0f), 1.0e-5f);
        EXPECT_NEAR (filter.lowGain, std::pow (10.0f, -3.0f * c.pull / 20.0f), 1.0e-5f);
        EXPECT_FLOAT_EQ (filter.coefficient, 0.35f * c.amount / 100.0f + 0.05f);
    }
    store (surface().slots[10].active, 0u);
}

TEST_F (GroupFixture, GroupTrimIsLimitedToTheSurfacesRange)
{
    // The same noise through fresh instances in group 2: only the trim differs,
    // so each output is the untrimmed one times the limited trim's gain.
    const auto runOnce = [this] (float trimDb)
    {
        store (surface().settings[1].trimDb, trimDb);
        VeltraneProcessor processor;
        setPlain (processor, { { "group", 2.0f }, { "depth", 60.0f }, { "late", 80.0f } });
        prepare (processor, 48000.0, 256);
        auto block = makeNoise (2, 256);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        return block;
    };
    const auto untrimmed = runOnce (0.0f);
    ASSERT_GT (untrimmed.getMagnitude (0, 256), 0.1f);

    struct Case
    {
        float trimDb, limitedDb;
    };
    // Within 0.05 dB of 0 the trim is left out.
    for (const auto c :
         { Case { 200.0f, 24.0f }, Case { 1000.0f, 24.0f }, Case { 24.0f, 24.0f }, Case { -6.0f, -6.0f },
           Case { -1000.0f, -100.0f }, Case { 0.05f, 0.0f }, Case { -0.05f, 0.0f }, Case { 0.1f, 0.1f } })
    {
        const auto block = runOnce (c.trimDb);
        // The trim is clamped to −100 to +24 dB. +24 dB is a gain of about 15.85, and −100 dB is
        // 1e−5, which sits well inside the 1e−5 tolerance.
        const float gain = DepthDSP::decibelsToGain (c.limitedDb);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 256; ++i)
            {
                const float sample = block.getSample (channel, i);
                ASSERT_TRUE (std::isfinite (sample)) << c.trimDb;
                ASSERT_NEAR (sample, untrimmed.getSample (channel, i) * gain, 1.0e-5f) << c.trimDb;
            }
    }
}

TEST_F (GroupFixture, HostileGroupFileBytesKeepTheOutputFinite)
{
    // Words no writer should store, in every field an instance reads or
    // writes: non-finite, huge and denormal floats, out-of-range integers.
    const std::uint32_t hostile[] = { 0u,          1u,          2u,          24u,         25u,         0xffffffffu,
                                      0x80000000u, 0x7f800000u, 0xff800000u, 0x7fc00000u, 0x7f7fffffu, 0xff7fffffu,
                                      0x00000001u, 0x42c80000u, 0xc2c80000u, 0x43480000u, 0x447a0000u, 0x3f000000u };
    juce::Random random (7);
    auto& file = surface();
    // One word in four is fully random; the others are picked from the fixed list. Word indices
    // start at 2 so the first two words are never overwritten.
    const auto scramble = [&]
    {
        auto* words = reinterpret_cast<std::uint32_t*> (&file);
        for (std::size_t i = 2; i < kGroupFileSize / 4; ++i) // the header keeps version 3
            store (words[i], random.nextInt (4) == 0
                                 ? static_cast<std::uint32_t> (random.nextInt())
                                 : hostile[random.nextInt (static_cast<int> (std::size (hostile)))]);
    };

    float largest = 0.0f;
    for (int round = 0; round < 24; ++round)
    {
        scramble();
        auto processor = std::make_unique<VeltraneProcessor>();
        // Rounds 0 to 23 join groups 1 to 24, so each round reads a different group's settings.
        setPlain (*processor, "group", static_cast<float> (1 + round));
        prepare (*processor, 48000.0, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 6; ++block)
        {
            // Blocks 1, 3 and 5 get freshly scrambled bytes while the instance is running. Every
            // read must therefore cope with values changing between blocks, not only at `prepare`.
            if (block % 2 == 1)
                scramble(); // the bytes change under a running instance
            auto buffer = makeNoise (2, 256, round * 16 + block);
            processor->processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i))) << "round " << round;
            largest = juce::jmax (largest, buffer.getMagnitude (0, 256));
        }
        processor.reset(); // releases whatever the slot holds by now
    }
    // Input peaks of 0.5, at most +24 dB of group trim (x15.8) and every
    // linked parameter anywhere in its range.
    EXPECT_LT (largest, 50.0f);
}

TEST (Placement, NonFiniteInputOrPositionSpoilsOnlyItsOwnBlock)
{
    // The interaction values are set by hand, bypassing `forPull`, so the filter runs with known
    // gains whatever the surface holds.
    DepthDSP::InteractionValues interaction;
    interaction.active = true;
    interaction.amount = 0.5f;
    interaction.lowGain = 0.9f;
    interaction.highGain = 1.2f;
    interaction.coefficient = 0.225f;

    for (const float bad : { std::nanf (""), INFINITY, -INFINITY })
    {
        SCOPED_TRACE (bad);
        DepthDSP::StereoPlacement hit, fresh;
        hit.prepare (48000.0, 30.0f);
        fresh.prepare (48000.0, 30.0f);

        // A bad sample through the interaction filter, a bad pan position.
        auto spoiled = makeNoise (2, 256, 4);
        spoiled.setSample (1, 17, bad);
        hit.applyInteraction (spoiled.getWritePointer (0), spoiled.getWritePointer (1), 256, interaction);
        hit.applyPan (spoiled.getWritePointer (0), spoiled.getWritePointer (1), 256, bad);
        // `hit` and `fresh` were prepared alike, so a non-finite pan target must leave the angle
        // exactly where preparation put it.
        EXPECT_EQ (hit.getPanAngle(), fresh.getPanAngle()) << "the angle holds where it was";

        // The next blocks match a placement that never saw either.
        for (int block = 0; block < 4; ++block)
        {
            auto next = makeNoise (2, 256, 5 + block);
            auto expected = next;
            // Both placements go through the same interaction and glide toward hard left. Any
            // filter or angle state kept from the bad block would show up as a non-zero
            // difference.
            for (auto [placement, buffer] : { std::pair { &hit, &next }, std::pair { &fresh, &expected } })
            {
                placement->applyInteraction (buffer->getWritePointer (0), buffer->getWritePointer (1), 256,
                                             interaction);
                placement->applyPan (buffer->getWritePointer (0), buffer->getWritePointer (1), 256, 0.0f);
            }
            ASSERT_TRUE (allFinite (next)) << block;
            ASSERT_EQ (maxAbsDifference (next, expected), 0.0f) << block;
        }
    }
}

TEST_F (GroupFixture, NonFiniteInputDoesNotLatchInTheGroupStages)
{
    store (surface().settings[0].interactionAmount, 70.0f);
    store (surface().settings[0].trimDb, -3.0f);
    store (surface().settings[1].positionZ, 0.3f);
    store (surface().slots[10].active, 1u);
    store (surface().slots[10].groupNumber, 2);

    VeltraneProcessor processor;
    setPlain (processor, { { "group", 1.0f }, { "depth", 60.0f }, { "mix", 50.0f }, { "pan", 20.0f } });
    prepare (processor, 48000.0, 256);
    ASSERT_TRUE (processor.getGroupMembership().interactionFor (1).active);

    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        auto buffer = makeNoise (2, 256, block);
        // A NaN enters the right channel once, in block 2. Blocks 2 and 3 go unchecked; from block
        // 4 to block 39 every sample must be finite, so neither the reverb nor the group stages
        // may keep the NaN in their state.
        if (block == 2)
            buffer.setSample (1, 40, std::nanf (""));
        processor.processBlock (buffer, midi);
        if (block >= 4)
        {
            ASSERT_TRUE (allFinite (buffer)) << "block " << block;
        }
    }
    store (surface().slots[10].active, 0u);
}
