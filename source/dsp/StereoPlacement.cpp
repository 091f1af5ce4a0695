#include "StereoPlacement.h"

#include "DspLimits.h"

#include <cmath>

namespace DepthDSP
{
namespace
{
    constexpr double kPanGlideSeconds = 0.005;
    constexpr float kNeutralWidthRange = 0.1f;

    float panAngleFor (float panPosition) noexcept { return panPosition / 100.0f * juce::MathConstants<float>::halfPi; }
} // namespace

void StereoPlacement::prepare (double sampleRate, float panPosition) noexcept
{
    if (isUsableSampleRate (sampleRate))
        panGlide = static_cast<float> (1.0 - std::exp (-1.0 / (sampleRate * kPanGlideSeconds)));
    if (std::isfinite (panPosition))
        panAngle = panAngleFor (panPosition);
}

void StereoPlacement::applyWidth (float* left, float* right, int numSamples, float width) noexcept
{
    // Written so that a width that is not a number also leaves the image.
    if (! (std::abs (width - 50.0f) > kNeutralWidthRange + kControlTolerance))
        return;

    const float sideScale = width / 50.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float mid = (left[i] + right[i]) * 0.5f;
        const float side = (left[i] - right[i]) * 0.5f * sideScale;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

void StereoPlacement::applyPan (float* left, float* right, int numSamples, float panPosition) noexcept
{
    const float target = std::isfinite (panPosition) ? panAngleFor (panPosition) : panAngle;
    const float root2 = juce::MathConstants<float>::sqrt2;
    float angle = panAngle;

    int i = 0;
    for (; i < numSamples; ++i)
    {
        const float next = angle + panGlide * (target - angle);
        if (next == angle)
            break; // the glide has settled: the gains stay as they are
        angle = next;
        left[i] *= root2 * std::cos (angle);
        right[i] *= root2 * std::sin (angle);
    }

    if (i < numSamples)
    {
        juce::FloatVectorOperations::multiply (left + i, root2 * std::cos (angle), numSamples - i);
        juce::FloatVectorOperations::multiply (right + i, root2 * std::sin (angle), numSamples - i);
    }
    if (std::isfinite (angle))
        panAngle = angle;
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
