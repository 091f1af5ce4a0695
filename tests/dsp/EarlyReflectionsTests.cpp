/*
 * Checks EarlyReflections, a multi-tap delay whose taps come from kTaps. Each tap reads the input
 * history at its timeMs stretched by the depth amount, interpolating linearly between two
 * neighbouring samples, and adds to the left output scaled by gainLeft and its level. Read off the
 * cases, the stretch is 0.5 at amount 0, 1.75 at 0.5 and 3 at 1, and the extra level is 0, −4 and
 * −8 dB. prepare fixes the rate, setBlockValues holds the amount to 0..1, process runs per sample
 * or per block, and reset clears the history.
 */
#include "dsp/EarlyReflections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using DepthDSP::EarlyReflections;

namespace
{
struct Output
{
    std::vector<float> left, right;
};

// Feeds a unit sample on the left and silence on the right, one sample per call.
Output impulseResponse (double rate, float depthAmount, int length)
{
    EarlyReflections reflections;
    reflections.prepare (rate);
    reflections.setBlockValues (depthAmount);

    Output out { std::vector<float> (static_cast<size_t> (length)), std::vector<float> (static_cast<size_t> (length)) };
    for (int i = 0; i < length; ++i)
        reflections.process (i == 0 ? 1.0f : 0.0f, 0.0f, out.left[static_cast<size_t> (i)],
                             out.right[static_cast<size_t> (i)]);
    return out;
}

// The expected left amplitude of a tap: gainLeft times the tap level plus extraDb, converted from
// dB to linear, so −8 dB extra scales it by about 0.398.
float weight (int tap, float extraDb)
{
    const auto& t = EarlyReflections::kTaps[static_cast<size_t> (tap)];
    return t.gainLeft * std::pow (10.0f, (t.levelDb + extraDb) / 20.0f);
}
} // namespace

TEST (EarlyReflections, ImpulseGivesFourLeftEchoesAtTheStretchedDelays)
{
    struct Case
    {
        float depthAmount;
        int positions[4];
        float extraDb;
    };
    // Tap 1 lands at 8.5 ms × 0.5 × 48 = 204 samples at amount 0 and at 8.5 × 3 × 48 = 1224 at
    // amount 1; every tap moves by the same factor of 6.
    const Case cases[] = {
        { 0.0f, { 204, 432, 768, 1248 }, 0.0f },
        { 1.0f, { 1224, 2592, 4608, 7488 }, -8.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depthAmount);
        const auto out = impulseResponse (48000.0, c.depthAmount, 9600);

        float totalLeft = 0.0f;
        for (float s : out.left)
            totalLeft += std::abs (s);

        float expectedTotal = 0.0f;
        for (int tap = 0; tap < 4; ++tap)
        {
            // Single-precision delays land a hair to either side of the whole
            // sample, so the echo may be split between two neighbours.
            const auto p = static_cast<size_t> (c.positions[tap]);
            const float around = out.left[p - 1] + out.left[p] + out.left[p + 1];
            EXPECT_NEAR (around, weight (tap, c.extraDb), 1.0e-5f) << "tap " << tap + 1;
            // The centre sample must hold over 99 % of the echo, so the echo sits on the stated
            // sample and not beside it.
            EXPECT_GT (out.left[p], 0.99f * weight (tap, c.extraDb)) << "tap " << tap + 1;
            expectedTotal += weight (tap, c.extraDb);
        }

        // Summing absolute values over the whole left output and matching the four weights rules
        // out any further echo.
        EXPECT_NEAR (totalLeft, expectedTotal, 1.0e-5f) << "nothing outside the four echoes";
        for (float s : out.right)
            ASSERT_EQ (s, 0.0f);
    }
}

TEST (EarlyReflections, FractionalDelaySplitsAnImpulseOverTwoSamples)
{
    const auto out = impulseResponse (44100.0, 0.5f, 800);

    // 8.5 × 1.75 × 0.001 × 44100 ≈ 655.99, so whole is 655 and fraction about 0.99.
    const float delay = 8.5f * 1.75f * 0.001f * 44100.0f; // tap 1 at depth amount 0.5
    const auto whole = static_cast<size_t> (delay);
    const float fraction = delay - static_cast<float> (whole);
    ASSERT_GT (fraction, 0.1f);

    const float tapWeight = weight (0, -4.0f);
    EXPECT_NEAR (out.left[whole], (1.0f - fraction) * tapWeight, 1.0e-6f);
    EXPECT_NEAR (out.left[whole + 1], fraction * tapWeight, 1.0e-6f);
    // The samples outside the pair must be exactly 0, so the interpolation touches only two
    // samples.
    EXPECT_EQ (out.left[whole - 1], 0.0f);
    EXPECT_EQ (out.left[whole + 2], 0.0f);
}

TEST (EarlyReflections, SilenceReturnsOnceTheLongestTapHasPassed)
{
    EarlyReflections reflections;
    reflections.prepare (48000.0);
    reflections.setBlockValues (1.0f);

    float left = 0, right = 0;
    for (int i = 0; i < 4800; ++i)
        reflections.process (std::sin (0.1f * static_cast<float> (i)), std::cos (0.07f * static_cast<float> (i)), left,
                             right);

    const int longest = 7488 + 2; // 156 ms plus the interpolation neighbour
    for (int i = 0; i < longest; ++i)
        reflections.process (0.0f, 0.0f, left, right);
    // Once the longest tap and its neighbour have been flushed with zeros, every output must be
    // exactly 0, not just small.
    for (int i = 0; i < 4800; ++i)
    {
        reflections.process (0.0f, 0.0f, left, right);
        ASSERT_EQ (left, 0.0f);
        ASSERT_EQ (right, 0.0f);
    }
}

TEST (EarlyReflections, ResetEmptiesTheHistories)
{
    EarlyReflections reflections, fresh;
    for (auto* r : { &reflections, &fresh })
    {
        r->prepare (48000.0);
        r->setBlockValues (0.7f);
    }

    float left = 0, right = 0;
    for (int i = 0; i < 2000; ++i)
        reflections.process (std::sin (0.1f * static_cast<float> (i)), std::nanf (""), left, right);
    reflections.reset();

    for (int i = 0; i < 9600; ++i)
    {
        const float x = std::cos (0.03f * static_cast<float> (i));
        float expectedLeft = 0, expectedRight = 0;
        reflections.process (x, -x, left, right);
        fresh.process (x, -x, expectedLeft, expectedRight);
        ASSERT_EQ (left, expectedLeft) << i;
        ASSERT_EQ (right, expectedRight) << i;
    }
}

TEST (EarlyReflections, UnusableRatesAndAmountsNeverReadOutsideTheHistory)
{
    const double rates[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 1.0e12 };
    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);

        // Never prepared: silence out, whatever comes in.
        EarlyReflections unprepared;
        unprepared.prepare (rate);
        for (int i = 0; i < 64; ++i)
        {
            float left = 1, right = 1;
            // After a bad first prepare every call yields 0 on both sides, even with input 1.
            unprepared.process (1.0f, 1.0f, left, right);
            ASSERT_EQ (left, 0.0f);
            ASSERT_EQ (right, 0.0f);
        }

        // Prepared: the earlier rate stays.
        const auto reference = impulseResponse (48000.0, 0.3f, 2000);
        EarlyReflections prepared;
        prepared.prepare (48000.0);
        prepared.prepare (rate);
        prepared.setBlockValues (0.3f);
        for (int i = 0; i < 2000; ++i)
        {
            float left = 0, right = 0;
            prepared.process (i == 0 ? 1.0f : 0.0f, 0.0f, left, right);
            ASSERT_EQ (left, reference.left[static_cast<size_t> (i)]) << i;
        }
    }

    // Amounts outside 0..1 are held to that range, so every tap stays inside
    // the history.
    struct Case
    {
        float amount, heldAt;
    };
    // NaN is held at 0, like negative amounts.
    for (const auto c : { Case { 7.0f, 1.0f }, Case { -3.0f, 0.0f }, Case { std::nanf (""), 0.0f } })
    {
        EarlyReflections reflections;
        reflections.prepare (48000.0);
        reflections.setBlockValues (c.amount);
        EXPECT_EQ (reflections.getDepthAmount(), c.heldAt) << c.amount;
    }
}

TEST (EarlyReflections, VeryLowRatesMatchTheSampleBySampleDefinition)
{
    // With a history of a few dozen samples a run may not outgrow the free
    // part of the history; compare against the tap formula directly.
    for (const double rate : { 1000.0, 1500.0, 8000.0 })
    {
        SCOPED_TRACE (rate);
        EarlyReflections reflections;
        reflections.prepare (rate);
        reflections.setBlockValues (1.0f);

        // The reference history is 0.2 s plus one sample, 201 samples at 1000 Hz, so the single
        // 2000-sample call spans almost ten such histories.
        const int length = static_cast<int> (0.2 * rate) + 1;
        std::vector<float> history (static_cast<size_t> (length), 0.0f);
        int write = 0;
        // Amount 1 gives the stretch of 3 and the −8 dB used in the formula below.
        const float scale = 3.0f;

        std::vector<float> input (2000), output (2000), unused (2000);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = std::sin (0.37f * static_cast<float> (i)) + (i % 13 == 0 ? 1.0f : 0.0f);
        reflections.process (input.data(), input.data(), output.data(), unused.data(), 2000);

        for (size_t n = 0; n < input.size(); ++n)
        {
            // Written before reading, so ago(0) is the current input.
            history[static_cast<size_t> (write)] = input[n];
            write = (write + 1) % length;
            const auto ago = [&] (int k)
            {
                int index = write - 1 - k;
                if (index < 0)
                    index += length;
                return history[static_cast<size_t> (index)];
            };

            float expected = 0.0f;
            for (const auto& tap : EarlyReflections::kTaps)
            {
                // At 1000 Hz tap 1 sits 8.5 × 3 × 0.001 × 1000 = 25.5 samples back, split evenly
                // between ago(25) and ago(26).
                const float d = tap.timeMs * scale * 0.001f * static_cast<float> (rate);
                const int m = static_cast<int> (d);
                const float fr = d - static_cast<float> (m);
                const float gain = std::pow (10.0f, (tap.levelDb - 8.0f) / 20.0f);
                expected += ((1.0f - fr) * ago (m) + fr * ago (m + 1)) * tap.gainLeft * gain;
            }
            ASSERT_NEAR (output[n], expected, 1.0e-5f) << n;
        }
    }
}
