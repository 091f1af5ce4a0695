/*
 * Declares the plug-in's look-and-feel, which overrides LookAndFeel_V4's drawing and font hooks
 * for the widgets it styles and fixes one knob sweep shared by every rotary slider it draws.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QuillmarAudio
{
/** Draws the framework's standard widgets in the plug-in's style: rotary
    knobs, text and toggle buttons, combo boxes, popup menus and linear
    sliders. Everything else keeps LookAndFeel_V4's drawing. */
class SoftwareLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Sets the default colours once; each widget can still override one with its own setColour.
    SoftwareLookAndFeel();
    ~SoftwareLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    // Returns the same font whatever the button height.
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    // The thumb's position comes from the slider's value; sliderPos, minSliderPos and maxSliderPos
    // are ignored.
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** A knob's travel: 240 degrees, from lower left to lower right. */
    static constexpr float kKnobStartAngle = -2.0943952f;
    // 4.1887903 rad is 240°, and the start of −2.0943952 rad is −120° from straight up, so the
    // sweep ends at +120°. drawRotarySlider uses these values instead of the slider's rotary
    // parameters.
    static constexpr float kKnobTravel = 4.1887903f;
};
} // namespace QuillmarAudio
