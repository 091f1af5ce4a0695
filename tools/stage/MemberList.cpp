/*
 * Paints the selected group's members as rows showing slot, channel count, a level meter and the
 * linked values, and keeps one PeakMeter per slot alive between snapshots. The owner drives it
 * through two calls. setGroup repaints only when the group differs. advanceMeters rebuilds the
 * meter map from every member of every group in the snapshot and reports whether any level or hold
 * changed. paint lays rows from the top and, when space runs short, replaces the rest with a count
 * line; each row finds its meter through meterOf. The component takes no mouse clicks for itself
 * or its children.
 */
#include "stage/MemberList.h"

#include "editor/Colors.h"
#include "editor/Fonts.h"
#include "processor/ParameterLayout.h"

namespace Colors = QuillmarAudio::Colors;
namespace Fonts = QuillmarAudio::Fonts;

namespace
{
// Picks a colour band by level: clip at or above 0 dB, high from -6 dB, mid from -18 dB, low below
// that; for example -10 dB gives mid.
juce::Colour meterColour (float db)
{
    if (db >= 0.0f)
        return Colors::meterClip;
    if (db >= -6.0f)
        return Colors::meterHigh;
    if (db >= -18.0f)
        return Colors::meterMid;
    return Colors::meterLow;
}

// Maps dB linearly from the floor to 0 dB onto 0..1: with the floor at -60, -15 dB gives (-15 +
// 60) / 60 = 0.75, and anything above 0 dB is clamped to 1.
float meterFraction (float db) { return juce::jlimit (0.0f, 1.0f, (db - PeakMeter::kFloorDb) / -PeakMeter::kFloorDb); }
} // namespace

MemberList::MemberList()
{
    setTitle ("Members");
    setInterceptsMouseClicks (false, false);
}

void MemberList::setGroup (const StageModel::Group& newGroup)
{
    // The comparison covers members' peaks too, so a changed level alone is enough to repaint.
    if (newGroup == group)
        return;
    group = newGroup;
    repaint();
}

bool MemberList::advanceMeters (const StageModel::Snapshot& snapshot, double seconds)
{
    bool moved = false;
    // Built afresh so that slots no longer in the snapshot lose their meters; a slot that returns
    // later starts again from silence.
    std::map<int, PeakMeter> next;
    for (const auto& shown : snapshot.groups)
        for (const auto& member : shown.members)
        {
            // An existing meter keeps its ballistics, and a slot seen for the first time starts at
            // the floor.
            auto meter = meters.count (member.slot) != 0 ? meters[member.slot] : PeakMeter();
            const auto before = std::make_pair (meter.getLevelDb(), meter.getHoldDb());
            // Stale members feed silence, so their meters fall away instead of freezing at the
            // last published peak.
            meter.update (member.stale ? 0.0f : member.peak, seconds);
            moved |= before != std::make_pair (meter.getLevelDb(), meter.getHoldDb());
            next[member.slot] = meter;
        }
    // A slot appearing or disappearing counts as movement even when no level changed, so the list
    // still repaints.
    moved |= next.size() != meters.size();
    meters = std::move (next);
    if (moved)
        repaint();
    return moved;
}

const PeakMeter* MemberList::meterOf (int slot) const
{
    const auto found = meters.find (slot);
    return found != meters.end() ? &found->second : nullptr;
}

void MemberList::paint (juce::Graphics& g)
{
    g.fillAll (Colors::bgShellBottom);
    auto area = getLocalBounds().reduced (16, 8);

    g.setColour (Colors::textLabel);
    g.setFont (Fonts::sectionTitle());
    g.drawText ("MEMBERS", area.removeFromTop (18), juce::Justification::centredLeft);

    if (group.members.empty())
    {
        g.setFont (Fonts::labelLarge());
        g.drawText ("No instance is in this group.", area.removeFromTop (kRowHeight), juce::Justification::centredLeft);
        return;
    }

    for (size_t i = 0; i < group.members.size(); ++i)
    {
        // When less than two rows of height remain and another member follows this one, a
        // half-height line gives the remaining count, this member included, instead of clipped
        // rows. The last member still gets a full row. For example, with 5 members and space
        // running out at i = 3, it reads "and 2 more".
        if (area.getHeight() < 2 * kRowHeight && i + 1 < group.members.size())
        {
            g.setFont (Fonts::labelLarge());
            g.drawText ("and " + juce::String (group.members.size() - i) + " more", area.removeFromTop (kRowHeight / 2),
                        juce::Justification::centredLeft);
            break;
        }
        paintRow (g, group.members[i], area.removeFromTop (kRowHeight));
    }
}

void MemberList::paintRow (juce::Graphics& g, const StageModel::Member& member, juce::Rectangle<int> row) const
{
    // Every element of a stale row is drawn at 40% opacity.
    const float alpha = member.stale ? 0.4f : 1.0f;
    // Leaves a 4-pixel gap between consecutive rows.
    row.removeFromBottom (4);
    g.setColour (Colors::bgShellMid.withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (row.toFloat(), 4.0f);
    row.reduce (8, 3);

    auto top = row.removeFromTop (16);
    g.setFont (Fonts::labelLarge());
    g.setColour (Colors::textTitle.withMultipliedAlpha (alpha));
    juce::String title = "Slot " + juce::String (member.slot) + "   " + juce::String (member.inputChannels) +
                         (member.inputChannels == 1 ? " input" : " inputs");
    if (member.stale)
        title << "   stale: its owner has ended";
    // The title takes a fixed 260 pixels on the left, and what remains of the top strip becomes
    // the meter bar.
    g.drawText (title, top.removeFromLeft (260), juce::Justification::centredLeft);

    // The meter, with its held peak as a line.
    auto bar = top.reduced (0, 4).toFloat();
    g.setColour (Colors::meterBg);
    g.fillRoundedRectangle (bar, 2.0f);
    // A slot that no advanceMeters call has seen yet shows only the empty bar.
    if (const auto* meter = meterOf (member.slot))
    {
        const float level = meter->getLevelDb();
        g.setColour (meterColour (level).withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * meterFraction (level)), 2.0f);
        // The hold mark appears only once it rises above the floor, as a 2-pixel line centred on
        // its position.
        if (meter->getHoldDb() > PeakMeter::kFloorDb)
        {
            const float hold = bar.getX() + bar.getWidth() * meterFraction (meter->getHoldDb());
            g.setColour (meterColour (meter->getHoldDb()).withMultipliedAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (hold - 1.0f, bar.getY(), 2.0f, bar.getHeight()));
        }
    }

    juce::String values;
    // Each linked parameter's id goes with the member's value at the same index, written to one
    // decimal, in the order of ParameterLayout::kLinkedParameters.
    for (int i = 0; i < DepthGroup::kNumLinked; ++i)
    {
        const auto id = ParameterLayout::rowOf (ParameterLayout::kLinkedParameters[static_cast<size_t> (i)]).id;
        values << juce::String (id.data(), id.size()) << " " << juce::String (member.values[static_cast<size_t> (i)], 1)
               << "  ";
    }
    g.setFont (Fonts::label());
    g.setColour (Colors::textLabel.withMultipliedAlpha (alpha));
    // Trailing separators are trimmed, and the last argument lets drawText shorten the line with
    // an ellipsis when it does not fit.
    g.drawText (values.trimEnd(), row, juce::Justification::centredLeft, true);
}
