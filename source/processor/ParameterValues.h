#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ParameterValues
{
/** Sets a parameter from a value in its own units (dB, percent, choice
    index, 0/1), clamped to its range and snapped to its step exactly as a
    host change would be, and tells the host. Returns false when no
    parameter has that identifier. */
bool setPlainValue (juce::AudioProcessorValueTreeState& state, juce::StringRef parameterId, float plainValue);

/** The parameter's current value in its own units. */
float getPlainValue (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);
} // namespace ParameterValues
