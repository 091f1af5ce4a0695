/*
 * Draws a section toggle as a dot whose state flips on each click. When on, it is a filled accent
 * disc inside a faint halo; when off, it is an outline ring.
 */
#include "editor/SectionToggle.h"

#include "editor/Colors.h"

namespace QuillmarAudio
{
SectionToggle::SectionToggle (const juce::String& name, juce::Colour accent)
    : juce::Button (name),
      accentColour (accent)
{
    setClickingTogglesState (true);
}

void SectionToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // The diameter is the shorter side less 2 px; for example, a 20 x 24 toggle gives s = 18 and r
    // = 9.
    const float s = static_cast<float> (juce::jmin (getWidth(), getHeight())) - 2.0f;
    const float r = s / 2.0f;
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto circle = [&] (float radius)
    { return juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre); };

    if (getToggleState())
    {
        g.setColour (accentColour.withAlpha (static_cast<juce::uint8> (highlighted ? 0x4c : 0x2e)));
        g.fillEllipse (circle (r));
        g.setColour (accentColour);
        g.fillEllipse (circle (0.58f * r));
    }
    else
    {
        g.setColour (highlighted ? Colors::textLabel : Colors::textMuted);
        g.drawEllipse (circle (0.7f * r), 1.4f);
    }
}
} // namespace QuillmarAudio
