#pragma once

#include "editor/GearButton.h"
#include "editor/ParameterKnob.h"
#include "editor/SectionControls.h"
#include "editor/SettingsOverlay.h"
#include "editor/SoftwareLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class VeltraneProcessor;

/** The plug-in window: 720 x 540, fourteen knobs in a header and three
    sections, scene buttons, section switches, an impulse-response loader,
    reset and a settings panel. Every control is bound to the parameter
    tree; children carry component IDs (the parameter id for a knob) so
    hosts' accessibility tools and tests can find them. The knobs and the
    sections are built from one row each (`knobConfigs`, `sectionConfigs`
    in the implementation). */
class VeltraneEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit VeltraneEditor (VeltraneProcessor&);
    ~VeltraneEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    using KnobConfig = QuillmarAudio::KnobConfig;
    static constexpr size_t kNumKnobs = 14;
    static constexpr size_t kNumSections = 3;

    /** What the file chooser's callback does with the chosen file. */
    void loadImpulseResponseFile (const juce::File& file);

    /** Returns every parameter to its default; the impulse response stays. */
    void resetAllParameters();

    void setupSceneButtons();
    void updateSceneButtonColors();
    void timerCallback() override;

    /** What the timer does: brings the IR name and the scene buttons up to
        date. Returns whether anything shown changed; an editor with nothing
        new repaints nothing. */
    bool refreshFromProcessor();

    static constexpr int kWidth = 720;
    static constexpr int kHeight = 540;
    static constexpr int kTimerIntervalMs = 33;

private:
    QuillmarAudio::ParameterKnob& knobFor (ParameterLayout::Index parameter);
    void launchFileChooser();
    /** Where a knob's value text and label are drawn. */
    struct CaptionBoxes
    {
        juce::Rectangle<int> value, label;
    };
    static CaptionBoxes captionBoxes (const QuillmarAudio::ParameterKnob& knob);
    void drawCaption (juce::Graphics&, const QuillmarAudio::ParameterKnob& knob);
    void drawKnobValueAndLabel (juce::Graphics&, const QuillmarAudio::ParameterKnob& knob, const juce::String& label,
                                const juce::String& suffix);
    void layOutSection (const QuillmarAudio::SectionControls& section,
                        std::initializer_list<std::pair<ParameterLayout::Index, int>> smallKnobOffsets);
    void drawPanelDivider (juce::Graphics&, const QuillmarAudio::SectionControls& section);

    // Not `processor`: that is the base class's reference to the same object.
    VeltraneProcessor& veltraneProcessor;
    QuillmarAudio::SoftwareLookAndFeel lookAndFeel;

    std::array<QuillmarAudio::ParameterKnob, kNumKnobs> knobs; // in set-up (z) order
    juce::TextButton outdoorButton { "OUTDOOR" }, indoorButton { "INDOOR" };
    juce::TextButton loadButton { "Load IR" };
    juce::Label irNameLabel;
    std::unique_ptr<juce::FileChooser> fileChooser;

    std::array<QuillmarAudio::SectionControls, kNumSections> sections; // Depth, Space, Character

    juce::TooltipWindow tooltipWindow { this, 700 };
    QuillmarAudio::GearButton gearButton;
    juce::TextButton resetButton { "RESET" };
    QuillmarAudio::SettingsOverlay settingsOverlay;
    bool shownIndoor = false; // the scene side the buttons show

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltraneEditor)
};
