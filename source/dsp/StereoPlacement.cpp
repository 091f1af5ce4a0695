/*
 * Places a stereo pair: mid/side width scaling, an equal-power pan whose angle moves toward its
 * target by a one-pole step each sample, and a per-channel one-pole filter that tilts weight
 * between lows and highs. setBlockValues stores one block's values and process applies them, width
 * and pan first, then the filter. The pan angle, the glide factor set in prepare, the gains cached
 * for one angle and the two filter states carry over from block to block. Once the glide settles
 * the pan is a fixed gain per channel, which applyWidthAndPan folds into the width pass.
 */
#include "dsp/StereoPlacement.h"

#include "dsp/DspLimits.h"
#include "dsp/GainStage.h"
#include "dsp/VectorClones.h"
#include "dsp/VectorOps.h"

#include <cmath>

namespace DepthDSP
{
namespace
{
    // The glide's time constant, 5 ms.
    constexpr double kPanGlideSeconds = 0.005;
    constexpr float kNeutralWidthRange = 0.1f;

    // Maps 0..100 to 0..pi/2: 0 gives gains sqrt 2 and 0 (all left), 50 gives pi/4, where sqrt 2
    // cos (pi/4) = 1 on both sides, so the centre keeps the level.
    float panAngleFor (float panPosition) noexcept { return panPosition / 100.0f * juce::MathConstants<float>::halfPi; }

    bool widens (float width) noexcept
    {
        // Written so that a width that is not a number also leaves the image.
        return std::abs (width - 50.0f) > kNeutralWidthRange + kControlTolerance;
    }

    VELTRANE_VECTOR_CLONES void widen (float* __restrict left, float* __restrict right, int numSamples,
                                       float sideScale) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // With sideScale 1 this returns the input: L = 1, R = 0 gives mid 0.5, side 0.5, so L
            // = 1, R = 0 again.
            const float mid = (left[i] + right[i]) * 0.5f;
            const float side = (left[i] - right[i]) * 0.5f * sideScale;
            left[i] = mid + side;
            right[i] = mid - side;
        }
    }

    /** widen, then scale each channel: the same operations in one pass. */
    VELTRANE_VECTOR_CLONES void widenAndScale (float* __restrict left, float* __restrict right, int numSamples,
                                               float sideScale, float leftGain, float rightGain) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float mid = (left[i] + right[i]) * 0.5f;
            const float side = (left[i] - right[i]) * 0.5f * sideScale;
            left[i] = (mid + side) * leftGain;
            right[i] = (mid - side) * rightGain;
        }
    }
} // namespace

InteractionValues InteractionValues::forPull (float amount, float pull) noexcept
{
    InteractionValues values;
    values.active = true;
    values.amount = amount;
    values.highGain = decibelsToGain (6.0f * pull);
    values.lowGain = decibelsToGain (-3.0f * pull);
    // Rises from 0.05 at amount 0 to 0.4 at amount 1; a larger coefficient lets the low part
    // follow the input faster.
    values.coefficient = 0.35f * amount + 0.05f;
    return values;
}

void StereoPlacement::prepare (double sampleRate, float panPosition) noexcept
{
    if (isUsableSampleRate (sampleRate))
        panGlide = static_cast<float> (1.0 - std::exp (-1.0 / (sampleRate * kPanGlideSeconds)));
    if (std::isfinite (panPosition))
        panAngle = panAngleFor (panPosition);
}

void StereoPlacement::applyWidth (float* left, float* right, int numSamples, float width) noexcept
{
    if (widens (width))
        widen (left, right, numSamples, width / 50.0f);
}

void StereoPlacement::applyPan (float* left, float* right, int numSamples, float panPosition) noexcept
{
    const float target = std::isfinite (panPosition) ? panAngleFor (panPosition) : panAngle;
    const float root2 = juce::MathConstants<float>::sqrt2;
    float angle = panAngle;

    int i = 0;
    for (; i < numSamples; ++i)
    {
        // The loop stops when the step rounds to nothing; the rest of the block then takes the
        // constant gains of that angle below.
        const float next = angle + panGlide * (target - angle);
        if (next == angle)
            break; // the glide has settled: the gains stay as they are
        angle = next;
        left[i] *= root2 * std::cos (angle);
        right[i] *= root2 * std::sin (angle);
    }

    if (i < numSamples)
    {
        const auto [leftGain, rightGain] = gainsFor (angle);
        multiply (left + i, leftGain, numSamples - i);
        multiply (right + i, rightGain, numSamples - i);
    }
    // Only a finite angle is kept for the next block.
    if (std::isfinite (angle))
        panAngle = angle;
}

void StereoPlacement::applyWidthAndPan (float* left, float* right, int numSamples, float width,
                                        float panPosition) noexcept
{
    const float target = std::isfinite (panPosition) ? panAngleFor (panPosition) : panAngle;
    // If one glide step would still move the angle, the gains change per sample, so the two
    // separate passes are needed; applyPan may still settle partway through.
    if (panAngle + panGlide * (target - panAngle) != panAngle)
    {
        applyWidth (left, right, numSamples, width);
        applyPan (left, right, numSamples, panPosition);
        return;
    }

    // A settled pan scales by the same gains throughout, in the width's pass.
    const auto [leftGain, rightGain] = gainsFor (panAngle);
    // The same test as applyWidth, so both paths agree on when width changes the signal.
    if (widens (width))
    {
        widenAndScale (left, right, numSamples, width / 50.0f, leftGain, rightGain);
    }
    else
    {
        multiply (left, leftGain, numSamples);
        multiply (right, rightGain, numSamples);
    }
}

std::pair<float, float> StereoPlacement::gainsFor (float angle) noexcept
{
    // Recomputes cos and sin only when the angle changes; gainAngle starts at -1, outside 0..pi/2,
    // so the first call for any such angle computes them.
    if (angle != gainAngle)
    {
        const float root2 = juce::MathConstants<float>::sqrt2;
        gainAngle = angle;
        gains = { root2 * std::cos (angle), root2 * std::sin (angle) };
    }
    return gains;
}

void StereoPlacement::setBlockValues (float width, float panPosition, const InteractionValues& interaction) noexcept
{
    blockWidth = width;
    blockPan = panPosition;
    blockInteraction = interaction;
}

void StereoPlacement::process (float* left, float* right, int numSamples) noexcept
{
    applyWidthAndPan (left, right, numSamples, blockWidth, blockPan);
    applyInteraction (left, right, numSamples, blockInteraction);
}

void StereoPlacement::applyInteraction (float* left, float* right, int numSamples, const InteractionValues& v) noexcept
{
    if (! v.active)
        return;

    // s += c (x - s), written as s = (1 - c) s + c x so that only one
    // multiply and one add sit on the recursion (same within rounding).
    const float blend = 1.0f - 0.4f * v.amount;
    const float lowShare = 0.4f * v.amount;
    const float keep = 1.0f - v.coefficient;
    const auto step = [&] (float x, float& state)
    {
        state = keep * state + v.coefficient * x;
        const float high = x - state;
        return (state * v.lowGain + high * v.highGain) * blend + lowShare * state;
    };

    // Each channel runs its own state, so nothing moves between channels.
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = step (left[i], interactionLeft);
        right[i] = step (right[i], interactionRight);
    }

    // A non-finite sample stays in the recursion; it may spoil this block only.
    if (! allFinite ({ interactionLeft, interactionRight }))
        interactionLeft = interactionRight = 0.0f;
}
} // namespace DepthDSP
