#pragma once

#include "editor/SoftwareLookAndFeel.h"
#include "stage/GroupPanel.h"
#include "stage/MemberList.h"
#include "stage/StageModel.h"
#include "stage/StageView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** Veltrane Stage's window content: the stage seen from above, the selected
    group's controls and its members, refreshed from the group file about
    30 times a second while anything it shows moves (10 once all is still),
    and painted only where something changed. Every edit
    the user makes can be undone (Ctrl+Z) and redone (Ctrl+Shift+Z). */
class StageComponent : public juce::Component, private juce::Timer
{
public:
    static constexpr int kRefreshHz = 30;
    /** How often the file is looked at once nothing has changed for kSettleSeconds. */
    static constexpr int kIdleRefreshHz = 10;
    static constexpr double kSettleSeconds = 1.0;

    explicit StageComponent (std::string groupFilePath);
    ~StageComponent() override;

    /** Reads the file at once (the timer does it too), as if `seconds`
        had passed since the last refresh. */
    void refreshNow (double seconds = 1.0 / kRefreshHz);

    void selectGroup (int group);
    int getSelectedGroup() const noexcept { return stage.getSelectedGroup(); }

    StageModel& getModel() noexcept { return model; }
    StageView& getStageView() noexcept { return stage; }
    GroupPanel& getGroupPanel() noexcept { return panel; }
    MemberList& getMemberList() noexcept { return members; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void timerCallback() override;
    void show();
    juce::String summary() const;

    /** Applies `apply (to)` now and remembers how to go back to `from`. */
    template <typename Value, typename Apply>
    void edit (const juce::String& name, Value from, Value to, Apply apply);
    void moveGroup (int group, float x, float y, float z, bool finished);
    void setSetting (GroupPanel::Setting setting, float value, float before, bool finished);
    void setLinked (int linkedIndex, float value, float before, bool finished);

    QuillmarAudio::SoftwareLookAndFeel lookAndFeel;
    StageModel model;
    StageView stage;
    GroupPanel panel;
    MemberList members;
    juce::TextButton undoButton { "Undo" }, redoButton { "Redo" };
    juce::UndoManager undoManager;
    std::optional<DepthGroup::Settings> moveStart; // where a drag began
    double lastRefresh = 0.0;
    double lastChange = 0.0;
};
