/*
 * Lays out a header, the stage view, the group panel and the member list, and keeps them in step
 * with a StageModel polled by a timer. Each tick refreshes the model and advances the meters by
 * the measured elapsed time. When the snapshot changed, the tick pushes it to every view through
 * show, and the tick rate drops once nothing has changed for a settle period. Edits arrive as
 * callbacks from the views: drags apply directly while in progress and become one undoable
 * StageEdit when finished, so undo returns to where the gesture began. Undo and redo, by button or
 * key, are followed by refreshNow so the views show the result at once.
 */
#include "stage/StageComponent.h"

#include "editor/Colors.h"
#include "editor/Fonts.h"

namespace Colors = QuillmarAudio::Colors;
namespace Fonts = QuillmarAudio::Fonts;

namespace
{
constexpr int kHeaderHeight = 52;
constexpr int kPanelWidth = 560;
constexpr int kPanelMinWidth = 420;
constexpr int kMembersHeight = 230;
constexpr int kMembersMinHeight = 150;

// JUCE's high-resolution millisecond counter converted to seconds; only differences between
// readings are used.
double nowInSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

/** The group file's path, with the home folder written as "~". */
juce::String shownPath (const std::string& path)
{
    const auto text = juce::String::fromUTF8 (path.c_str());
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    // The length guard stops a home of "/" from turning every absolute path into a "~" path, and
    // the added slash stops /home/ab from matching /home/abc. For example, with home /home/ab, the
    // path /home/ab/x.shm shows as ~/x.shm.
    if (home.length() > 1 && text.startsWith (home + "/"))
        return "~" + text.substring (home.length());
    // An empty path shows a placeholder instead of a blank line.
    return text.isNotEmpty() ? text : juce::String ("(no group file)");
}

/** An edit of the stage's own: what to do, and what undoes it. */
class StageEdit : public juce::UndoableAction
{
public:
    StageEdit (std::function<void()> redoIt, std::function<void()> undoIt)
        : redoFunction (std::move (redoIt)),
          undoFunction (std::move (undoIt))
    {
    }

    // UndoManager::perform calls this at once, so the edit applies as soon as it is recorded;
    // returning true keeps the action in the history.
    bool perform() override
    {
        redoFunction();
        return true;
    }

    bool undo() override
    {
        undoFunction();
        return true;
    }

private:
    std::function<void()> redoFunction, undoFunction;
};
} // namespace

StageComponent::StageComponent (std::string groupFilePath)
    : model (std::move (groupFilePath))
{
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);

    // Both the stage and the panel can select a group, and both go through selectGroup so that
    // every view follows.
    stage.onSelect = [this] (int group) { selectGroup (group); };
    stage.onMove = [this] (int group, float x, float y, float z, bool finished)
    { moveGroup (group, x, y, z, finished); };
    panel.onSelectGroup = [this] (int group) { selectGroup (group); };
    panel.onRename = [this] (const juce::String& name)
    {
        const int group = getSelectedGroup();
        const auto before = model.getSnapshot().group (group).name;
        // An unchanged name records no undo step.
        if (name != before)
            edit ("Rename group", before, name,
                  [this, group] (const juce::String& value) { model.setName (group, value); });
    };
    panel.onMute = [this] (bool mute)
    {
        const int group = getSelectedGroup();
        // The previous mute state is taken to be the opposite of the requested one rather than
        // read from the model.
        edit (mute ? "Mute group" : "Unmute group", ! mute, mute,
              [this, group] (bool value) { model.setMute (group, value); });
    };
    panel.onSetting = [this] (GroupPanel::Setting setting, float value, float before, bool finished)
    { setSetting (setting, value, before, finished); };
    panel.onLinked = [this] (int linkedIndex, float value, float before, bool finished)
    { setLinked (linkedIndex, value, before, finished); };

    // refreshNow re-reads the file at once, so the views and button states reflect the undone edit
    // before the next tick.
    undoButton.onClick = [this]
    {
        undoManager.undo();
        refreshNow();
    };
    redoButton.onClick = [this]
    {
        undoManager.redo();
        refreshNow();
    };
    undoButton.setTooltip ("Undo (Ctrl+Z)");
    redoButton.setTooltip ("Redo (Ctrl+Shift+Z)");

    for (auto* child : std::initializer_list<juce::Component*> { &stage, &panel, &members, &undoButton, &redoButton })
        addAndMakeVisible (child);

    // This first refresh opens the file and fills the snapshot, so the loop below can find groups
    // in use.
    refreshNow();
    for (const auto& group : model.getSnapshot().groups)
        if (group.isInUse())
        {
            selectGroup (group.number);
            break;
        }
    // A selected group of 0 means none; with no group in use, group 1 is chosen so the panel and
    // list have something to show.
    if (getSelectedGroup() == 0)
        selectGroup (1);

    // Timing starts here, so the first tick measures from construction and runs at full rate.
    lastRefresh = nowInSeconds();
    lastChange = lastRefresh;
    startTimerHz (kRefreshHz);
}

StageComponent::~StageComponent()
{
    // The timer stops first so that no tick runs during destruction. The look-and-feel is detached
    // before the lookAndFeel member it points to is destroyed.
    stopTimer();
    setLookAndFeel (nullptr);
}

void StageComponent::selectGroup (int group)
{
    stage.setSelectedGroup (group);
    show();
}

void StageComponent::timerCallback()
{
    const auto now = nowInSeconds();
    const bool changed = model.refresh (now);
    // Meters advance by the measured elapsed time, so the release speed stays the same at the
    // slower idle rate.
    const bool metersMoved = members.advanceMeters (model.getSnapshot(), now - lastRefresh);
    lastRefresh = now;
    if (changed)
        show();

    // Full rate while something moves; a slower look while all is still,
    // back to full rate at the first change.
    if (changed || metersMoved)
        lastChange = now;
    // Stays at 30 Hz until a whole second passes with no model change and no meter movement, then
    // drops to 10 Hz, an interval of 1000 / 10 = 100 ms. startTimer runs only when the interval
    // actually differs, because restarting would reset the countdown on every tick.
    const int rate = now - lastChange < kSettleSeconds ? kRefreshHz : kIdleRefreshHz;
    if (getTimerInterval() != 1000 / rate)
        startTimer (1000 / rate);
}

void StageComponent::refreshNow (double seconds)
{
    model.refresh (nowInSeconds());
    // Meters advance by the nominal seconds passed in, not by measured time. lastRefresh is left
    // alone, so the next tick still measures from the previous tick.
    members.advanceMeters (model.getSnapshot(), seconds);
    show();
}

void StageComponent::show()
{
    const auto& snapshot = model.getSnapshot();
    stage.setSnapshot (snapshot, model.describeProblem());
    const int group = getSelectedGroup();
    // Only a real group updates the panel and member list. The header is repainted because the
    // summary and path drawn there may have changed.
    if (group > 0)
    {
        panel.show (snapshot.group (group), model.isWritable());
        members.setGroup (snapshot.group (group));
    }
    undoButton.setEnabled (undoManager.canUndo());
    redoButton.setEnabled (undoManager.canRedo());
    repaint (getLocalBounds().removeFromTop (kHeaderHeight));
}

juce::String StageComponent::summary() const
{
    const auto& snapshot = model.getSnapshot();
    // Any status other than ok replaces the counts with a waiting line.
    if (snapshot.status != StageModel::FileStatus::ok)
        return "Group file unusable: waiting for it to become usable";

    int groups = 0, instances = 0;
    for (const auto& group : snapshot.groups)
    {
        groups += group.isInUse() ? 1 : 0;
        // Only live members count as instances; stale ones are left out.
        instances += group.liveMembers;
    }
    juce::String text = juce::String (groups) + (groups == 1 ? " group" : " groups") + " in use, " +
                        juce::String (instances) + (instances == 1 ? " instance" : " instances");
    if (snapshot.instancesOutsideGroups > 0)
        text << "; " << snapshot.instancesOutsideGroups << " outside any group";
    return text;
}

void StageComponent::paint (juce::Graphics& g)
{
    auto header = getLocalBounds().removeFromTop (kHeaderHeight);
    g.setGradientFill (juce::ColourGradient::vertical (Colors::bgShellTop, 0.0f, Colors::bgShellBottom,
                                                       static_cast<float> (kHeaderHeight)));
    g.fillRect (header);
    g.setColour (Colors::borderHeader);
    g.drawHorizontalLine (kHeaderHeight - 1, 0.0f, static_cast<float> (getWidth()));

    header.reduce (18, 6);
    // Keeps the right end of the header clear for the undo and redo buttons placed by resized.
    header.removeFromRight (170);
    g.setColour (Colors::textTitle);
    g.setFont (Fonts::title());
    g.drawText ("Veltrane Stage", header.removeFromLeft (210), juce::Justification::centredLeft);

    g.setFont (Fonts::labelLarge());
    g.setColour (Colors::textValue);
    // The summary fills the upper half of the remaining text area, and the file path the lower
    // half.
    g.drawText (summary(), header.removeFromTop (header.getHeight() / 2), juce::Justification::bottomLeft, true);
    g.setColour (Colors::textMuted);
    g.setFont (Fonts::label());
    g.drawText (shownPath (model.getPath()), header, juce::Justification::centredLeft, true);
}

void StageComponent::resized()
{
    auto area = getLocalBounds();
    auto header = area.removeFromTop (kHeaderHeight).reduced (18, 12);
    redoButton.setBounds (header.removeFromRight (72));
    header.removeFromRight (8);
    undoButton.setBounds (header.removeFromRight (72));

    // The group's controls on the right, its members under the stage.
    panel.setBounds (area.removeFromRight (juce::jlimit (kPanelMinWidth, kPanelWidth, area.getWidth() / 2)));
    members.setBounds (area.removeFromBottom (juce::jlimit (kMembersMinHeight, kMembersHeight, area.getHeight() / 3)));
    stage.setBounds (area);
}

bool StageComponent::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    // Only keys with the command modifier (Ctrl here) are handled; anything else returns false so
    // the key passes on to the parents.
    if (! modifiers.isCommandDown())
        return false;

    // Both Ctrl+Shift+Z and Ctrl+Y redo, and Ctrl+Z alone undoes.
    const int code = key.getKeyCode();
    const bool undoKey = code == 'Z' || code == 'z';
    if (undoKey && ! modifiers.isShiftDown())
        undoManager.undo();
    else if ((undoKey && modifiers.isShiftDown()) || code == 'Y' || code == 'y')
        undoManager.redo();
    else
        return false;

    refreshNow();
    return true;
}

template <typename Value, typename Apply>
void StageComponent::edit (const juce::String& name, Value from, Value to, Apply apply)
{
    // Each edit is its own transaction, so one undo removes exactly one edit.
    undoManager.beginNewTransaction (name);
    // The closures capture copies of from and to. The UndoManager owns the StageEdit and performs
    // it at once, which applies "to".
    undoManager.perform (new StageEdit ([apply, to] { apply (to); }, [apply, from] { apply (from); }));
    refreshNow();
}

void StageComponent::moveGroup (int group, float x, float y, float z, bool finished)
{
    const auto current = model.getSnapshot().group (group).settings;
    // During a drag, positions go straight to the file without undo. The first drag event
    // remembers the settings from before any change.
    if (! finished)
    {
        if (! moveStart)
            moveStart = current;
        model.setPosition (group, x, y, z);
        refreshNow();
        return;
    }

    // If no intermediate move was seen, the current settings serve as the origin. The single Move
    // step goes from the pre-drag place to the final one and writes the final position again.
    const auto from = moveStart.value_or (current);
    moveStart.reset();
    edit ("Move group", std::array<float, 3> { from.x, from.y, from.z }, std::array<float, 3> { x, y, z },
          [this, group] (const std::array<float, 3>& place)
          { model.setPosition (group, place[0], place[1], place[2]); });
}

void StageComponent::setSetting (GroupPanel::Setting setting, float value, float before, bool finished)
{
    const int group = getSelectedGroup();
    // apply reads the current position each time it runs, so setting one axis keeps the other two
    // as they stand in the snapshot at that moment.
    const auto apply = [this, group, setting] (float v)
    {
        auto place = model.getSnapshot().group (group).settings;
        switch (setting)
        {
            case GroupPanel::Setting::trim:
                model.setTrim (group, v);
                break;
            case GroupPanel::Setting::interaction:
                model.setInteraction (group, v);
                break;
            case GroupPanel::Setting::x:
                model.setPosition (group, v, place.y, place.z);
                break;
            case GroupPanel::Setting::y:
                model.setPosition (group, place.x, v, place.z);
                break;
            case GroupPanel::Setting::z:
                model.setPosition (group, place.x, place.y, v);
                break;
        }
    };

    // Intermediate values are written directly; only the finished value, with the panel's own
    // "before", becomes an undo step.
    if (! finished)
    {
        apply (value);
        refreshNow();
        return;
    }
    edit ("Change group setting", before, value,
          [this, apply] (float v)
          {
              apply (v);
              model.refresh (nowInSeconds()); // the next setting reads this one's result
          });
}

void StageComponent::setLinked (int linkedIndex, float value, float before, bool finished)
{
    const int group = getSelectedGroup();
    // Linked values are sent as commands to the whole group rather than stored in the group's
    // settings; read shows the commanded value for the group.
    const auto apply = [this, group, linkedIndex] (float v) { model.command (group, linkedIndex, v); };
    if (! finished)
    {
        apply (value);
        refreshNow();
        return;
    }
    // Unlike setSetting, this apply reads nothing from the snapshot, so it needs no refresh inside
    // the undo step.
    edit ("Change linked value", before, value, apply);
}
