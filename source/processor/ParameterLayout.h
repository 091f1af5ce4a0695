#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ParameterLayout
{
/** The parameter identifiers. They are stored in saved state, presets, the
    group file and bridge messages, so they must never change. */
namespace IDs
{
    extern const juce::String inputGain;
    extern const juce::String outputGain;
    extern const juce::String mix;
    extern const juce::String depth;
    extern const juce::String room;
    extern const juce::String size;
    extern const juce::String air;
    extern const juce::String tone;
    extern const juce::String early;
    extern const juce::String late;
    extern const juce::String glue;
    extern const juce::String dampen;
    extern const juce::String absorp;
    extern const juce::String scene;
    extern const juce::String irMix;
    extern const juce::String pan;
    extern const juce::String width;
    extern const juce::String tilt;
    extern const juce::String group;
    extern const juce::String depthEnable;
    extern const juce::String spaceEnable;
    extern const juce::String characterEnable;
    extern const juce::String oversampling;
} // namespace IDs

/** Every parameter carries this version hint in its ParameterID. */
constexpr int kVersionHint = 1;

/** Number of groups an instance can join; choice index 0 is "Off". */
constexpr int kNumGroups = 24;

/** Every parameter identifier, in host order. */
juce::StringArray allParameterIds();

/** The 23 parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace ParameterLayout
