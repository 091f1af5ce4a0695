/*
 * Builds the side panel that shows one group of a stage snapshot and turns the user's edits into
 * callback calls. The constructor creates the group selector, the name editor, the mute toggle,
 * five setting sliders in the order of `Setting`, and one slider per linked parameter. `show`
 * pushes a group's values into these controls without sending notifications. `resized` lays them
 * out and records where `paint` draws the second title, so a layout must happen before that title
 * lands in place. Slider edits pass through each `LabelledSlider::onEdit`, carrying the value from
 * before the edit and a finished flag, on to `onSetting` or `onLinked`.
 */
#include "stage/GroupPanel.h"

#include "editor/Colors.h"
#include "editor/Fonts.h"
#include "processor/ParameterLayout.h"

namespace Colors = QuillmarAudio::Colors;
namespace Fonts = QuillmarAudio::Fonts;

namespace
{
constexpr int kRowHeight = 24;
constexpr int kTitleHeight = 18;
constexpr int kPadding = 10;
constexpr int kLabelWidth = 84;
constexpr int kNameBytes = 32;

/** Slider values and the text a user types are both in the parameter's own
    unit; "%" and "dB" are shown after the number. */
juce::String suffixFor (const char* unit)
{
    // An empty unit gives no suffix; otherwise a space is put in front, so "dB" becomes " dB".
    return juce::String (unit).isEmpty() ? juce::String() : " " + juce::String (unit);
}
} // namespace

/** A linear slider with its name beside it, which reports where a change
    started and whether it is finished. */
struct GroupPanel::LabelledSlider
{
    juce::Label label;
    juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    // The slider value when the current edit began, reported as `before` with every change so a
    // listener can restore it.
    double before = 0.0;
    // True from drag start to drag end; while it is set, changes are reported as unfinished and
    // `showValue` leaves the slider alone.
    bool dragging = false;
    std::function<void (float value, float before, bool finished)> onEdit;

    LabelledSlider (const juce::String& caption, double minimum, double maximum, double interval,
                    const juce::String& suffix)
    {
        label.setText (caption, juce::dontSendNotification);
        label.setFont (Fonts::labelLarge());
        slider.setRange (minimum, maximum, interval);
        slider.setTextValueSuffix (suffix);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 74, kRowHeight - 4);
        slider.setColour (juce::Slider::textBoxOutlineColourId, Colors::borderButton);
        slider.setColour (juce::Slider::textBoxBackgroundColourId, Colors::bgInput);
        slider.setWantsKeyboardFocus (true);
        slider.setTitle (caption);
        // Records the starting value once, so every change during the drag reports the same
        // `before`.
        slider.onDragStart = [this]
        {
            dragging = true;
            before = slider.getValue();
        };
        slider.onValueChange = [this]
        {
            // During a drag `finished` is false; a typed value or a key step is reported as
            // finished, and `before` then moves to the new value so the next edit starts from it.
            if (onEdit)
                onEdit (static_cast<float> (slider.getValue()), static_cast<float> (before), ! dragging);
            if (! dragging)
                before = slider.getValue();
        };
        // Reports the last value again with `finished` true, so each drag ends in exactly one
        // finished edit, e.g. dragging from 0.2 to 0.5 reports (0.3, 0.2, false), (0.5, 0.2,
        // false), then (0.5, 0.2, true).
        slider.onDragEnd = [this]
        {
            dragging = false;
            if (onEdit)
                onEdit (static_cast<float> (slider.getValue()), static_cast<float> (before), true);
            before = slider.getValue();
        };
    }

    // Refreshes from the file are ignored mid-drag, so a snapshot cannot pull the slider away from
    // the mouse.
    void showValue (float value)
    {
        if (! dragging)
        {
            slider.setValue (value, juce::dontSendNotification);
            before = value;
        }
    }
};

GroupPanel::GroupPanel()
{
    // Item IDs are the group numbers themselves, which lets `show` select by `group.number` and
    // keeps every ID above zero.
    for (int g = 1; g <= DepthGroup::kNumGroups; ++g)
        selector.addItem ("Group " + juce::String (g), g);
    selector.setTitle ("Group");
    selector.onChange = [this]
    {
        // `getSelectedId` is 0 when no item is selected, and that case is not reported.
        if (onSelectGroup && selector.getSelectedId() > 0)
            onSelectGroup (selector.getSelectedId());
    };
    addAndMakeVisible (selector);

    name.setTitle ("Group name");
    name.setTextToShowWhenEmpty ("name this group", Colors::textMuted);
    // Caps the typed text at `kNameBytes` characters.
    name.setInputRestrictions (kNameBytes);
    name.setFont (Fonts::value());
    name.setColour (juce::TextEditor::backgroundColourId, Colors::bgInput);
    name.setColour (juce::TextEditor::textColourId, Colors::textValue);
    name.setColour (juce::TextEditor::outlineColourId, Colors::borderButton);
    name.setColour (juce::TextEditor::focusedOutlineColourId, Colors::teal);
    // Return and focus loss both commit, so the same name can be reported twice.
    const auto commitName = [this]
    {
        if (onRename)
            onRename (name.getText());
    };
    name.onReturnKey = commitName;
    name.onFocusLost = commitName;
    addAndMakeVisible (name);

    mute.setWantsKeyboardFocus (true);
    mute.onClick = [this]
    {
        if (onMute)
            onMute (mute.getToggleState());
    };
    addAndMakeVisible (mute);

    // The calls below must follow the order of `Setting`, because `settingSlider` indexes
    // `settings` by the enum value and `show` fills them in the same order.
    const auto addSetting = [this] (Setting which, const juce::String& label, double minimum, double maximum,
                                    double interval, const juce::String& suffix)
    {
        add (settings, label, minimum, maximum, interval, suffix).onEdit =
            [this, which] (float value, float before, bool finished)
        {
            if (onSetting)
                onSetting (which, value, before, finished);
        };
    };
    addSetting (Setting::trim, "Trim", DepthGroup::kMinTrimDb, DepthGroup::kMaxTrimDb, 0.1, " dB");
    addSetting (Setting::interaction, "Interaction", 0.0, 100.0, 0.1, " %");
    addSetting (Setting::x, "Across (x)", DepthGroup::kMinPosition, DepthGroup::kMaxPosition, 0.001, {});
    addSetting (Setting::y, "Height (y)", DepthGroup::kMinPosition, DepthGroup::kMaxPosition, 0.001, {});
    addSetting (Setting::z, "Depth (z)", DepthGroup::kMinPosition, DepthGroup::kMaxPosition, 0.001, {});

    // Slider `i` matches entry `i` of `kLinkedParameters` and of `group.linked`.
    for (int i = 0; i < DepthGroup::kNumLinked; ++i)
    {
        const auto& row = ParameterLayout::rowOf (ParameterLayout::kLinkedParameters[static_cast<size_t> (i)]);
        add (linked, row.name, row.minimum, row.maximum, 0.1, suffixFor (row.unit)).onEdit =
            [this, i] (float value, float before, bool finished)
        {
            if (onLinked)
                onLinked (i, value, before, finished);
        };
    }
}

GroupPanel::~GroupPanel() = default;

GroupPanel::LabelledSlider& GroupPanel::add (std::vector<std::unique_ptr<LabelledSlider>>& into,
                                             const juce::String& label, double minimum, double maximum, double interval,
                                             const juce::String& suffix)
{
    // Each slider is heap-held because its lambdas capture `this`; a reallocating vector of plain
    // objects would leave those pointers dangling.
    into.push_back (std::make_unique<LabelledSlider> (label, minimum, maximum, interval, suffix));
    auto& control = *into.back();
    addAndMakeVisible (control.label);
    addAndMakeVisible (control.slider);
    return control;
}

juce::Slider& GroupPanel::linkedSlider (int linkedIndex) { return linked[static_cast<size_t> (linkedIndex)]->slider; }

juce::Slider& GroupPanel::settingSlider (Setting setting) { return settings[static_cast<size_t> (setting)]->slider; }

void GroupPanel::show (const StageModel::Group& group, bool writable)
{
    selector.setSelectedId (group.number, juce::dontSendNotification);
    // The name is left alone while the user is typing in it, so a refresh cannot wipe an unsaved
    // edit.
    if (! name.hasKeyboardFocus (true))
        name.setText (group.name, juce::dontSendNotification);
    mute.setToggleState (group.settings.mute, juce::dontSendNotification);

    const float settingValues[] = { group.settings.trimDb, group.settings.interactionAmount, group.settings.x,
                                    group.settings.y, group.settings.z };
    for (size_t i = 0; i < settings.size(); ++i)
        settings[i]->showValue (settingValues[i]);
    for (size_t i = 0; i < linked.size(); ++i)
        linked[i]->showValue (group.linked[i]);

    // Only the selector stays enabled on a read-only group, so the user can still switch groups.
    for (auto* component : getChildren())
        if (component != &selector)
            component->setEnabled (writable);
}

void GroupPanel::paint (juce::Graphics& g)
{
    g.fillAll (Colors::bgShellTop);
    g.setColour (Colors::borderSection);
    g.drawVerticalLine (0, 0.0f, static_cast<float> (getHeight()));

    g.setColour (Colors::textLabel);
    g.setFont (Fonts::sectionTitle());
    // Leaves a 16-pixel margin on each side.
    const auto width = getWidth() - 32;
    g.drawText ("GROUP", 16, kPadding, width, kTitleHeight, juce::Justification::centredLeft);
    g.drawText ("LINKED VALUES", 16, linkedTitleY, width, kTitleHeight, juce::Justification::centredLeft);
}

void GroupPanel::resized()
{
    auto area = getLocalBounds().reduced (16, kPadding);
    area.removeFromTop (kTitleHeight + 4);

    auto top = area.removeFromTop (kRowHeight);
    selector.setBounds (top.removeFromLeft (110));
    top.removeFromLeft (8);
    mute.setBounds (top.removeFromRight (70));
    top.removeFromRight (8);
    name.setBounds (top);
    area.removeFromTop (12);

    const auto place = [] (LabelledSlider& control, juce::Rectangle<int> row)
    {
        control.label.setBounds (row.removeFromLeft (kLabelWidth));
        control.slider.setBounds (row);
    };
    for (auto& control : settings)
        place (*control, area.removeFromTop (kRowHeight));

    area.removeFromTop (16);
    // `paint` draws "LINKED VALUES" at this height.
    linkedTitleY = area.getY();
    area.removeFromTop (kTitleHeight + 4);

    // Two columns while there is room for them, one below the other otherwise.
    const bool twoColumns = area.getWidth() >= 2 * (kLabelWidth + 150);
    // The threshold is 2 × (84 + 150) = 468 pixels; with twelve linked values, each column takes
    // six rows.
    const int perColumn = twoColumns ? DepthGroup::kNumLinked / 2 : DepthGroup::kNumLinked;
    auto columns = area.removeFromTop (perColumn * kRowHeight);
    // In one column `left` takes the whole area and `right` is never used, since every index is
    // below `perColumn`.
    auto left = twoColumns ? columns.removeFromLeft (columns.getWidth() / 2).withTrimmedRight (8) : columns;
    auto right = columns.withTrimmedLeft (8);
    for (int i = 0; i < DepthGroup::kNumLinked; ++i)
        place (*linked[static_cast<size_t> (i)], (i < perColumn ? left : right).removeFromTop (kRowHeight));
}
