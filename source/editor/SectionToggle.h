/*
 * Declares a section's on/off dot button, which keeps the accent colour it is given for painting.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QuillmarAudio
{
/** A section's on/off dot. */
class SectionToggle : public juce::Button
{
public:
    SectionToggle (const juce::String& name, juce::Colour accent);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    const juce::Colour accentColour;
};
} // namespace QuillmarAudio
