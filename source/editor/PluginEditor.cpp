#include "PluginEditor.h"

#include "../processor/ParameterLayout.h"
#include "../processor/PluginProcessor.h"
#include "Colors.h"
#include "Fonts.h"

namespace
{
namespace Colors = QuillmarAudio::Colors;
namespace Fonts = QuillmarAudio::Fonts;
namespace IDs = ParameterLayout::IDs;

juce::Colour withAlpha (juce::Colour colour, int alpha) { return colour.withAlpha (static_cast<juce::uint8> (alpha)); }

struct KnobText
{
    const char* parameterId;
    const char* tooltip;
};

const KnobText kKnobTooltips[] = {
    { "inputGain", "Level going into Veltrane" },
    { "outputGain", "Final output level" },
    { "mix", "Blend between your dry signal and the processed sound" },
    { "irMix", "Blend in a loaded space - up to favour the loaded character" },
    { "depth", "How far back the sound sits - higher pushes it further away, lower keeps it up front" },
    { "room", "Amount of reflected ambience around the sound - up for more, down for a drier, more direct sound" },
    { "size", "How wide and spacious the placement feels - up to spread it out, down to keep it focused" },
    { "dampen", "Tames brightness in the ambient tail - up for a softer, warmer space" },
    { "early", "Sense of nearby surfaces and the first sense of a room - up for a more reflective space" },
    { "late", "Amount of lingering tail around the sound - up for a longer, more sustained ambience" },
    { "absorp", "How much the surrounding space soaks up high frequencies - up for a darker, softer ambience, down to "
                "keep it open and bright" },
    { "air", "Openness and high-end shimmer - down to soften and pull the sound further away" },
    { "tone", "Overall tonal balance of the space - up for brighter, down for darker and more distant" },
    { "glue", "Binds the sound into a shared, cohesive space - up for a more unified blend" },
};

juce::String valueText (double value, const juce::String& suffix)
{
    if (suffix == "%")
        return juce::String (juce::roundToInt (value));
    if (suffix == "dB")
        return juce::String (value, 1) + " dB";
    if (suffix.isEmpty())
        return juce::String (value, 1);
    return juce::String (juce::roundToInt (value)) + " " + suffix;
}

/** x, y, w, h of a knob and its integer centre, as the painting uses them. */
struct KnobBox
{
    explicit KnobBox (const juce::Component& knob)
        : x (knob.getX()),
          y (knob.getY()),
          w (knob.getWidth()),
          h (knob.getHeight()),
          cx (x + w / 2),
          cy (y + h / 2),
          bottom (y + h)
    {
    }
    int x, y, w, h, cx, cy, bottom;
};
} // namespace

VeltraneEditor::VeltraneEditor (VeltraneProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (owner),
      depthPanel ("Depth", Colors::teal),
      spacePanel ("Space", Colors::mint),
      characterPanel ("Character", Colors::warm),
      depthToggle ("SectionToggle", Colors::teal),
      spaceToggle ("SectionToggle", Colors::mint),
      characterToggle ("SectionToggle", Colors::warm)
{
    setLookAndFeel (&lookAndFeel);

    const std::pair<juce::Slider*, const char*> knobs[] = {
        { &inputGain, "inputGain" },
        { &outputGain, "outputGain" },
        { &mix, "mix" },
        { &depth, "depth" },
        { &room, "room" },
        { &size, "size" },
        { &early, "early" },
        { &late, "late" },
        { &absorp, "absorp" },
        { &irMix, "irMix" },
        { &dampen, "dampen" },
        { &air, "air" },
        { &tone, "tone" },
        { &glue, "glue" },
    };
    for (const auto& [knob, id] : knobs)
        setUpKnob (*knob, id);

    loadButton.setComponentID ("loadIR");
    loadButton.setColour (juce::TextButton::buttonColourId, Colors::bgInput);
    loadButton.setColour (juce::TextButton::textColourOffId, Colors::textLabel);
    loadButton.setColour (juce::TextButton::buttonOnColourId, Colors::teal);
    loadButton.setColour (juce::TextButton::textColourOnId, Colors::textOnAccent);
    loadButton.onClick = [this] { launchFileChooser(); };
    addAndMakeVisible (loadButton);

    irNameLabel.setComponentID ("irName");
    irNameLabel.setText ("No IR", juce::dontSendNotification);
    irNameLabel.setFont (Fonts::version());
    irNameLabel.setColour (juce::Label::textColourId, Colors::textMuted);
    irNameLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (irNameLabel);

    setupSceneButtons();

    knobConfigs = {
        { &inputGain, Colors::teal, true }, { &outputGain, Colors::teal, true }, { &mix, Colors::teal, false },
        { &depth, Colors::teal, false },    { &room, Colors::teal, false },      { &size, Colors::teal, false },
        { &dampen, Colors::teal, false },   { &early, Colors::mint, false },     { &late, Colors::mint, false },
        { &absorp, Colors::mint, false },   { &irMix, Colors::mint, false },     { &air, Colors::warm, false },
        { &tone, Colors::warm, false },     { &glue, Colors::warm, false },
    };
    for (auto& row : knobConfigs)
        row.slider->onValueChange = [this, knob = row.slider]
        {
            knob->repaint();
            repaint();
        };

    for (auto* knob : { &inputGain, &outputGain, &mix, &depth, &room, &size, &early, &late, &absorp, &air, &tone, &glue,
                        &dampen, &irMix })
        sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.parameters, knob->getComponentID(), *knob));

    for (auto* panel : { &depthPanel, &spacePanel, &characterPanel })
        addAndMakeVisible (*panel);

    const std::tuple<QuillmarAudio::SectionToggle*, const juce::String*, const char*> toggles[] = {
        { &depthToggle, &IDs::depthEnable, "Switches the whole Depth section on or off" },
        { &spaceToggle, &IDs::spaceEnable, "Switches the whole Space section on or off" },
        { &characterToggle, &IDs::characterEnable, "Switches the whole Character section on or off" },
    };
    for (const auto& [toggle, id, tooltip] : toggles)
    {
        toggle->setComponentID (*id);
        addAndMakeVisible (*toggle);
        toggle->setTooltip (tooltip);
        toggleAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            processor.parameters, *id, *toggle));
    }

    for (const auto& text : kKnobTooltips)
        if (auto* knob = dynamic_cast<juce::Slider*> (findChildWithID (text.parameterId)))
            knob->setTooltip (text.tooltip);
    loadButton.setTooltip ("Load a space to colour the sound");

    gearButton.setComponentID ("gear");
    gearButton.onClick = [this] { settingsOverlay.setVisible (true); };
    addAndMakeVisible (gearButton);

    resetButton.setComponentID ("reset");
    resetButton.setColour (juce::TextButton::buttonColourId, Colors::bgShellMid);
    resetButton.setColour (juce::TextButton::textColourOffId, Colors::textLabel);
    resetButton.setTooltip ("Reset all parameters to default");
    resetButton.onClick = [this] { resetAllParameters(); };
    addAndMakeVisible (resetButton);

    settingsOverlay.setComponentID ("settings");
    settingsOverlay.resetAllButton.onClick = [this] { resetAllParameters(); };
    addChildComponent (settingsOverlay);

    setSize (kWidth, kHeight);
    startTimer (kTimerIntervalMs);
}

VeltraneEditor::~VeltraneEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void VeltraneEditor::setUpKnob (juce::Slider& knob, const juce::String& parameterId)
{
    knob.setComponentID (parameterId);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setColour (juce::Slider::textBoxTextColourId, Colors::textValue);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (knob);
}

void VeltraneEditor::setupSceneButtons()
{
    auto* scene = processor.parameters.getParameter (IDs::scene);

    for (auto* button : { &outdoorButton, &indoorButton })
    {
        button->setColour (juce::TextButton::buttonColourId, Colors::bgShellMid);
        button->setColour (juce::TextButton::textColourOffId, Colors::textLabel);
        button->setClickingTogglesState (false);
        addAndMakeVisible (*button);
    }
    outdoorButton.setComponentID ("outdoor");
    indoorButton.setComponentID ("indoor");

    outdoorButton.onClick = [this, scene]
    {
        scene->setValueNotifyingHost (0.0f);
        updateSceneButtonColors();
    };
    indoorButton.onClick = [this, scene]
    {
        scene->setValueNotifyingHost (1.0f);
        updateSceneButtonColors();
    };

    updateSceneButtonColors();
}

void VeltraneEditor::updateSceneButtonColors()
{
    const bool indoor = processor.parameters.getRawParameterValue (IDs::scene)->load() >= 50.0f;
    shownIndoor = indoor;
    auto& active = indoor ? indoorButton : outdoorButton;
    auto& inactive = indoor ? outdoorButton : indoorButton;

    active.setColour (juce::TextButton::buttonColourId, withAlpha (Colors::teal, 0x40));
    active.setColour (juce::TextButton::textColourOffId, Colors::teal);
    inactive.setColour (juce::TextButton::buttonColourId, Colors::bgShellMid);
    inactive.setColour (juce::TextButton::textColourOffId, Colors::textMuted);
    outdoorButton.repaint();
    indoorButton.repaint();
}

void VeltraneEditor::launchFileChooser()
{
    fileChooser = std::make_unique<juce::FileChooser> (
        "Load Impulse Response", juce::File::getSpecialLocation (juce::File::userHomeDirectory), "*.wav;*.aiff;*.aif");

    // The chooser is owned by this editor and destroyed with it, so its
    // callback never outlives the editor; the safe pointer is belt and braces.
    fileChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safeThis = juce::Component::SafePointer<VeltraneEditor> (this)] (const juce::FileChooser& chooser)
        {
            if (safeThis != nullptr)
                safeThis->loadImpulseResponseFile (chooser.getResult());
        });
}

void VeltraneEditor::loadImpulseResponseFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.exists() || file.isDirectory())
        return;

    processor.loadImpulseResponse (file);

    // A refused file shows its name until the next timer tick.
    irNameLabel.setText (file.getFileNameWithoutExtension(), juce::dontSendNotification);
}

void VeltraneEditor::resetAllParameters()
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
}

void VeltraneEditor::timerCallback() { refreshFromProcessor(); }

bool VeltraneEditor::refreshFromProcessor()
{
    // Knobs, switches and the gear repaint themselves when they change; the
    // editor only brings over what has no component of its own to notice it.
    bool changed = false;

    const auto name = processor.getImpulseResponseName().value_or ("No IR");
    if (irNameLabel.getText() != name)
    {
        irNameLabel.setText (name, juce::dontSendNotification);
        changed = true;
    }

    const bool indoor = processor.parameters.getRawParameterValue (IDs::scene)->load() >= 50.0f;
    if (indoor != shownIndoor)
    {
        updateSceneButtonColors();
        changed = true;
    }

    return changed;
}

void VeltraneEditor::layOutSection (const QuillmarAudio::SectionPanel& panel, juce::Slider& large,
                                    std::initializer_list<juce::Slider*> small, std::initializer_list<int> offsets)
{
    const int c = panel.getX() + panel.getWidth() / 2;
    large.setBounds (c - 39, panel.getY() + 24, 78, 78);
    const int ys = large.getBottom() + 26;

    auto offset = offsets.begin();
    for (auto* knob : small)
        knob->setBounds (c + *offset++, ys, 44, 44);
}

void VeltraneEditor::resized()
{
    const int W = getWidth(), H = getHeight();

    gearButton.setBounds (W - 42, 9, 22, 22);
    resetButton.setBounds (W - 104, 8, 48, 24);
    settingsOverlay.setBounds (0, 0, W, H);

    inputGain.setBounds (20, 102, 56, 56);
    mix.setBounds (W - 76, 102, 56, 56);
    outputGain.setBounds (W - 144, 102, 56, 56);
    outdoorButton.setBounds (W / 2 - 180, 108, 72, 26);
    indoorButton.setBounds (W / 2 - 102, 108, 72, 26);
    loadButton.setBounds (W / 2 + 10, 108, 60, 26);
    irMix.setBounds (W / 2 + 76, 98, 46, 46);
    irNameLabel.setBounds (W / 2 + 10, 136, 120, 16);

    const int P = (W - 44) / 3;
    depthPanel.setBounds (14, 195, P, 269);
    spacePanel.setBounds (P + 22, 195, P, 269);
    characterPanel.setBounds (2 * P + 30, 195, W - 44 - 2 * P, 269);

    const std::pair<QuillmarAudio::SectionToggle*, QuillmarAudio::SectionPanel*> toggles[] = {
        { &depthToggle, &depthPanel }, { &spaceToggle, &spacePanel }, { &characterToggle, &characterPanel }
    };
    for (const auto& [toggle, panel] : toggles)
        toggle->setBounds (panel->getRight() - 22, panel->getY() + 10, 12, 12);

    layOutSection (depthPanel, depth, { &room, &size, &dampen }, { -76, -22, 32 });
    layOutSection (spacePanel, early, { &late, &absorp }, { -52, 8 });
    layOutSection (characterPanel, air, { &tone, &glue }, { -52, 8 });

    for (const auto& row : knobConfigs)
    {
        row.slider->setColour (juce::Slider::rotarySliderFillColourId, row.colour);
        row.slider->getProperties().set ("bipolar", row.bipolar);
    }
}

void VeltraneEditor::drawKnobValueAndLabel (juce::Graphics& g, juce::Slider& knob, const juce::String& label,
                                            const juce::String& suffix)
{
    const KnobBox k (knob);
    g.setColour (Colors::textTitle);
    g.setFont (Fonts::valueLarge());
    g.drawText (valueText (knob.getValue(), suffix), k.cx - 35, k.bottom + 4, 70, 14, juce::Justification::centred,
                true);

    g.setColour (Colors::textValue);
    g.setFont (Fonts::labelLarge());
    g.drawText (label.toUpperCase(), k.cx - 50, k.bottom + 19, 100, 13, juce::Justification::centred, true);
}

void VeltraneEditor::drawPanelDivider (juce::Graphics& g, const juce::Component& panel,
                                       const juce::Component& largeKnob)
{
    const int c = panel.getX() + panel.getWidth() / 2;
    g.setColour (Colors::dividerInner);
    g.fillRoundedRectangle (static_cast<float> (c - 20), static_cast<float> (largeKnob.getBottom() + 34), 40.0f, 1.0f,
                            0.5f);
}

void VeltraneEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const auto fw = static_cast<float> (W), fh = static_cast<float> (H);

    juce::ColourGradient background (Colors::bgShellTop, 0.0f, 0.0f, Colors::bgShellBottom, 0.0f, fh, false);
    background.addColour (0.6, Colors::bgShellMid);
    g.setGradientFill (background);
    g.fillRoundedRectangle (0.0f, 0.0f, fw, fh, 12.0f);

    g.setColour (Colors::borderShell);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (fw - 1.0f, 0.0f), juce::jmax (fh - 1.0f, 0.0f), 12.0f, 1.0f);

    g.setColour (Colors::borderHeader);
    g.drawLine (0.0f, 40.0f, fw, 40.0f, 1.0f);

    // Logo: ten bars centred on y = 20.
    constexpr int kBarHeights[] = { 4, 7, 11, 15, 13, 9, 12, 8, 5, 3 };
    g.setColour (Colors::logoFill);
    for (int i = 0; i < 10; ++i)
    {
        const float height = 17.0f * static_cast<float> (kBarHeights[i]) / 16.0f;
        g.fillRoundedRectangle (20.42f + 2.8f * static_cast<float> (i), 20.0f - height / 2.0f, 1.54f, height, 0.504f);
    }

    const auto text = [&] (juce::Colour colour, const juce::Font& font, const juce::String& words,
                           juce::Rectangle<int> area, juce::Justification justification)
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (words, area, justification, true);
    };
    const auto centredLeft = juce::Justification::centredLeft;
    const auto centred = juce::Justification::centred;

    text (Colors::textBrand, Fonts::brand(), "QUILLMAR AUDIO", { 57, 0, 150, 40 }, centredLeft);
    text (Colors::textTitle, Fonts::title(), "Veltrane", { 20, 56, 300, 24 }, centredLeft);

    juce::GlyphArrangement titleGlyphs;
    titleGlyphs.addLineOfText (Fonts::title(), "Veltrane", 0.0f, 0.0f);
    const int titleWidth = static_cast<int> (titleGlyphs.getBoundingBox (0, -1, true).getWidth());
    text (Colors::textMuted, Fonts::version(), "v1.1", { titleWidth + 30, 62, 60, 14 }, centredLeft);

    for (const auto& [knob, label] : { std::pair<juce::Slider*, const char*> { &inputGain, "IN" },
                                       std::pair<juce::Slider*, const char*> { &outputGain, "OUT" },
                                       std::pair<juce::Slider*, const char*> { &mix, "DRY / WET" } })
    {
        const KnobBox k (*knob);
        text (Colors::textLabel, Fonts::label(), label, { k.cx - 40, k.y - 16, 80, 12 }, centred);
    }

    const auto o = outdoorButton.getBounds(), i = indoorButton.getBounds();
    const int m = (o.getX() + i.getRight()) / 2;
    text (Colors::textLabel, Fonts::label(), "MODUS", { m - 40, o.getY() - 16, 80, 12 }, centred);

    const KnobBox mixBox (mix);
    text (Colors::textValue, Fonts::value(), juce::String (juce::roundToInt (mix.getValue())),
          { mixBox.cx - 30, mixBox.bottom + 2, 60, 13 }, centred);

    for (auto* gainKnob : { &inputGain, &outputGain })
    {
        double v = gainKnob->getValue();
        if (std::abs (v) < 0.05)
            v = 0.0; // never "-0.0 dB"
        const KnobBox k (*gainKnob);
        text (Colors::textValue, Fonts::value(), juce::String (v, 1) + " dB", { k.cx - 30, k.bottom + 2, 60, 13 },
              centred);
    }

    juce::ColourGradient divider (juce::Colours::transparentBlack, 20.0f, 184.5f, juce::Colours::transparentBlack,
                                  fw - 20.0f, 184.5f, false);
    divider.addColour (0.35, Colors::borderDivider);
    divider.addColour (0.65, Colors::borderDivider);
    g.setGradientFill (divider);
    g.fillRect (20.0f, 184.5f, fw - 40.0f, 1.0f);

    drawKnobValueAndLabel (g, depth, "Depth", "%");
    drawKnobValueAndLabel (g, room, "Reflections", "%");
    drawKnobValueAndLabel (g, size, "Size", "%");
    drawKnobValueAndLabel (g, dampen, "Dampen", "%");
    drawPanelDivider (g, depthPanel, depth);

    drawKnobValueAndLabel (g, early, "Early", "%");
    drawKnobValueAndLabel (g, late, "Late", "%");
    drawKnobValueAndLabel (g, absorp, "Absorp", "%");

    const KnobBox irBox (irMix);
    text (Colors::textTitle, Fonts::valueLarge(), juce::String (juce::roundToInt (irMix.getValue())),
          { irBox.x + irBox.w + 4, irBox.cy - 14, 44, 14 }, centredLeft);
    text (Colors::textValue, Fonts::labelLarge(), "IR MIX", { irBox.x + irBox.w + 4, irBox.cy + 1, 44, 12 },
          centredLeft);
    drawPanelDivider (g, spacePanel, early);

    drawKnobValueAndLabel (g, air, "Air", "%");
    drawKnobValueAndLabel (g, tone, "Tone", "%");
    drawKnobValueAndLabel (g, glue, "Glue", "%");
    drawPanelDivider (g, characterPanel, air);

    g.setColour (Colors::footerMarks);
    for (const int offset : { -18, -5, 8 })
        g.fillRoundedRectangle (static_cast<float> (W / 2 + offset), fh - 9.75f, 10.0f, 1.5f, 1.0f);
}
