/*
 * Checks what the editor's components actually draw by painting them into off-screen ARGB images
 * and sampling single pixels. It covers the window's three-stop background gradient, the rotary
 * knob's value arc and centre tick for plain and bipolar knobs, and the accent used when the fill
 * is transparent. It also covers the section toggle's dot, halo and ring, and the gear's hover
 * colour. render paints a component with its children, and renderKnob builds a throwaway slider on
 * a local look-and-feel. onTrack turns an angle into a pixel on the track ring, and near compares
 * colours channel by channel.
 */
#include "editor/Colors.h"
#include "editor/GearButton.h"
#include "editor/PluginEditor.h"
#include "editor/SectionToggle.h"
#include "editor/SoftwareLookAndFeel.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace Colors = QuillmarAudio::Colors;

namespace
{
juce::Image render (juce::Component& component)
{
    // The image is cleared to transparent (last argument true), so any pixel the component leaves
    // unpainted reads back with alpha 0; the tick, toggle and gear checks rely on this.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    // The false argument keeps the component's own alpha level applied while painting.
    component.paintEntireComponent (g, false);
    return image;
}

juce::Image renderKnob (double proportion, bool bipolar, juce::Colour fill)
{
    // The look-and-feel is declared before the slider so it outlives it, and the slider is still
    // detached from it at the end.
    QuillmarAudio::SoftwareLookAndFeel lookAndFeel;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&lookAndFeel);
    knob.setRange (0.0, 1.0);
    knob.setValue (proportion);
    knob.setColour (juce::Slider::rotarySliderFillColourId, fill);
    // The tests below expect this property to move the arc's start from the beginning of travel to
    // twelve o'clock.
    knob.getProperties().set ("bipolar", bipolar);
    // 100 x 100 puts the centre at (50, 50), which onTrack and the centre-tick pixel (50, 3) both
    // assume.
    knob.setBounds (0, 0, 100, 100);
    auto image = render (knob);
    knob.setLookAndFeel (nullptr);
    return image;
}

/** The pixel on the knob's track ring (radius 41 of 100) at an angle
    clockwise from twelve o'clock. */
juce::Colour onTrack (const juce::Image& knob, float angle)
{
    // Example: angle 0 gives (50, 9), straight up; angle pi/2 gives (91, 50), at three o'clock.
    // Both coordinates are rounded to the nearest pixel.
    return knob.getPixelAt (juce::roundToInt (50.0f + 41.0f * std::sin (angle)),
                            juce::roundToInt (50.0f - 41.0f * std::cos (angle)));
}

bool near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    // Only red, green and blue are compared; alpha is ignored.
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance &&
           std::abs (actual.getGreen() - expected.getGreen()) <= tolerance &&
           std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}
} // namespace

TEST (Drawing, WindowBackgroundIsTheThreeStopGradient)
{
    // A default processor, whose editor the editor tests require to be 540 pixels high, the height
    // the proportions below divide by.
    VeltraneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const auto image = render (*editor);

    // y = 170: between the top stop (0) and the middle stop (0.6).
    const auto upper = Colors::bgShellTop.interpolatedWith (Colors::bgShellMid, (170.0f / 540.0f) / 0.6f);
    // 170 / 540 is about 0.315 of the height, so the mix between the first two stops is 0.315 /
    // 0.6, about 0.525.
    EXPECT_TRUE (near (image.getPixelAt (5, 170), upper)) << image.getPixelAt (5, 170).toDisplayString (true);

    // y = 500: between the middle stop and the bottom stop (1).
    const auto lower = Colors::bgShellMid.interpolatedWith (Colors::bgShellBottom, (500.0f / 540.0f - 0.6f) / 0.4f);
    // 500 / 540 is about 0.926, so the mix between the last two stops is (0.926 - 0.6) / 0.4,
    // about 0.815.
    EXPECT_TRUE (near (image.getPixelAt (5, 500), lower)) << image.getPixelAt (5, 500).toDisplayString (true);
}

TEST (Drawing, ValueArcFollowsTheKnobKind)
{
    // Any pixel brighter than half counts as part of the drawn arc.
    const auto lit = [] (juce::Colour c) { return c.getBrightness() > 0.5f; };

    const auto atMinimum = renderKnob (0.0, false, Colors::teal);
    const auto atMaximum = renderKnob (1.0, false, Colors::teal);
    // -1 rad is about 57 degrees anticlockwise of twelve o'clock and 1.8 rad about 103 degrees
    // clockwise. Both lie inside the travel, so they light only once the value has passed them.
    EXPECT_FALSE (lit (onTrack (atMinimum, -1.0f))) << "no arc at the minimum";
    EXPECT_TRUE (lit (onTrack (atMaximum, -1.0f)));
    EXPECT_TRUE (lit (onTrack (atMaximum, 1.8f))) << "the whole travel at the maximum";

    const auto centred = renderKnob (0.5, true, Colors::teal);
    const auto right = renderKnob (1.0, true, Colors::teal);
    const auto left = renderKnob (0.0, true, Colors::teal);
    // At the midpoint a bipolar knob shows no arc on either side of twelve o'clock, 0.5 rad each
    // way.
    EXPECT_FALSE (lit (onTrack (centred, 0.5f)));
    EXPECT_FALSE (lit (onTrack (centred, -0.5f)));
    EXPECT_TRUE (lit (onTrack (right, 0.5f)));
    EXPECT_FALSE (lit (onTrack (right, -0.5f))) << "a bipolar arc starts at twelve o'clock";
    EXPECT_TRUE (lit (onTrack (left, -0.5f)));
    EXPECT_FALSE (lit (onTrack (left, 0.5f)));

    // The centre tick exists only on bipolar knobs (radius 46 to 49).
    EXPECT_GT (centred.getPixelAt (50, 3).getAlpha(), 0);
    // (50, 3) is 47 pixels above the centre, inside the tick's 46 to 49 radius; the plain knob
    // leaves that pixel fully transparent.
    EXPECT_EQ (atMinimum.getPixelAt (50, 3).getAlpha(), 0);
}

TEST (Drawing, TransparentFillFallsBackToTeal)
{
    const auto pixel = onTrack (renderKnob (1.0, false, juce::Colours::transparentBlack), -1.0f);
    // The tolerance is 40 per channel here, far looser than the default of 2.
    EXPECT_TRUE (near (pixel, Colors::teal, 40)) << pixel.toDisplayString (true);

    const auto warm = onTrack (renderKnob (1.0, false, Colors::warm), -1.0f);
    // Teal has more blue than red, so red above blue shows the warm accent was drawn and not
    // replaced by the fallback.
    EXPECT_GT (warm.getRed(), warm.getBlue()) << "a set accent is used as it is";
}

TEST (Drawing, SectionToggleShowsADotWhenOnAndARingWhenOff)
{
    QuillmarAudio::SectionToggle toggle ("SectionToggle", Colors::mint);
    // 24 x 24, so (12, 12) is the centre of the dot and ring.
    toggle.setBounds (0, 0, 24, 24);

    toggle.setToggleState (true, juce::dontSendNotification);
    auto image = render (toggle);
    // Exact equality: the centre of the dot is fully opaque mint.
    EXPECT_EQ (image.getPixelAt (12, 12), Colors::mint);
    // (12, 2) is 10 pixels from the centre, outside the dot.
    EXPECT_GT (image.getPixelAt (12, 2).getAlpha(), 0) << "halo";

    // The halo is stronger under the mouse (the button's highlighted state).
    const auto haloAlpha = [&] (bool highlighted)
    {
        juce::Image drawn (juce::Image::ARGB, 24, 24, true);
        juce::Graphics g (drawn);
        // paintButton is called directly onto a fresh image, so the highlighted flag can be forced
        // without a real mouse.
        toggle.paintButton (g, highlighted, false);
        return drawn.getPixelAt (12, 2).getAlpha();
    };
    EXPECT_GT (haloAlpha (true), haloAlpha (false));

    toggle.setToggleState (false, juce::dontSendNotification);
    image = render (toggle);
    EXPECT_EQ (image.getPixelAt (12, 12).getAlpha(), 0) << "no fill, only the ring";
    // (12, 4) is 8 pixels above the centre, on the ring; the tolerance is 60 per channel.
    EXPECT_TRUE (near (image.getPixelAt (12, 4), Colors::textMuted, 60));
}

TEST (Drawing, GearLightsUpWhileTheMouseIsOverIt)
{
    QuillmarAudio::GearButton gear;
    gear.setBounds (0, 0, 44, 44);
    // A synthetic event at the centre of the 44 x 44 gear, used only to call mouseEnter and
    // mouseExit directly.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), { 22.0f, 22.0f }, {}, 1.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, &gear, &gear, juce::Time::getCurrentTime(), { 22.0f, 22.0f },
                                  juce::Time::getCurrentTime(), 0, false);

    auto image = render (gear);
    // (37, 22) is 15 pixels right of the centre.
    EXPECT_EQ (image.getPixelAt (37, 22), Colors::gearIdle) << "a tooth at three o'clock";
    EXPECT_EQ (image.getPixelAt (22, 22), Colors::bgShellTop) << "the hub";
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);

    gear.mouseEnter (event);
    // Hovering switches the tooth from gearIdle to textLabel, and leaving restores it.
    EXPECT_EQ (render (gear).getPixelAt (37, 22), Colors::textLabel);
    gear.mouseExit (event);
    EXPECT_EQ (render (gear).getPixelAt (37, 22), Colors::gearIdle);
}
