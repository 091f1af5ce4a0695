/*
 * Checks DiffuseField. Judged by the reference model it must match, the left input runs through
 * stages 0–3 and the right through stages 4–7. Each stage is a delay buffer that stores x + 0.5·y
 * and passes y − x on, followed by a one-pole low-pass per side. prepare sizes the stage buffers
 * from the rate, and setBlockValues sets the stage delays from a length factor and the low-pass
 * coefficient from its second argument; getters expose both. Tests cover the impulse response, the
 * sizing formulas, the difference between the chains, recovery from non-finite input, unusable
 * rates, and exact agreement of block processing with PlainDiffuseField.
 */
#include "dsp/DiffuseField.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <vector>

using DepthDSP::DiffuseField;

TEST (DiffuseField, ImpulsePassesAtOnceThenEchoesAfterTheShortestStage)
{
    DiffuseField field;
    field.prepare (44100.0);
    const float damping = 0.6f;
    field.setBlockValues (1.0f, damping);

    std::vector<float> left (400), right (400);
    for (size_t i = 0; i < left.size(); ++i)
        field.process (i == 0 ? 1.0f : 0.0f, 0.0f, left[i], right[i]);

    // Four sign flips bring the undelayed impulse out with its own sign.
    EXPECT_FLOAT_EQ (left[0], damping);

    // Until the first stage's echo arrives only the low-pass decays.
    for (size_t i = 1; i < 142; ++i)
        ASSERT_NEAR (left[i], left[i - 1] * (1.0f - damping), 1.0e-7f) << i;
    // With empty stages the low-pass turns the +1 into 0 + 0.6 × (1 − 0) = 0.6. Sample 142 is the
    // first to depart from pure decay by more than 1e-3.
    EXPECT_GT (std::abs (left[142] - left[141] * (1.0f - damping)), 1.0e-3f);

    // The right input is 0 throughout, so nothing from the left impulse may reach the right
    // output.
    for (float s : right)
        ASSERT_EQ (s, 0.0f);
}

TEST (DiffuseField, StageBuffersAndDelaysScaleWithRateAndLength)
{
    struct Case
    {
        double rate;
        float lengthFactor;
    };

    for (const auto c : { Case { 44100.0, 1.0f }, Case { 48000.0, 1.75f }, Case { 96000.0, 2.5f } })
    {
        SCOPED_TRACE (c.rate);
        DiffuseField field;
        field.prepare (c.rate);
        field.setBlockValues (c.lengthFactor, 0.5f);

        for (int stage = 0; stage < 8; ++stage)
        {
            const double nominal = DiffuseField::kStageLengths[static_cast<size_t> (stage)];
            // The buffer length depends only on the rate: three times the nominal, scaled from
            // 44100 Hz, plus 17. The delay scales with the length factor and is truncated.
            const auto length = static_cast<int> (nominal * 3.0 * c.rate / 44100.0) + 17;
            EXPECT_EQ (field.getStageBufferLength (stage), length);
            EXPECT_EQ (field.getStageDelay (stage), static_cast<int> (nominal * c.lengthFactor * c.rate / 44100.0));
            EXPECT_LT (field.getStageDelay (stage), length);
        }
    }

    // The example from the design notes: left stage 4 at 96 kHz, factor 2.5.
    DiffuseField field;
    field.prepare (96000.0);
    field.setBlockValues (2.5f, 0.5f);
    // At 96000 Hz the scale is about 2.177, so the delay is the nominal × 5.442 truncated and the
    // buffer is the nominal × 6.531 truncated plus 17. These fixed numbers do not go through the
    // formula above.
    EXPECT_EQ (field.getStageDelay (3), 4936);
    EXPECT_EQ (field.getStageBufferLength (3), 5940);
}

TEST (DiffuseField, TheTwoChainsDifferOnTheSameInput)
{
    DiffuseField field;
    field.prepare (48000.0);
    field.setBlockValues (1.3f, 0.7f);

    float difference = 0.0f;
    for (int i = 0; i < 4800; ++i)
    {
        float left = 0, right = 0;
        // Impulses enter both chains every 997 samples; the two outputs must then differ by more
        // than 0.05 at some sample.
        const float x = i % 997 == 0 ? 1.0f : 0.0f;
        field.process (x, x, left, right);
        difference = std::max (difference, std::abs (left - right));
    }
    EXPECT_GT (difference, 0.05f);
}

TEST (DiffuseField, NonFiniteInputSpoilsOnlyTheCallItArrivesIn)
{
    for (const float bad : { std::nanf (""), INFINITY, -INFINITY })
    {
        SCOPED_TRACE (bad);
        DiffuseField hit, fresh;
        for (auto* field : { &hit, &fresh })
        {
            field->prepare (48000.0);
            field->setBlockValues (2.0f, 0.6f);
        }

        std::vector<float> in (512), left (512), right (512);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = std::sin (0.05f * static_cast<float> (i));
        // The first call fills the stages with a sine; the second carries the bad value at sample
        // 300, and its output is not checked.
        hit.process (in.data(), in.data(), left.data(), right.data(), 512);
        in[300] = bad;
        hit.process (in.data(), in.data(), left.data(), right.data(), 512);

        // The next call starts from empty stages, like a fresh field.
        in[300] = 0.5f;
        // fresh never saw the first two calls, so 20 equal calls in a row show that the bad call
        // left nothing in the stages or the low-pass.
        std::vector<float> expectedLeft (512), expectedRight (512);
        for (int call = 0; call < 20; ++call)
        {
            hit.process (in.data(), in.data(), left.data(), right.data(), 512);
            fresh.process (in.data(), in.data(), expectedLeft.data(), expectedRight.data(), 512);
            ASSERT_EQ (left, expectedLeft) << call;
            ASSERT_EQ (right, expectedRight) << call;
        }
    }
}

TEST (DiffuseField, UnusableRatesAreIgnoredByPrepare)
{
    for (const double rate :
         { 0.0, -48000.0, static_cast<double> (std::nanf ("")), static_cast<double> (INFINITY), 1.0e12 })
    {
        SCOPED_TRACE (rate);

        // Never prepared: silence out, whatever comes in.
        DiffuseField unprepared;
        unprepared.prepare (rate);
        unprepared.setBlockValues (2.5f, 0.5f);
        float left = 1, right = 1;
        // The outputs start at 1, so the test fails unless process writes exactly 0 into both.
        unprepared.process (1.0f, 1.0f, left, right);
        EXPECT_EQ (left, 0.0f);
        EXPECT_EQ (right, 0.0f);

        // Prepared: the earlier rate stays.
        DiffuseField prepared;
        prepared.prepare (48000.0);
        prepared.prepare (rate);
        // The buffer lengths still follow the 48000 Hz formula after the bad call.
        for (int stage = 0; stage < 8; ++stage)
            EXPECT_EQ (
                prepared.getStageBufferLength (stage),
                static_cast<int> (DiffuseField::kStageLengths[static_cast<size_t> (stage)] * 3.0 * 48000.0 / 44100.0) +
                    17);
    }
}

namespace
{
/** The field sample by sample, as written down: per stage a buffer of the
    stated length, y = the sample written `delay` samples ago, write
    x + 0.5 y, pass y - x on; then the low-pass. */
struct PlainDiffuseField
{
    // A circular buffer whose write index advances one slot per sample; follow() supplies the
    // delay.
    struct Stage
    {
        std::vector<float> buffer;
        int write = 0;
        int delay = 0;
    };

    // Sizes each buffer from the field's own reported length, so reads wrap at the same place as
    // in the field.
    explicit PlainDiffuseField (const DiffuseField& field)
    {
        for (int k = 0; k < 8; ++k)
            stages[static_cast<size_t> (k)].buffer.assign (static_cast<size_t> (field.getStageBufferLength (k)), 0.0f);
    }

    /** Takes the delays and damping the field has now. */
    void follow (const DiffuseField& field)
    {
        // Must be called after each setBlockValues; otherwise the model keeps the old delays and
        // damping.
        for (int k = 0; k < 8; ++k)
            stages[static_cast<size_t> (k)].delay = field.getStageDelay (k);
        damping = field.getDampingCoefficient();
    }

    float chain (size_t first, float x)
    {
        for (size_t k = first; k < first + 4; ++k)
        {
            auto& stage = stages[k];
            const int length = static_cast<int> (stage.buffer.size());
            // One wrap is enough while 0 ≤ delay < length. A delay of 0 reads the slot about to be
            // overwritten, which holds the sample written a whole buffer earlier.
            int read = stage.write - stage.delay;
            if (read < 0)
                read += length;
            const float y = stage.buffer[static_cast<size_t> (read)];
            // Reading before writing means a stage never reads its own current input.
            stage.buffer[static_cast<size_t> (stage.write)] = x + 0.5f * y;
            stage.write = (stage.write + 1) % length;
            // y − x feeds the next stage; with empty buffers each stage just negates its input.
            x = y - x;
        }
        return x;
    }

    void process (float inLeft, float inRight, float& outLeft, float& outRight)
    {
        // The state moves by damping times the gap to the chain output: damping 1 passes the chain
        // output, and damping 0 holds the state.
        outLeft = left += damping * (chain (0, inLeft) - left);
        outRight = right += damping * (chain (4, inRight) - right);
    }

    // Stages 0–3 form the left chain and 4–7 the right, as chain(0, …) and chain(4, …) select.
    std::array<Stage, 8> stages;
    float damping = 0.5f, left = 0.0f, right = 0.0f;
};
} // namespace

TEST (DiffuseField, BlocksMatchTheSampleBySampleDefinition)
{
    // Low rates give stage buffers shorter than a run; a length factor that
    // is not a number gives delays of 0, a factor of 3.5 delays of a whole
    // buffer less one: the extremes of what a run may read and write.
    struct Case
    {
        double rate;
        std::vector<float> lengthFactors; // one per stretch of 2000 samples
    };
    const Case cases[] = {
        { 1000.0, { 1.0f, 2.5f, 1.3f } },
        { 8000.0, { 2.5f, 1.0f, std::nanf (""), 1.7f } },
        { 44100.0, { 1.0f, 2.5f, 1.6f } },
        { 96000.0, { 1.9f, 3.5f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        for (const int blockSize : { 1, 37, 64, 128, 200, 1024 })
        {
            SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (blockSize));
            DiffuseField field;
            field.prepare (c.rate);
            PlainDiffuseField plain (field);

            // Each stretch runs whole blocks, so with blocks of 37 a stretch covers 55 blocks
            // (2035 samples), and n keeps counting across stretches.
            std::vector<float> inLeft (static_cast<size_t> (blockSize)), inRight (inLeft.size());
            std::vector<float> outLeft (inLeft.size()), outRight (inLeft.size());
            float largest = 0.0f;
            int n = 0;
            for (const float factor : c.lengthFactors)
            {
                // The damping follows the factor, for example 0.4 + 0.1 × 2.5 = 0.65.
                field.setBlockValues (factor, 0.4f + 0.1f * factor);
                plain.follow (field);
                for (int done = 0; done < 2000; done += blockSize, n += blockSize)
                {
                    for (int i = 0; i < blockSize; ++i)
                    {
                        // The left gets a sine and the right an impulse every 89 samples, so both
                        // smooth and impulsive input pass through the chains.
                        inLeft[static_cast<size_t> (i)] = std::sin (0.031f * static_cast<float> (n + i));
                        inRight[static_cast<size_t> (i)] = (n + i) % 89 == 0 ? 1.0f : 0.0f;
                    }
                    field.process (inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), blockSize);
                    for (size_t i = 0; i < inLeft.size(); ++i)
                    {
                        float left = 0, right = 0;
                        plain.process (inLeft[i], inRight[i], left, right);
                        ASSERT_NEAR (outLeft[i], left, 1.0e-5f) << "sample " << n + static_cast<int> (i);
                        ASSERT_NEAR (outRight[i], right, 1.0e-5f) << "sample " << n + static_cast<int> (i);
                        largest = std::max ({ largest, std::abs (left), std::abs (right) });
                    }
                }
            }
            // Some output must exceed 0.1, so the match cannot come from both sides staying
            // silent.
            EXPECT_GT (largest, 0.1f);
        }
    }
}
