#pragma once

#include "dsp/VectorOps.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace DepthDSP
{
/** Levels at or below this are silence rather than a tiny factor. */
constexpr float kSilenceFloorDb = -100.0f;

inline float decibelsToGain (float decibels) noexcept
{
    return decibels > kSilenceFloorDb ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}

/** Multiplies every channel by a level in dB. Levels within transparentRangeDb
    of 0 dB are left alone so that a neutral setting stays bit-transparent, and
    a buffer flagged silent is never touched. */
inline void applyGainDb (juce::AudioBuffer<float>& buffer, int numSamples, float decibels,
                         float transparentRangeDb = 0.01f) noexcept
{
    if (std::abs (decibels) <= transparentRangeDb || buffer.hasBeenCleared())
        return;

    const float gain = decibelsToGain (decibels);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        multiply (buffer.getWritePointer (channel), gain, numSamples);
}
} // namespace DepthDSP
