/*
 * Paints a section's faint rounded background, its border and its upper-case title in the accent
 * colour, and lets every mouse click pass through to the controls beneath it.
 */
#include "editor/SectionPanel.h"

#include "editor/Colors.h"
#include "editor/Fonts.h"

namespace QuillmarAudio
{
SectionPanel::SectionPanel (juce::String titleToShow, juce::Colour accent)
    : title (std::move (titleToShow)),
      accentColour (accent)
{
    setInterceptsMouseClicks (false, false);
}

void SectionPanel::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    // A vertical gradient fades white from alpha 4/255 at the top to 1/255 at the bottom.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x04)), 0.0f,
                                             0.0f, juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x01)),
                                             0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);

    g.setColour (Colors::borderSection);
    // The half-pixel inset puts the 1 px line on whole pixels, and jmax keeps the width and height
    // non-negative on a tiny panel.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 8.0f, 1.0f);

    g.setColour (accentColour.withAlpha (static_cast<juce::uint8> (0x8c)));
    g.setFont (Fonts::sectionTitle());
    g.drawText (title.toUpperCase(), juce::Rectangle<int> (0, 10, getWidth(), 24), juce::Justification::centredTop,
                true);
}

} // namespace QuillmarAudio
