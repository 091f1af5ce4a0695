#pragma once

#include "editor/SectionPanel.h"
#include "editor/SectionToggle.h"
#include "processor/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace QuillmarAudio
{
/** One section of the window: its title and accent, the parameter that
    switches it, the switch's tooltip, and the large knob under which the
    editor draws the section's divider. */
struct SectionConfig
{
    const char* title;
    juce::Colour accent;
    ParameterLayout::Index enable;
    const char* tooltip;
    ParameterLayout::Index largeKnob;
};

/** A section's panel and on/off toggle, the toggle bound to the section's
    switch for its whole life (the attachment goes before the toggle). The
    toggle's component ID is the switch's identifier. */
class SectionControls
{
public:
    SectionControls (const SectionConfig&, juce::AudioProcessorValueTreeState&);

    const SectionConfig config;
    SectionPanel panel;
    SectionToggle toggle;

private:
    juce::AudioProcessorValueTreeState::ButtonAttachment attachment;
};
} // namespace QuillmarAudio
