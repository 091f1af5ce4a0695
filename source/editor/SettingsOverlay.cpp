/*
 * Shows a settings card centred over a darkened veil. The card holds a close button and a
 * reset-all button, then a divider and the brand, product, version and credit text. Layout,
 * painting and click testing all take the card's rectangle from getCard, so they always agree on
 * where it is. The close button and a press outside the card both hide the overlay. The reset
 * button is styled here but gets no onClick.
 */
#include "editor/SettingsOverlay.h"

#include "editor/Colors.h"
#include "editor/Fonts.h"

namespace QuillmarAudio
{
SettingsOverlay::SettingsOverlay()
{
    // The overlay and its children take clicks, so presses on the veil reach mouseDown.
    setInterceptsMouseClicks (true, true);

    closeButton.setButtonText (juce::String::fromUTF8 ("\xc3\x97"));
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::TextButton::textColourOffId, Colors::textLabel);
    closeButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (closeButton);

    resetAllButton.setButtonText ("Reset All Parameters");
    resetAllButton.setColour (juce::TextButton::buttonColourId, Colors::bgInput);
    resetAllButton.setColour (juce::TextButton::textColourOffId, Colors::textLabel);
    resetAllButton.setColour (juce::TextButton::buttonOnColourId, Colors::teal);
    resetAllButton.setColour (juce::TextButton::textColourOnId, Colors::textOnAccent);
    addAndMakeVisible (resetAllButton);
}

juce::Rectangle<int> SettingsOverlay::getCard() const
{
    // The card is a fixed 320 x 280 box centred in the overlay; for example, an 800 x 600 overlay
    // puts its top-left corner at (240, 160). An overlay smaller than the card gives negative
    // offsets.
    return { (getWidth() - 320) / 2, (getHeight() - 280) / 2, 320, 280 };
}

void SettingsOverlay::resized()
{
    const auto card = getCard();
    // The close button sits in the card's top-right corner, 8 px in from the right edge (290 + 22
    // = 312 of 320).
    closeButton.setBounds (card.getX() + 290, card.getY() + 8, 22, 22);
    resetAllButton.setBounds (card.getX() + 65, card.getY() + 96, 190, 30);
}

void SettingsOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (! getCard().contains (event.getPosition()))
        setVisible (false);
}

void SettingsOverlay::paint (juce::Graphics& g)
{
    const auto card = getCard();
    const int dx = card.getX(), dy = card.getY();

    g.fillAll (Colors::bgDeep.withAlpha (static_cast<juce::uint8> (0xb2)));

    g.setColour (Colors::bgShellTop);
    g.fillRoundedRectangle (card.toFloat(), 8.0f);
    g.setColour (Colors::borderShell);
    g.drawRoundedRectangle (card.toFloat(), 8.0f, 1.0f);

    const auto text = [&] (juce::Colour colour, const juce::Font& font, const juce::String& words, int y, int height)
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (words, dx, y, 320, height, juce::Justification::centred, true);
    };

    text (Colors::textTitle, Fonts::label(), "SETTINGS", dy + 14, 20);

    g.setColour (Colors::borderSection);
    g.drawLine (static_cast<float> (dx + 20), static_cast<float> (dy + 170), static_cast<float> (dx + 300),
                static_cast<float> (dy + 170), 1.0f);

    const int y0 = dy + 182;
    text (Colors::textBrand, Fonts::brand(), "QUILLMAR AUDIO", y0, 18);
    text (Colors::textTitle, Fonts::button(), "Veltrane", y0 + 22, 16);
    text (Colors::textMuted, Fonts::version(), "v1.1", y0 + 40, 14);
    text (Colors::textLabel, Fonts::label(), kCredit, y0 + 56, 14);
}
} // namespace QuillmarAudio
