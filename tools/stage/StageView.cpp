/*
 * Draws the shared group file's state, as handed over in a StageModel snapshot, and turns mouse
 * and key input into onSelect and onMove calls; it never writes positions itself, so a marker only
 * moves once a newer snapshot arrives through setSnapshot. Painting layers the floor, then the
 * interaction lines and rings, then every shown unselected marker, and the selected marker last so
 * that it sits on top. A mouse drag runs in a fixed order: mouseDown picks what is dragged and
 * copies the selected group's settings into `dragged`, each mouseDrag edits that copy and reports
 * an unfinished move, and mouseUp reports the finished one.
 */
#include "stage/StageView.h"

#include "editor/Colors.h"
#include "editor/Fonts.h"

namespace Colors = QuillmarAudio::Colors;
namespace Fonts = QuillmarAudio::Fonts;

namespace
{
constexpr float kMarkerRadius = 17.0f;
constexpr float kStemHeight = 42.0f; // a height of 1 on screen
constexpr float kKnobRadius = 5.0f;
constexpr float kMargin = 34.0f;
// One key press moves a group by 0.01; with Shift held, by 0.1.
constexpr float kKeyStep = 0.01f;

// Eight colours for 24 groups, so group 9 shares group 1's colour.
const juce::Colour kGroupColours[] = { Colors::nodeBlue, Colors::nodeGreen, Colors::nodeOrange, Colors::nodePurple,
                                       Colors::nodeRed,  Colors::nodeCyan,  Colors::nodeYellow, Colors::nodePink };

float clampPosition (float value) { return juce::jlimit (DepthGroup::kMinPosition, DepthGroup::kMaxPosition, value); }

juce::String memberCount (const StageModel::Group& group)
{
    // Members include stale slots, so three members with two live read "2 instances, 1 stale".
    const int stale = static_cast<int> (group.members.size()) - group.liveMembers;
    juce::String text = juce::String (group.liveMembers) + (group.liveMembers == 1 ? " instance" : " instances");
    if (stale > 0)
        text << ", " << stale << " stale";
    return text;
}
} // namespace

StageView::StageView()
{
    // Without keyboard focus the arrow and Page keys would never reach keyPressed.
    setWantsKeyboardFocus (true);
    setTitle ("Stage");
    setDescription ("The groups seen from above; arrow keys move the selected group, Page Up and Down its height");
}

// Group 1 takes index 0 and group 9 wraps round to 0; the added 8 makes group 0, meaning no group,
// land on index 7 instead of -1.
juce::Colour StageView::colourOf (int group) { return kGroupColours[static_cast<size_t> ((group - 1 + 8) % 8)]; }

void StageView::setSnapshot (const StageModel::Snapshot& newSnapshot, const juce::String& newProblem)
{
    // Painting and hit testing read this copy until the next call.
    snapshot = newSnapshot;
    problem = newProblem;
    repaint();
}

void StageView::setSelectedGroup (int group)
{
    // Repaints only on a real change, so repeated calls with the same group cost nothing.
    if (group != selected)
    {
        selected = group;
        repaint();
    }
}

bool StageView::isShown (const StageModel::Group& group) const noexcept
{
    // The selected group is shown (faded) without members too, so that it
    // can be placed before its instances join; unless no group has any.
    return ! group.members.empty() || (group.number == selected && anyMembers());
}

bool StageView::anyMembers() const noexcept
{
    return std::any_of (snapshot.groups.begin(), snapshot.groups.end(),
                        [] (const auto& group) { return ! group.members.empty(); });
}

juce::Rectangle<float> StageView::floorArea() const noexcept
{
    const auto bounds = getLocalBounds().toFloat().reduced (kMargin);
    // The side fits the width and the height less one stem, so a stem at full height above the far
    // row stays inside the bounds; it is at least 1 for a tiny component. For example, 400 by 300
    // gives bounds of 332 by 232 and a side of min (332, 190) = 190.
    const float side = juce::jmax (1.0f, juce::jmin (bounds.getWidth(), bounds.getHeight() - kStemHeight));
    // Shifted down by half a stem, which leaves room above the floor for the stems of the far row.
    return juce::Rectangle<float> (side, side).withCentre (bounds.getCentre().translated (0.0f, kStemHeight * 0.5f));
}

juce::Point<float> StageView::toScreen (float x, float z) const noexcept
{
    // Inset by a marker, so that one at the edge stays on the floor.
    const auto area = floorArea().reduced (kMarkerRadius);
    // Depth runs upward, so z = 0 is drawn at the bottom edge (near) and larger z further up
    // (far).
    return { area.getX() + clampPosition (x) * area.getWidth(),
             area.getBottom() - clampPosition (z) * area.getHeight() };
}

juce::Point<float> StageView::toStage (juce::Point<float> screen) const noexcept
{
    const auto area = floorArea().reduced (kMarkerRadius);
    // The inverse of toScreen, clamped so that a drag beyond the floor pins the group to the edge.
    return { clampPosition ((screen.x - area.getX()) / area.getWidth()),
             clampPosition ((area.getBottom() - screen.y) / area.getHeight()) };
}

juce::Point<float> StageView::heightKnobOf (int group) const noexcept
{
    const auto& settings = snapshot.group (group).settings;
    const auto centre = toScreen (settings.x, settings.z);
    // The knob sits beside the disc, its foot 0.3 of a radius above the centre and y stem heights
    // above that: y = 0.5 puts it 21 px above the foot.
    return centre.translated (kMarkerRadius + 6.0f, -kMarkerRadius * 0.3f - clampPosition (settings.y) * kStemHeight);
}

int StageView::groupAt (juce::Point<float> screen) const noexcept
{
    // The selected group first: it is drawn on top.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& group : snapshot.groups)
        {
            // Pass 0 looks only at the selected group and pass 1 at every other, so a click where
            // markers overlap picks the one drawn on top.
            if (! isShown (group) || (pass == 0) != (group.number == selected))
                continue;
            const auto centre = toScreen (group.settings.x, group.settings.z);
            // The hit circle is 2 px wider than the drawn disc; when nothing is hit the result is
            // 0.
            if (centre.getDistanceFrom (screen) <= kMarkerRadius + 2.0f)
                return group.number;
        }
    return 0;
}

void StageView::paint (juce::Graphics& g)
{
    g.fillAll (Colors::bgShellMid);
    const auto area = floorArea();
    paintFloor (g, area);

    // The floor is still drawn while the file is unusable, with the problem in words over it and
    // no markers.
    if (snapshot.status != StageModel::FileStatus::ok)
    {
        paintMessage (g, problem);
        return;
    }

    paintInteractions (g);
    for (const auto& group : snapshot.groups)
        if (isShown (group) && group.number != selected)
            paintMarker (g, group);
    if (selected > 0 && isShown (snapshot.group (selected)))
        paintMarker (g, snapshot.group (selected));

    // When no group has members, isShown hides every marker, so this message stands alone on the
    // floor.
    const bool anyInGroups = std::any_of (snapshot.groups.begin(), snapshot.groups.end(),
                                          [] (const auto& group) { return ! group.members.empty(); });
    if (! anyInGroups)
        paintMessage (g, "No instance is in a group yet.\n\n"
                         "Set an instance's Group parameter to 1 ... 24 in your host "
                         "(its parameter list or an automation lane),\n"
                         "or send it over the bridge: veltrane-ctl param group 0.125 (group 3),\n"
                         "or render into one: veltrane-render in.wav -o out.wav --set group=3.\n\n"
                         "Each group then appears here: drag it to place it.");
}

void StageView::paintFloor (juce::Graphics& g, juce::Rectangle<float> area) const
{
    g.setColour (Colors::bgDeep);
    g.fillRoundedRectangle (area.expanded (6.0f), 6.0f);
    g.setColour (Colors::borderSection);
    g.drawRoundedRectangle (area.expanded (6.0f), 6.0f, 1.0f);

    g.setColour (Colors::tickMark);
    // Nine lines each way split the floor into tenths.
    for (int i = 1; i < 10; ++i)
    {
        const float f = static_cast<float> (i) / 10.0f;
        g.drawVerticalLine (juce::roundToInt (area.getX() + f * area.getWidth()), area.getY(), area.getBottom());
        g.drawHorizontalLine (juce::roundToInt (area.getY() + f * area.getHeight()), area.getX(), area.getRight());
    }

    g.setColour (Colors::textMuted);
    g.setFont (Fonts::label());
    g.drawText ("far", area.withHeight (14.0f).translated (0.0f, -22.0f), juce::Justification::centred);
    g.drawText ("near", area.withTop (area.getBottom() + 8.0f).withHeight (14.0f), juce::Justification::centred);
    g.drawText ("left", area.withWidth (30.0f).translated (-34.0f, 0.0f), juce::Justification::centredRight);
    g.drawText ("right", area.withX (area.getRight() + 4.0f).withWidth (30.0f), juce::Justification::centredLeft);
}

void StageView::paintInteractions (juce::Graphics& g) const
{
    for (const auto& own : snapshot.groups)
    {
        // Only groups in use with an interaction amount above 0.5 get a ring and lines.
        if (! own.isInUse() || own.settings.interactionAmount <= 0.5f)
            continue;

        const auto centre = toScreen (own.settings.x, own.settings.z);
        const auto colour = colourOf (own.number);

        // Reach: beyond 0.66 another group's weight is below 0.01.
        const float reach = 0.66f * floorArea().reduced (kMarkerRadius).getWidth();
        juce::Path ring;
        ring.addEllipse (juce::Rectangle<float> (2.0f * reach, 2.0f * reach).withCentre (centre));
        juce::Path dashed;
        const float dashes[] = { 4.0f, 5.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, ring, dashes, 2);
        g.setColour (colour.withAlpha (0.25f));
        g.fillPath (dashed);

        for (const auto& other : snapshot.groups)
        {
            if (other.number == own.number || ! other.isInUse())
                continue;
            // The weight is taken from this group's side, so two groups that both qualify each
            // draw their own line in their own colour.
            const float weight = DepthGroup::interactionWeight (own.settings, other.settings);
            if (weight <= 0.0f)
                continue;
            const auto to = toScreen (other.settings.x, other.settings.z);
            // The line strengthens with the weight: a weight of 0.5 gives alpha 0.5 and a width of
            // 3 px.
            g.setColour (colour.withAlpha (0.2f + 0.6f * weight));
            g.drawLine ({ centre, to }, 1.0f + 4.0f * weight);
        }
    }
}

void StageView::paintMarker (juce::Graphics& g, const StageModel::Group& group) const
{
    const auto centre = toScreen (group.settings.x, group.settings.z);
    const bool live = group.isInUse();
    // Groups with no live member are faded to 35%, as are selected groups without members.
    const auto colour = colourOf (group.number).withMultipliedAlpha (live ? 1.0f : 0.35f);

    // Height: a stem beside the marker with a knob at the top.
    const auto knob = heightKnobOf (group.number);
    // The foot matches the one mouseDrag measures height from, so dragging the knob maps straight
    // back to y.
    const auto stemFoot = juce::Point<float> (knob.x, centre.y - kMarkerRadius * 0.3f);
    g.setColour (colour.withMultipliedAlpha (0.6f));
    g.drawLine ({ stemFoot, knob }, 2.0f);
    g.fillEllipse (juce::Rectangle<float> (2.0f * kKnobRadius, 2.0f * kKnobRadius).withCentre (knob));

    const auto disc = juce::Rectangle<float> (2.0f * kMarkerRadius, 2.0f * kMarkerRadius).withCentre (centre);
    g.setColour (colour);
    g.fillEllipse (disc);
    if (group.settings.mute)
    {
        g.setColour (Colors::bgDeep.withAlpha (0.6f));
        g.fillEllipse (disc);
    }
    if (group.number == selected)
    {
        g.setColour (Colors::textTitle);
        g.drawEllipse (disc.expanded (3.0f), 2.0f);
    }

    g.setColour (Colors::textOnAccent);
    g.setFont (Fonts::valueLarge());
    g.drawText (juce::String (group.number), disc, juce::Justification::centred);

    // Two caption lines under the disc: name or "Group N" with a mute mark, then the member count
    // and the height to two decimals.
    auto caption = juce::Rectangle<float> (150.0f, 14.0f).withCentre (centre.translated (0.0f, kMarkerRadius + 10.0f));
    g.setColour (live ? Colors::textTitle : Colors::textMuted);
    g.setFont (Fonts::labelLarge());
    const auto title = group.name.isNotEmpty() ? group.name : "Group " + juce::String (group.number);
    g.drawText (title + (group.settings.mute ? "  (muted)" : ""), caption, juce::Justification::centred);
    g.setColour (Colors::textLabel);
    g.setFont (Fonts::label());
    g.drawText (memberCount (group) + juce::String::formatted ("  h %.2f", group.settings.y),
                caption.translated (0.0f, 14.0f), juce::Justification::centred);
}

void StageView::paintMessage (juce::Graphics& g, const juce::String& text) const
{
    const auto box = floorArea().reduced (24.0f);
    g.setColour (Colors::bgDeep.withAlpha (0.85f));
    // The backing box is at most 170 px high; drawFittedText fits the text in up to 12 lines.
    g.fillRoundedRectangle (box.withSizeKeepingCentre (box.getWidth(), juce::jmin (box.getHeight(), 170.0f)), 6.0f);
    g.setColour (Colors::textLabel);
    g.setFont (Fonts::labelLarge());
    g.drawFittedText (text, box.toNearestInt(), juce::Justification::centred, 12);
}

void StageView::mouseDown (const juce::MouseEvent& event)
{
    dragging = Dragging::nothing;
    // The selected group's knob is tested before any marker, so a knob lying over another group's
    // disc still drags the height.
    if (selected > 0 && isShown (snapshot.group (selected)) &&
        heightKnobOf (selected).getDistanceFrom (event.position) <= kKnobRadius + 3.0f)
    {
        dragging = Dragging::height;
    }
    else if (const int group = groupAt (event.position); group > 0)
    {
        dragging = Dragging::marker;
        // onSelect is told before the view changes its own selection.
        if (onSelect)
            onSelect (group);
        setSelectedGroup (group);
    }
    if (dragging != Dragging::nothing)
        dragged = snapshot.group (selected).settings;
}

void StageView::mouseDrag (const juce::MouseEvent& event)
{
    if (dragging == Dragging::nothing || selected == 0 || snapshot.status != StageModel::FileStatus::ok)
        return;

    if (dragging == Dragging::marker)
    {
        const auto place = toStage (event.position);
        dragged.x = place.x;
        // toStage returns the depth as its y coordinate.
        dragged.z = place.y;
    }
    else
    {
        // The foot follows the dragged copy, not the snapshot, so the height is measured from
        // where the marker is now being drawn.
        const auto foot = toScreen (dragged.x, dragged.z).y - kMarkerRadius * 0.3f;
        // A pointer 21 px above the foot gives 21 / 42 = 0.5.
        dragged.y = clampPosition ((foot - event.position.y) / kStemHeight);
    }

    if (onMove)
        onMove (selected, dragged.x, dragged.y, dragged.z, false);
}

void StageView::mouseUp (const juce::MouseEvent& event)
{
    // A plain click without movement reports no move at all, so no finished move is sent.
    if (dragging != Dragging::nothing && event.mouseWasDraggedSinceMouseDown() && onMove)
        onMove (selected, dragged.x, dragged.y, dragged.z, true);
    dragging = Dragging::nothing;
}

bool StageView::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets keys pass on to other components when nothing can be moved.
    if (selected == 0 || snapshot.status != StageModel::FileStatus::ok)
        return false;

    // Each key press starts from the snapshot, not from `dragged`, and is reported as finished.
    auto place = snapshot.group (selected).settings;
    const float step = key.getModifiers().isShiftDown() ? 10.0f * kKeyStep : kKeyStep;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::leftKey)
        place.x -= step;
    else if (code == juce::KeyPress::rightKey)
        place.x += step;
    else if (code == juce::KeyPress::upKey)
        place.z += step;
    else if (code == juce::KeyPress::downKey)
        place.z -= step;
    else if (code == juce::KeyPress::pageUpKey)
        place.y += step;
    else if (code == juce::KeyPress::pageDownKey)
        place.y -= step;
    else
        return false;

    if (onMove)
        onMove (selected, clampPosition (place.x), clampPosition (place.y), clampPosition (place.z), true);
    return true;
}
