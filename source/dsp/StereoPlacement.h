#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace DepthDSP
{
/** The group interaction filter's values for one block. */
struct InteractionValues
{
    bool active = false;
    float amount = 0.0f; // a, 0..1
    float lowGain = 1.0f;
    float highGain = 1.0f;
    float coefficient = 0.05f;

    /** The filter of a group with interaction amount a (0..1) whose
        neighbours pull it by v: a positive pull raises the highs by 6 v dB
        and lowers the lows by 3 v dB, a negative one the reverse. */
    static InteractionValues forPull (float amount, float pull) noexcept;
};

/** Width (mid/side scaling), an equal-power pan glided per sample, and the
    group interaction filter, on a stereo pair. */
class StereoPlacement
{
public:
    /** Sets the 5 ms pan glide for the rate and starts the pan angle at the
        given pan position (0..100), so playback starts without a glide. An
        unusable rate keeps the glide, a position that is not finite the angle. */
    void prepare (double sampleRate, float panPosition) noexcept;

    /** Once per block: the width and pan position (0..100) and the group
        interaction filter's values that process uses. */
    void setBlockValues (float width, float panPosition, const InteractionValues& interaction) noexcept;

    /** Width and pan, then the interaction filter, with the block values. */
    void process (float* left, float* right, int numSamples) noexcept;

    // The steps of process, each usable on its own.

    /** Width 50 leaves the image, 0 collapses it to mono, 100 doubles the
        side. Widths within 0.1 of 50 count as 50. */
    static void applyWidth (float* left, float* right, int numSamples, float width) noexcept;

    /** Each channel is scaled on its own: nothing moves between channels. A
        position that is not finite holds the angle where it is. */
    void applyPan (float* left, float* right, int numSamples, float panPosition) noexcept;

    /** applyWidth, then applyPan, with the same result; while the pan has
        settled, in one pass. */
    void applyWidthAndPan (float* left, float* right, int numSamples, float width, float panPosition) noexcept;

    /** Shifts weight between lows and highs by where the other groups sit. A
        non-finite sample spoils this block only: the filter then starts
        again from rest. */
    void applyInteraction (float* left, float* right, int numSamples, const InteractionValues& values) noexcept;

    float getPanAngle() const noexcept { return panAngle; }

private:
    /** The two channel gains of an angle: sqrt 2 cos, sqrt 2 sin. */
    std::pair<float, float> gainsFor (float angle) noexcept;

    float panAngle = juce::MathConstants<float>::pi / 4.0f;
    float gainAngle = -1.0f; // the angle `gains` belong to; none at first
    std::pair<float, float> gains { 0.0f, 0.0f };
    float panGlide = 1.0f;
    float interactionLeft = 0.0f, interactionRight = 0.0f;

    float blockWidth = 50.0f, blockPan = 50.0f;
    InteractionValues blockInteraction;
};
} // namespace DepthDSP
