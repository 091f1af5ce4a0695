#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QuillmarAudio
{
/** The settings icon: an eight-toothed gear that lights up under the mouse
    and acts on press. */
class GearButton : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onClick;

    /** The eight-toothed outline for a square of side s centred at (gx, gy). */
    static juce::Path gearOutline (float gx, float gy, float s);

private:
    bool hovered = false; // between mouseEnter and mouseExit
};
} // namespace QuillmarAudio
