/*
 * Sets up a rotary knob whose attachment binds it to its parameter before the constructor body
 * runs. It has no built-in text box, because the editor paints each caption itself. applyConfig,
 * which the editor calls from resized, sets the accent colour and stores the bipolar flag as a
 * component property.
 */
#include "editor/ParameterKnob.h"

#include "editor/Colors.h"

namespace QuillmarAudio
{
ParameterKnob::ParameterKnob (const KnobConfig& row, juce::AudioProcessorValueTreeState& state)
    : config (row),
      attachment (state, ParameterLayout::idOf (row.parameter), *this)
{
    setComponentID (ParameterLayout::idOf (row.parameter));
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setColour (juce::Slider::textBoxTextColourId, Colors::textValue);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setTooltip (row.tooltip);
}

void ParameterKnob::applyConfig()
{
    setColour (juce::Slider::rotarySliderFillColourId, config.colour);
    getProperties().set ("bipolar", config.bipolar);
}
} // namespace QuillmarAudio
