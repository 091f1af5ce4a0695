#pragma once

#include <juce_core/juce_core.h>

namespace DepthDSP
{
/** The coefficient g = w / (1 + w), w = 2 pi f / fs, in single precision.
    It stays in (0, 1) for any positive frequency, even above Nyquist, so no
    cutoff can make the filter unstable. */
inline float onePoleCoefficient (float frequencyHz, double sampleRate) noexcept
{
    const float omega = juce::MathConstants<float>::twoPi * frequencyHz / static_cast<float> (sampleRate);
    return omega / (1.0f + omega);
}

/** One-pole low-pass for a stereo pair: state += g * (x - state). g = 1
    passes the signal unchanged. */
struct OnePoleLowpass
{
    double sampleRate = 44100.0;
    float coefficient = 1.0f;
    float stateLeft = 0.0f;
    float stateRight = 0.0f;

    void reset() noexcept { stateLeft = stateRight = 0.0f; }
    void setCutoff (float frequencyHz) noexcept { coefficient = onePoleCoefficient (frequencyHz, sampleRate); }

    float processLeft (float x) noexcept { return stateLeft += coefficient * (x - stateLeft); }
    float processRight (float x) noexcept { return stateRight += coefficient * (x - stateRight); }
};
} // namespace DepthDSP
