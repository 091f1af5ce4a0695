#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QuillmarAudio
{
/** The settings panel: a veil over the whole window with a card in the
    middle. A press outside the card closes it. */
class SettingsOverlay : public juce::Component
{
public:
    SettingsOverlay();
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::Rectangle<int> getCard() const;

    juce::TextButton resetAllButton;
    juce::TextButton closeButton;

    static constexpr const char* kCredit = "Distance placement by Quillmar Audio, built with JUCE";
};
} // namespace QuillmarAudio
