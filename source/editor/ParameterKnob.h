#pragma once

#include "processor/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace QuillmarAudio
{
/** Where the editor writes a knob's label and value. */
enum class KnobCaption
{
    header,  // label above, small value below
    section, // large value and label below
    beside   // large value and label to the right
};

/** One knob of the editor: the parameter it is bound to, how it is drawn
    and the texts that go with it. */
struct KnobConfig
{
    ParameterLayout::Index parameter;
    juce::Colour colour; // accent of the value arc and pointer
    bool bipolar;        // the value arc starts at the centre of the travel
    KnobCaption caption;
    const char* label;
    const char* tooltip;
};

/** A rotary knob bound to its parameter for its whole life: the attachment
    is a member, so no knob exists unbound and the binding goes first. Its
    component ID is the parameter's identifier. */
class ParameterKnob : public juce::Slider
{
public:
    ParameterKnob (const KnobConfig&, juce::AudioProcessorValueTreeState&);

    /** Hands the accent and the bipolar flag to the look-and-feel. */
    void applyConfig();

    const KnobConfig config;

private:
    juce::AudioProcessorValueTreeState::SliderAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterKnob)
};
} // namespace QuillmarAudio
