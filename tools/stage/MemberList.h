#pragma once

#include "stage/PeakMeter.h"
#include "stage/StageModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

/** The members of the selected group, one row each: slot, input channels,
    the linked values the member publishes, and its output level as a peak
    meter (fast attack, 20 dB/s release, held peak). A member whose owner
    has ended is greyed and marked stale. */
class MemberList : public juce::Component
{
public:
    MemberList();

    void setGroup (const StageModel::Group& group);
    /** Feeds every meter the peaks of the snapshot, `seconds` after the last
        feed; true when a meter moved (the list then needs painting). */
    bool advanceMeters (const StageModel::Snapshot& snapshot, double seconds);

    const PeakMeter* meterOf (int slot) const;
    /** The group the list shows. */
    const StageModel::Group& getShownGroup() const noexcept { return group; }

    void paint (juce::Graphics&) override;

    static constexpr int kRowHeight = 40;

private:
    void paintRow (juce::Graphics&, const StageModel::Member& member, juce::Rectangle<int> row) const;

    StageModel::Group group;
    std::map<int, PeakMeter> meters; // by slot
};
