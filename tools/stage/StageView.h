#pragma once

#include "stage/StageModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The groups seen from above: one marker per group with instances,
    positionX across and positionZ in depth (far at the top), its height
    (positionY) as a stem above the marker. Lines join groups that pull on
    each other through the interaction filter, as strong as the weight of
    the pull; a dashed ring shows the reach of a group whose interaction is
    on. Markers are dragged with the mouse (the stem's knob sets the height)
    or moved with the arrow keys (Shift: ten times further; Page Up/Down:
    height). */
class StageView : public juce::Component
{
public:
    StageView();

    void setSnapshot (const StageModel::Snapshot& snapshot, const juce::String& problem);
    void setSelectedGroup (int group);
    int getSelectedGroup() const noexcept { return selected; }

    /** A marker was clicked or focused by the keyboard. */
    std::function<void (int group)> onSelect;
    /** A group is being moved; `finished` is true for the last move of a
        drag or key press (the one to remember for undo). */
    std::function<void (int group, float x, float y, float z, bool finished)> onMove;

    /** Where a group at (x, z) is drawn, and the reverse. */
    juce::Point<float> toScreen (float x, float z) const noexcept;
    juce::Point<float> toStage (juce::Point<float> screen) const noexcept;
    /** The centre of a group's height knob on screen. */
    juce::Point<float> heightKnobOf (int group) const noexcept;

    static juce::Colour colourOf (int group);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    enum class Dragging
    {
        nothing,
        marker,
        height
    };

    juce::Rectangle<float> floorArea() const noexcept;
    int groupAt (juce::Point<float> screen) const noexcept;
    bool isShown (const StageModel::Group& group) const noexcept;
    bool anyMembers() const noexcept;
    void paintFloor (juce::Graphics&, juce::Rectangle<float> area) const;
    void paintInteractions (juce::Graphics&) const;
    void paintMarker (juce::Graphics&, const StageModel::Group& group) const;
    void paintMessage (juce::Graphics&, const juce::String& text) const;

    StageModel::Snapshot snapshot;
    juce::String problem;
    int selected = 0;
    Dragging dragging = Dragging::nothing;
    DepthGroup::Settings dragged; // the dragged group's place while the drag lasts
};
