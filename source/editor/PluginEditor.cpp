/*
 * Builds the plug-in window from two row tables, one per knob and one per section, each turned
 * into a component array bound to the processor's parameter state. Knobs follow their parameters
 * through their attachments, while a timer pulls the impulse-response name and the scene choice
 * from the processor. resized places every child at fixed offsets from the window's edges or
 * centre; paint draws the shell, header, logo and every knob's caption in the same caption boxes
 * that a knob's value change repaints. The scene buttons and reset write parameters with
 * setValueNotifyingHost, so hosts see those changes.
 */
#include "editor/PluginEditor.h"

#include "editor/Colors.h"
#include "editor/Fonts.h"
#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"

#include <utility>

namespace
{
namespace Colors = QuillmarAudio::Colors;
namespace Fonts = QuillmarAudio::Fonts;
namespace IDs = ParameterLayout::IDs;
using QuillmarAudio::KnobCaption;
using QuillmarAudio::KnobConfig;
using QuillmarAudio::ParameterKnob;
using QuillmarAudio::SectionConfig;
using QuillmarAudio::SectionControls;

/** The knobs in set-up order, which is also their z-order. */
const std::array knobConfigs {
    KnobConfig { ParameterLayout::inputGain, Colors::teal, true, KnobCaption::header, "In",
                 "Level going into Veltrane" },
    KnobConfig { ParameterLayout::outputGain, Colors::teal, true, KnobCaption::header, "Out", "Final output level" },
    KnobConfig { ParameterLayout::mix, Colors::teal, false, KnobCaption::header, "Dry / Wet",
                 "Blend between your dry signal and the processed sound" },
    KnobConfig { ParameterLayout::depth, Colors::teal, false, KnobCaption::section, "Depth",
                 "How far back the sound sits - higher pushes it further away, lower keeps it up front" },
    KnobConfig { ParameterLayout::room, Colors::teal, false, KnobCaption::section, "Reflections",
                 "Amount of reflected ambience around the sound - up for more, down for a drier, more direct sound" },
    KnobConfig { ParameterLayout::size, Colors::teal, false, KnobCaption::section, "Size",
                 "How wide and spacious the placement feels - up to spread it out, down to keep it focused" },
    KnobConfig { ParameterLayout::early, Colors::mint, false, KnobCaption::section, "Early",
                 "Sense of nearby surfaces and the first sense of a room - up for a more reflective space" },
    KnobConfig { ParameterLayout::late, Colors::mint, false, KnobCaption::section, "Late",
                 "Amount of lingering tail around the sound - up for a longer, more sustained ambience" },
    KnobConfig { ParameterLayout::absorp, Colors::mint, false, KnobCaption::section, "Absorp",
                 "How much the surrounding space soaks up high frequencies - up for a darker, softer ambience, down "
                 "to keep it open and bright" },
    KnobConfig { ParameterLayout::irMix, Colors::mint, false, KnobCaption::beside, "IR MIX",
                 "Blend in a loaded space - up to favour the loaded character" },
    KnobConfig { ParameterLayout::dampen, Colors::teal, false, KnobCaption::section, "Dampen",
                 "Tames brightness in the ambient tail - up for a softer, warmer space" },
    KnobConfig { ParameterLayout::air, Colors::warm, false, KnobCaption::section, "Air",
                 "Openness and high-end shimmer - down to soften and pull the sound further away" },
    KnobConfig { ParameterLayout::tone, Colors::warm, false, KnobCaption::section, "Tone",
                 "Overall tonal balance of the space - up for brighter, down for darker and more distant" },
    KnobConfig { ParameterLayout::glue, Colors::warm, false, KnobCaption::section, "Glue",
                 "Binds the sound into a shared, cohesive space - up for a more unified blend" },
};
// Ties the table to kNumKnobs, so a row added or removed without changing the constant fails at
// compile time with a plain message.
static_assert (std::tuple_size_v<decltype (knobConfigs)> == VeltraneEditor::kNumKnobs);

const std::array sectionConfigs {
    SectionConfig { "Depth", Colors::teal, ParameterLayout::depthEnable, "Switches the whole Depth section on or off",
                    ParameterLayout::depth },
    SectionConfig { "Space", Colors::mint, ParameterLayout::spaceEnable, "Switches the whole Space section on or off",
                    ParameterLayout::early },
    SectionConfig { "Character", Colors::warm, ParameterLayout::characterEnable,
                    "Switches the whole Character section on or off", ParameterLayout::air },
};
static_assert (std::tuple_size_v<decltype (sectionConfigs)> == VeltraneEditor::kNumSections);

/** One item per row, each built from its row and the parameter state, in
    place: the items are components and can be neither copied nor moved. */
template <typename Item, typename Row, size_t N, size_t... I>
std::array<Item, N> buildFromRows (const std::array<Row, N>& rows, juce::AudioProcessorValueTreeState& state,
                                   std::index_sequence<I...>)
{
    // The pack expands to one constructor call per index; for N = 3 it gives { Item (rows[0],
    // state), Item (rows[1], state), Item (rows[2], state) }, and returning the braced list builds
    // each element directly in the result.
    return { Item (rows[I], state)... };
}

template <typename Item, typename Row, size_t N>
std::array<Item, N> buildFromRows (const std::array<Row, N>& rows, juce::AudioProcessorValueTreeState& state)
{
    // Supplies the index pack 0 to N-1 for the overload above.
    return buildFromRows<Item> (rows, state, std::make_index_sequence<N>());
}

// alpha is on the 0 to 255 scale, so 0x40 gives 64/255 opacity.
juce::Colour withAlpha (juce::Colour colour, int alpha) { return colour.withAlpha (static_cast<juce::uint8> (alpha)); }

// Formats by unit. "%" rounds and drops the unit (42.6 gives "43"). "dB" keeps one decimal and the
// unit (-3.04 gives "-3.0 dB"). No unit keeps one decimal. Any other unit rounds and appends it
// (120.4 with "ms" gives "120 ms").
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

// The unit comes from the parameter layout row, not from the knob table.
juce::String unitOf (const KnobConfig& config) { return ParameterLayout::rowOf (config.parameter).unit; }

// Text too wide for its box is shortened with an ellipsis instead of spilling out.
void drawText (juce::Graphics& g, juce::Colour colour, const juce::Font& font, const juce::String& words,
               juce::Rectangle<int> area, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (words, area, justification, true);
}

/** x, y, w, h of a knob and its integer centre, as the painting uses them. */
struct KnobBox
{
    // Centres use integer division: a knob at x 20 with width 56 has cx 48, and an odd width
    // rounds down.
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

// ParameterKnob has no default constructor, so both arrays must be filled here in the initializer
// list.
VeltraneEditor::VeltraneEditor (VeltraneProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      veltraneProcessor (owner),
      knobs (buildFromRows<ParameterKnob> (knobConfigs, owner.parameters)),
      sections (buildFromRows<SectionControls> (sectionConfigs, owner.parameters))
{
    setLookAndFeel (&lookAndFeel);

    for (auto& knob : knobs)
    {
        // Only the knob and its value text change with its value.
        knob.onValueChange = [this, &knob]
        {
            knob.repaint();
            const auto boxes = captionBoxes (knob);
            // One repaint covers both caption boxes. For the In knob, label (8, 86, 80, 12) and
            // value (18, 160, 60, 13) join into (8, 86, 80, 87).
            repaint (boxes.value.getUnion (boxes.label));
        };
        // Knobs are added first, so every later child sits above them.
        addAndMakeVisible (knob);
    }

    loadButton.setComponentID ("loadIR");
    loadButton.setColour (juce::TextButton::buttonColourId, Colors::bgInput);
    loadButton.setColour (juce::TextButton::textColourOffId, Colors::textLabel);
    loadButton.setColour (juce::TextButton::buttonOnColourId, Colors::teal);
    loadButton.setColour (juce::TextButton::textColourOnId, Colors::textOnAccent);
    loadButton.onClick = [this] { launchFileChooser(); };
    addAndMakeVisible (loadButton);

    irNameLabel.setComponentID ("irName");
    // This is the same text the timer falls back to, so the first tick changes nothing while no IR
    // is loaded.
    irNameLabel.setText ("No IR", juce::dontSendNotification);
    irNameLabel.setFont (Fonts::version());
    irNameLabel.setColour (juce::Label::textColourId, Colors::textMuted);
    irNameLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (irNameLabel);

    // Adds the scene buttons here, after the IR controls and before the panels, which fixes their
    // place in the z-order.
    setupSceneButtons();

    // Panels above the knobs (they let clicks through), toggles above the panels.
    for (auto& section : sections)
        addAndMakeVisible (section.panel);
    for (auto& section : sections)
        addAndMakeVisible (section.toggle);

    loadButton.setTooltip ("Load a space to colour the sound");

    gearButton.setComponentID ("gear");
    // The overlay covers the whole window; the gear only shows it.
    gearButton.onClick = [this] { settingsOverlay.setVisible (true); };
    addAndMakeVisible (gearButton);

    resetButton.setComponentID ("reset");
    resetButton.setColour (juce::TextButton::buttonColourId, Colors::bgShellMid);
    resetButton.setColour (juce::TextButton::textColourOffId, Colors::textLabel);
    resetButton.setTooltip ("Reset all parameters to default");
    resetButton.onClick = [this] { resetAllParameters(); };
    addAndMakeVisible (resetButton);

    settingsOverlay.setComponentID ("settings");
    // The overlay's reset does the same as the header's RESET button.
    settingsOverlay.resetAllButton.onClick = [this] { resetAllParameters(); };
    // addChildComponent leaves it hidden, and being added last puts it above every other child
    // when shown.
    addChildComponent (settingsOverlay);

    // setSize triggers resized, which lays out all the children added above.
    setSize (kWidth, kHeight);
    startTimer (kTimerIntervalMs);
}

VeltraneEditor::~VeltraneEditor()
{
    // Stopped first so no tick runs during teardown.
    stopTimer();
    // The look-and-feel is a member that is destroyed with the editor, so the editor drops its
    // reference to it first.
    setLookAndFeel (nullptr);
}

ParameterKnob& VeltraneEditor::knobFor (ParameterLayout::Index parameter)
{
    for (auto& knob : knobs)
        if (knob.config.parameter == parameter)
            return knob;
    jassertfalse; // every caller names one of the fourteen
    return knobs.front();
}

void VeltraneEditor::setupSceneButtons()
{
    // The parameter is looked up once, and its pointer is captured by both click handlers.
    auto* scene = veltraneProcessor.parameters.getParameter (IDs::scene);

    for (auto* button : { &outdoorButton, &indoorButton })
    {
        button->setColour (juce::TextButton::buttonColourId, Colors::bgShellMid);
        button->setColour (juce::TextButton::textColourOffId, Colors::textLabel);
        // The buttons keep no toggle state of their own; their highlight comes only from the scene
        // parameter in updateSceneButtonColors.
        button->setClickingTogglesState (false);
        addAndMakeVisible (*button);
    }
    outdoorButton.setComponentID ("outdoor");
    indoorButton.setComponentID ("indoor");

    outdoorButton.onClick = [this, scene]
    {
        // Normalised 0 picks outdoor and 1 indoor, and the colours are updated here instead of
        // waiting for the timer.
        scene->setValueNotifyingHost (0.0f);
        updateSceneButtonColors();
    };
    indoorButton.onClick = [this, scene]
    {
        scene->setValueNotifyingHost (1.0f);
        updateSceneButtonColors();
    };

    // Shows the stored scene from the start.
    updateSceneButtonColors();
}

void VeltraneEditor::updateSceneButtonColors()
{
    // Reads the raw value, so the threshold of 50 is in the parameter's own units; anything at or
    // above it counts as indoor.
    const bool indoor = veltraneProcessor.parameters.getRawParameterValue (IDs::scene)->load() >= 50.0f;
    // Records the side now shown; refreshFromProcessor compares against it to catch changes not
    // made by these buttons.
    shownIndoor = indoor;
    auto& active = indoor ? indoorButton : outdoorButton;
    auto& inactive = indoor ? outdoorButton : indoorButton;

    active.setColour (juce::TextButton::buttonColourId, withAlpha (Colors::teal, 0x40));
    active.setColour (juce::TextButton::textColourOffId, Colors::teal);
    inactive.setColour (juce::TextButton::buttonColourId, Colors::bgShellMid);
    inactive.setColour (juce::TextButton::textColourOffId, Colors::textMuted);
    // Both buttons repaint, because both change colour.
    outdoorButton.repaint();
    indoorButton.repaint();
}

void VeltraneEditor::launchFileChooser()
{
    // Opens in the home folder with WAV and AIFF files listed; assigning a new chooser destroys
    // any earlier one.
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
    // A cancelled chooser yields an empty file, which stops here along with missing paths and
    // folders.
    if (file.getFullPathName().isEmpty() || ! file.exists() || file.isDirectory())
        return;

    veltraneProcessor.loadImpulseResponse (file);

    // A refused file shows its name until the next timer tick.
    irNameLabel.setText (file.getFileNameWithoutExtension(), juce::dontSendNotification);
}

void VeltraneEditor::resetAllParameters()
{
    // Only ranged parameters have a default, so others are skipped. The default and the write are
    // both normalised, and each write notifies the host, so knobs follow through their
    // attachments.
    for (auto* parameter : veltraneProcessor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
}

// The returned flag is ignored here, because the label and buttons repaint themselves when they
// change.
void VeltraneEditor::timerCallback() { refreshFromProcessor(); }

bool VeltraneEditor::refreshFromProcessor()
{
    // Knobs, switches and the gear repaint themselves when they change; the
    // editor only brings over what has no component of its own to notice it.
    bool changed = false;

    // An empty optional means no impulse response is loaded.
    const auto name = veltraneProcessor.getImpulseResponseName().value_or ("No IR");
    // Compared first so that an unchanged name neither sets the label again nor repaints it.
    if (irNameLabel.getText() != name)
    {
        irNameLabel.setText (name, juce::dontSendNotification);
        changed = true;
    }

    // Catches scene changes made outside the two buttons, such as by host automation, using the
    // same threshold as updateSceneButtonColors.
    const bool indoor = veltraneProcessor.parameters.getRawParameterValue (IDs::scene)->load() >= 50.0f;
    if (indoor != shownIndoor)
    {
        updateSceneButtonColors();
        changed = true;
    }

    return changed;
}

void VeltraneEditor::layOutSection (const SectionControls& section,
                                    std::initializer_list<std::pair<ParameterLayout::Index, int>> smallKnobOffsets)
{
    const auto& panel = section.panel;
    // c is the panel's centre x. The 78-pixel large knob is centred on it 24 below the panel's
    // top, and the 44-pixel small knobs share a row 26 below it, each at c plus its offset. In the
    // Depth panel (x 14, width 225), c is 126, the large knob spans 87 to 165, and offsets -76,
    // -22 and 32 place the small knobs at 50, 104 and 158, 10 apart and centred on c.
    const int c = panel.getX() + panel.getWidth() / 2;
    auto& large = knobFor (section.config.largeKnob);
    large.setBounds (c - 39, panel.getY() + 24, 78, 78);
    const int ys = large.getBottom() + 26;

    for (const auto& [parameter, offset] : smallKnobOffsets)
        knobFor (parameter).setBounds (c + offset, ys, 44, 44);
}

void VeltraneEditor::resized()
{
    const int W = getWidth(), H = getHeight();

    // Header controls hang from the right edge: at width 720, the gear starts at 678 and reset at
    // 616.
    gearButton.setBounds (W - 42, 9, 22, 22);
    resetButton.setBounds (W - 104, 8, 48, 24);
    settingsOverlay.setBounds (0, 0, W, H);

    // The top row has In at the left, Mix at the right edge, and Out 12 pixels left of Mix (576 to
    // 632, then 644 to 700 at width 720).
    knobFor (ParameterLayout::inputGain).setBounds (20, 102, 56, 56);
    knobFor (ParameterLayout::mix).setBounds (W - 76, 102, 56, 56);
    knobFor (ParameterLayout::outputGain).setBounds (W - 144, 102, 56, 56);
    // These hang from the centre: at width 720 the two scene buttons sit at 180 and 258, Load IR
    // at 370 and IR Mix at 436, which leaves 6 pixels within each pair. IR Mix's beside caption
    // fills 486 to 530.
    outdoorButton.setBounds (W / 2 - 180, 108, 72, 26);
    indoorButton.setBounds (W / 2 - 102, 108, 72, 26);
    loadButton.setBounds (W / 2 + 10, 108, 60, 26);
    knobFor (ParameterLayout::irMix).setBounds (W / 2 + 76, 98, 46, 46);
    irNameLabel.setBounds (W / 2 + 10, 136, 120, 16);

    // The structured binding relies on sectionConfigs being in Depth, Space, Character order.
    auto& [depthSection, spaceSection, characterSection] = sections;
    // Three panels share the width after 14-pixel margins and two 8-pixel gaps. At 720, P is (720
    // - 44) / 3 = 225 and the third panel takes the leftover 226, so the right margin stays 14
    // despite the integer division.
    const int P = (W - 44) / 3;
    depthSection.panel.setBounds (14, 195, P, 269);
    spaceSection.panel.setBounds (P + 22, 195, P, 269);
    characterSection.panel.setBounds (2 * P + 30, 195, W - 44 - 2 * P, 269);

    for (auto& section : sections)
        section.toggle.setBounds (section.panel.getRight() - 22, section.panel.getY() + 10, 12, 12);

    layOutSection (depthSection,
                   { { ParameterLayout::room, -76 }, { ParameterLayout::size, -22 }, { ParameterLayout::dampen, 32 } });
    layOutSection (spaceSection, { { ParameterLayout::late, -52 }, { ParameterLayout::absorp, 8 } });
    layOutSection (characterSection, { { ParameterLayout::tone, -52 }, { ParameterLayout::glue, 8 } });

    // Re-applies each knob's accent colour and bipolar flag on every resize.
    for (auto& knob : knobs)
        knob.applyConfig();
}

// Header puts the value below the knob and the label above it; for In at (20, 102, 56, 56) that
// gives value (18, 160, 60, 13) and label (8, 86, 80, 12). Section stacks value then label below
// the knob. Beside puts both 4 pixels right of the knob, with the value ending at the centre line
// and the label starting one pixel below it.
VeltraneEditor::CaptionBoxes VeltraneEditor::captionBoxes (const ParameterKnob& knob)
{
    const KnobBox k (knob);
    switch (knob.config.caption)
    {
        case KnobCaption::header:
            return { { k.cx - 30, k.bottom + 2, 60, 13 }, { k.cx - 40, k.y - 16, 80, 12 } };
        case KnobCaption::section:
            return { { k.cx - 35, k.bottom + 4, 70, 14 }, { k.cx - 50, k.bottom + 19, 100, 13 } };
        case KnobCaption::beside:
            // The beside case falls through to the return after the switch.
            break;
    }
    return { { k.x + k.w + 4, k.cy - 14, 44, 14 }, { k.x + k.w + 4, k.cy + 1, 44, 12 } };
}

void VeltraneEditor::drawKnobValueAndLabel (juce::Graphics& g, const ParameterKnob& knob, const juce::String& label,
                                            const juce::String& suffix)
{
    const auto boxes = captionBoxes (knob);
    // Only section captions come here: the large value font, then an upper-cased label.
    drawText (g, Colors::textTitle, Fonts::valueLarge(), valueText (knob.getValue(), suffix), boxes.value,
              juce::Justification::centred);
    drawText (g, Colors::textValue, Fonts::labelLarge(), label.toUpperCase(), boxes.label,
              juce::Justification::centred);
}

void VeltraneEditor::drawCaption (juce::Graphics& g, const ParameterKnob& knob)
{
    const auto& config = knob.config;
    const auto boxes = captionBoxes (knob);
    const auto centred = juce::Justification::centred;

    switch (config.caption)
    {
        case KnobCaption::header:
        {
            const double v = knob.getValue();
            // For example, -0.04 with unit dB prints "0.0 dB".
            const double shown = std::abs (v) < 0.05 ? 0.0 : v; // never "-0.0 dB"
            drawText (g, Colors::textLabel, Fonts::label(), juce::String (config.label).toUpperCase(), boxes.label,
                      centred);
            drawText (g, Colors::textValue, Fonts::value(), valueText (shown, unitOf (config)), boxes.value, centred);
            break;
        }
        case KnobCaption::section:
            drawKnobValueAndLabel (g, knob, config.label, unitOf (config));
            break;
        // Left-aligned so the text starts right next to the knob's edge.
        case KnobCaption::beside:
            drawText (g, Colors::textTitle, Fonts::valueLarge(), valueText (knob.getValue(), unitOf (config)),
                      boxes.value, juce::Justification::centredLeft);
            drawText (g, Colors::textValue, Fonts::labelLarge(), juce::String (config.label).toUpperCase(), boxes.label,
                      juce::Justification::centredLeft);
            break;
    }
}

void VeltraneEditor::drawPanelDivider (juce::Graphics& g, const SectionControls& section)
{
    const auto& panel = section.panel;
    // A 40 by 1 pixel rounded line centred on the panel, 34 pixels below the large knob's bottom.
    const int c = panel.getX() + panel.getWidth() / 2;
    g.setColour (Colors::dividerInner);
    g.fillRoundedRectangle (static_cast<float> (c - 20),
                            static_cast<float> (knobFor (section.config.largeKnob).getBottom() + 34), 40.0f, 1.0f,
                            0.5f);
}

void VeltraneEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const auto fw = static_cast<float> (W), fh = static_cast<float> (H);

    // Vertical gradient from the top shell colour, through the mid colour at 60% of the height, to
    // the bottom colour, filled with the same 12-pixel corner radius as the border.
    juce::ColourGradient background (Colors::bgShellTop, 0.0f, 0.0f, Colors::bgShellBottom, 0.0f, fh, false);
    background.addColour (0.6, Colors::bgShellMid);
    g.setGradientFill (background);
    g.fillRoundedRectangle (0.0f, 0.0f, fw, fh, 12.0f);

    g.setColour (Colors::borderShell);
    // The half-pixel inset puts the 1-pixel stroke on whole pixels, and jmax keeps the size
    // non-negative for a window under one pixel.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (fw - 1.0f, 0.0f), juce::jmax (fh - 1.0f, 0.0f), 12.0f, 1.0f);

    g.setColour (Colors::borderHeader);
    // The separator under the brand row, which spans y 0 to 40.
    g.drawLine (0.0f, 40.0f, fw, 40.0f, 1.0f);

    // Logo: ten bars centred on y = 20.
    constexpr int kBarHeights[] = { 4, 7, 11, 15, 13, 9, 12, 8, 5, 3 };
    g.setColour (Colors::logoFill);
    for (int i = 0; i < 10; ++i)
    {
        // Heights are scaled by 17/16 and each bar is centred on y 20, with bars 2.8 apart. Bar 3
        // (15) becomes 15.94 high, with its top at about 12.03 and its left edge at 28.82.
        const float height = 17.0f * static_cast<float> (kBarHeights[i]) / 16.0f;
        g.fillRoundedRectangle (20.42f + 2.8f * static_cast<float> (i), 20.0f - height / 2.0f, 1.54f, height, 0.504f);
    }

    const auto centredLeft = juce::Justification::centredLeft;
    drawText (g, Colors::textBrand, Fonts::brand(), "QUILLMAR AUDIO", { 57, 0, 150, 40 }, centredLeft);
    drawText (g, Colors::textTitle, Fonts::title(), "Veltrane", { 20, 56, 300, 24 }, centredLeft);

    juce::GlyphArrangement titleGlyphs;
    // The title is laid out off-screen only to measure it; since the title starts at x 20, the
    // version text begins 10 pixels after its right edge whatever width the font gives.
    titleGlyphs.addLineOfText (Fonts::title(), "Veltrane", 0.0f, 0.0f);
    const int titleWidth = static_cast<int> (titleGlyphs.getBoundingBox (0, -1, true).getWidth());
    drawText (g, Colors::textMuted, Fonts::version(), "v1.1", { titleWidth + 30, 62, 60, 14 }, centredLeft);

    const auto o = outdoorButton.getBounds(), i = indoorButton.getBounds();
    // Centred over both scene buttons: at width 720 they span 180 to 330, so m is 255 and the
    // label box runs from 215 to 295, 16 pixels above the buttons.
    const int m = (o.getX() + i.getRight()) / 2;
    drawText (g, Colors::textLabel, Fonts::label(), "MODUS", { m - 40, o.getY() - 16, 80, 12 },
              juce::Justification::centred);

    // The divider fades from transparent at both ends to the divider colour between 35% and 65% of
    // its length.
    juce::ColourGradient divider (juce::Colours::transparentBlack, 20.0f, 184.5f, juce::Colours::transparentBlack,
                                  fw - 20.0f, 184.5f, false);
    divider.addColour (0.35, Colors::borderDivider);
    divider.addColour (0.65, Colors::borderDivider);
    g.setGradientFill (divider);
    g.fillRect (20.0f, 184.5f, fw - 40.0f, 1.0f);

    // Each text has its own place, so the order among them does not matter.
    for (auto& knob : knobs)
        drawCaption (g, knob);
    // The dividers read the large knobs' bounds, so they rely on resized having placed them.
    for (const auto& section : sections)
        drawPanelDivider (g, section);

    g.setColour (Colors::footerMarks);
    // Three 10-pixel marks, 3 pixels apart and centred on the window: at width 720 they start at
    // 342, 355 and 368.
    for (const int offset : { -18, -5, 8 })
        g.fillRoundedRectangle (static_cast<float> (W / 2 + offset), fh - 9.75f, 10.0f, 1.5f, 1.0f);
}
