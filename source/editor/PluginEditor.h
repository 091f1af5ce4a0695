#pragma once

#include "GearButton.h"
#include "SectionPanel.h"
#include "SectionToggle.h"
#include "SettingsOverlay.h"
#include "SoftwareLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VeltraneProcessor;

/** The plug-in window: 720 x 540, fourteen knobs in a header and three
    sections, scene buttons, section switches, an impulse-response loader,
    reset and a settings panel. Every control is bound to the parameter
    tree; children carry component IDs (the parameter id for a knob) so
    hosts' accessibility tools and tests can find them. */
class VeltraneEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit VeltraneEditor (VeltraneProcessor&);
    ~VeltraneEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    struct KnobConfig
    {
        juce::Slider* slider;
        juce::Colour colour;
        bool bipolar;
    };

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
    void setUpKnob (juce::Slider& knob, const juce::String& parameterId);
    void launchFileChooser();
    void drawKnobValueAndLabel (juce::Graphics&, juce::Slider& knob, const juce::String& label,
                                const juce::String& suffix);
    void layOutSection (const QuillmarAudio::SectionPanel& panel, juce::Slider& large,
                        std::initializer_list<juce::Slider*> small, std::initializer_list<int> offsets);
    void drawPanelDivider (juce::Graphics&, const juce::Component& panel, const juce::Component& largeKnob);

    VeltraneProcessor& processor;
    QuillmarAudio::SoftwareLookAndFeel lookAndFeel;
    std::vector<KnobConfig> knobConfigs;

    juce::Slider inputGain, outputGain, mix;
    juce::TextButton outdoorButton { "OUTDOOR" }, indoorButton { "INDOOR" };
    juce::Slider depth, room, size, dampen, early, late, absorp, irMix;
    juce::TextButton loadButton { "Load IR" };
    juce::Label irNameLabel;
    juce::Slider air, tone, glue;

    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::unique_ptr<juce::FileChooser> fileChooser;

    QuillmarAudio::SectionPanel depthPanel, spacePanel, characterPanel;
    QuillmarAudio::SectionToggle depthToggle, spaceToggle, characterToggle;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> toggleAttachments;

    juce::TooltipWindow tooltipWindow { this, 700 };
    GearButton gearButton;
    juce::TextButton resetButton { "RESET" };
    SettingsOverlay settingsOverlay;
    bool shownIndoor = false; // the scene side the buttons show

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltraneEditor)
};
