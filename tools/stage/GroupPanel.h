#pragma once

#include "stage/StageModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The selected group's settings and linked values as controls: its name,
    mute, trim, interaction and position (the settings the surface writes),
    and its twelve linked parameters, each in its own range and unit.
    Shows what the file holds; a control the user moves reports the edit
    through the callbacks, and `finished` marks the value to keep for undo
    (the end of a drag, or any change made without dragging). */
class GroupPanel : public juce::Component
{
public:
    enum class Setting
    {
        trim,
        interaction,
        x,
        y,
        z
    };

    GroupPanel();
    ~GroupPanel() override;

    /** Shows a group of the snapshot; no notifications are sent. */
    void show (const StageModel::Group& group, bool writable);

    std::function<void (int group)> onSelectGroup;
    std::function<void (const juce::String& name)> onRename;
    std::function<void (bool mute)> onMute;
    std::function<void (Setting, float value, float before, bool finished)> onSetting;
    std::function<void (int linkedIndex, float value, float before, bool finished)> onLinked;

    /** The control of a linked parameter, for tests and the screenshot. */
    juce::Slider& linkedSlider (int linkedIndex);
    juce::Slider& settingSlider (Setting setting);
    juce::ToggleButton& muteButton() noexcept { return mute; }
    juce::ComboBox& groupSelector() noexcept { return selector; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    struct LabelledSlider;
    LabelledSlider& add (std::vector<std::unique_ptr<LabelledSlider>>& into, const juce::String& name, double minimum,
                         double maximum, double interval, const juce::String& suffix);

    juce::ComboBox selector;
    juce::TextEditor name;
    juce::ToggleButton mute { "Mute" };
    std::vector<std::unique_ptr<LabelledSlider>> settings;
    std::vector<std::unique_ptr<LabelledSlider>> linked;
    int linkedTitleY = 0;
};
