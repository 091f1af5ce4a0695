/*
 * Draws a gear icon as one filled path with a hub disc on top, and reports presses through
 * onClick. paint scales the outline to the smaller side of the component and centres it, choosing
 * the fill by the hover flag that mouseEnter and mouseExit set, each followed by a repaint.
 */
#include "editor/GearButton.h"

#include "editor/Colors.h"

namespace QuillmarAudio
{
// Traces the gear once as a single subpath, 45 degrees per tooth: five points on the outer radius
// from t0 to t1, a drop to the inner radius, four points along the inner arc to t2, then a rise to
// the outer radius at t2, which is where the next tooth starts. For s = 22 the radii are 9.68 and
// 6.16.
juce::Path GearButton::gearOutline (float gx, float gy, float s)
{
    constexpr int kTeeth = 8;
    const float ro = 0.44f * s, ri = 0.28f * s;
    const float q = juce::MathConstants<float>::pi / 4.0f;
    const float hw = 0.2199115f;
    const auto at = [&] (float radius, float angle)
    { return juce::Point<float> (gx + radius * std::cos (angle), gy + radius * std::sin (angle)); };

    juce::Path path;
    for (int i = 0; i < kTeeth; ++i)
    {
        const float theta = static_cast<float> (i) * q;
        const float t0 = theta - hw, t1 = theta + hw, t2 = static_cast<float> (i + 1) * q - hw;

        for (int k = 0; k <= 4; ++k)
        {
            const auto point = at (ro, t0 + static_cast<float> (k) * (t1 - t0) / 4.0f);
            if (i == 0 && k == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }
        path.lineTo (at (ri, t1));
        for (int k = 1; k <= 4; ++k)
            path.lineTo (at (ri, t1 + static_cast<float> (k) * (t2 - t1) / 4.0f));
        path.lineTo (at (ro, t2));
    }
    path.closeSubPath();
    return path;
}

void GearButton::paint (juce::Graphics& g)
{
    const float s = static_cast<float> (juce::jmin (getWidth(), getHeight()));
    const float gx = static_cast<float> (getWidth()) / 2.0f, gy = static_cast<float> (getHeight()) / 2.0f;

    g.setColour (hovered ? Colors::textLabel : Colors::gearIdle);
    g.fillPath (gearOutline (gx, gy, s));

    const float hub = 0.13f * s;
    g.setColour (Colors::bgShellTop);
    g.fillEllipse (gx - hub, gy - hub, 2.0f * hub, 2.0f * hub);
}

void GearButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void GearButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

// Acts on press rather than release, and does nothing while onClick is empty.
void GearButton::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}
} // namespace QuillmarAudio
