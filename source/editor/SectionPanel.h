#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QuillmarAudio
{
/** The nearly transparent background and title of one section. It lets
    every mouse click through to the knobs beneath it. */
class SectionPanel : public juce::Component
{
public:
    SectionPanel (juce::String title, juce::Colour accent);
    void paint (juce::Graphics&) override;

    const juce::String title;
    const juce::Colour accentColour;
};
} // namespace QuillmarAudio
