// The colours the window shows, sampled from the drawn editor and compared
// with the palette's ARGB values written out here, so a drawing step that
// picks the wrong colour (or none) is caught whatever the constants say.

#include "editor/Fonts.h"
#include "helpers/TestHelpers.h"

using namespace TestHelpers;

namespace
{
// Drawn at eight times the size, one-pixel lines and glyph stems cover
// whole pixels: their colour shows unblended.
constexpr float kScale = 8.0f;

/** The colour drawn at a point of the window. */
juce::Colour colourAt (juce::Component& editor, juce::Point<float> point)
{
    const auto area = juce::Rectangle<int> (static_cast<int> (point.x) - 1, static_cast<int> (point.y) - 1, 3, 3)
                          .getIntersection (editor.getLocalBounds());
    const auto image = editor.createComponentSnapshot (area, true, kScale);
    return image.getPixelAt (static_cast<int> ((point.x - static_cast<float> (area.getX())) * kScale),
                             static_cast<int> ((point.y - static_cast<float> (area.getY())) * kScale));
}

/** The brightest colour drawn in an area: a text's own colour, where a
    glyph covers whole pixels (every text is lighter than what is under it). */
juce::Colour brightestIn (juce::Component& editor, juce::Rectangle<int> area)
{
    const auto image = editor.createComponentSnapshot (area, true, kScale);
    juce::Colour brightest;
    const auto sum = [] (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); };
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (sum (image.getPixelAt (x, y)) > sum (brightest))
                brightest = image.getPixelAt (x, y);
    return brightest;
}

/** The window background at a height: 162430 at the top, 101A24 at 0.6 of
    the height, 0C141E at the bottom. */
juce::Colour background (float y)
{
    const float t = y / 540.0f;
    return t <= 0.6f ? juce::Colour (0xff162430).interpolatedWith (juce::Colour (0xff101a24), t / 0.6f)
                     : juce::Colour (0xff101a24).interpolatedWith (juce::Colour (0xff0c141e), (t - 0.6f) / 0.4f);
}

/** What a section panel (y 195 to 464) makes of a colour drawn under it:
    white at alpha 04 at its top fading to 01 at its bottom. */
juce::Colour throughPanel (juce::Colour colour, float y)
{
    const float alpha = (4.0f - 3.0f * (y - 195.0f) / 269.0f) / 255.0f;
    return colour.overlaidWith (juce::Colours::white.withAlpha (alpha));
}

juce::Colour withAlpha (juce::uint32 argb, int alpha)
{
    return juce::Colour (argb).withAlpha (static_cast<juce::uint8> (alpha));
}

/** A point at radius r and angle a (radians clockwise from twelve o'clock)
    around a knob's centre. */
juce::Point<float> onKnob (juce::Point<float> centre, float r, float a)
{
    return { centre.x + r * std::sin (a), centre.y - r * std::cos (a) };
}

struct Solid
{
    const char* name;
    juce::Point<float> point;
    juce::Colour expected;
    int tolerance; // only where a gradient or a translucent layer is involved
};

struct Text
{
    const char* name;
    juce::Rectangle<int> area;
    juce::Colour expected;
    int tolerance;
};

testing::AssertionResult matches (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const bool close = std::abs (actual.getRed() - expected.getRed()) <= tolerance &&
                       std::abs (actual.getGreen() - expected.getGreen()) <= tolerance &&
                       std::abs (actual.getBlue() - expected.getBlue()) <= tolerance && actual.getAlpha() == 0xff;
    if (close)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << actual.toDisplayString (true) << ", expected "
                                       << expected.toDisplayString (true);
}

struct WindowColourFixture : ::testing::Test
{
    TemporaryFolder presets;
    VeltraneProcessor processor { ProcessorEnvironment::isolated (presets.folder) };
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    void SetUp() override
    {
        // IR Mix half way, so a Space knob shows its value arc in the header.
        setPlain (processor, "irMix", 50.0f);
        editor.reset (processor.createEditor());
    }

    void expectSolid (std::initializer_list<Solid> rows)
    {
        for (const auto& row : rows)
            EXPECT_TRUE (matches (colourAt (*editor, row.point), row.expected, row.tolerance))
                << row.name << " at " << row.point.toString();
    }

    void expectText (std::initializer_list<Text> rows)
    {
        for (const auto& row : rows)
            EXPECT_TRUE (matches (brightestIn (*editor, row.area), row.expected, row.tolerance))
                << row.name << " in " << row.area.toString();
    }
};

// Knobs of the header, clear of the section panels.
const juce::Point<float> kInputGain { 48.0f, 130.0f }, kMix { 672.0f, 130.0f }, kIrMix { 459.0f, 121.0f };
constexpr float kHalfTurn = 2.0943952f; // 120 degrees
} // namespace

TEST_F (WindowColourFixture, EveryColourShowsWhereItIsPainted)
{
    // A 56-pixel knob: track ring 22.96, body 17.36, cap 13.44.
    const float track = 22.96f, body = 17.36f, cap = 13.44f;
    const auto inputGain = [&] (float dx, float dy) { return kInputGain + juce::Point<float> (dx, dy); };

    // The body's gradient runs from (-0.16, -0.3) body radii off the centre
    // (2E4258) through 1A2C3A at 0.6 to 101C28 at (+0.5, +0.5); its first
    // colour lies under the cap, so it shows mixed on the ring around it.
    const juce::Point<float> bodyStart (-0.16f * body, -0.3f * body);
    const float bodyLength = body * std::hypot (0.66f, 0.8f);
    const auto alongBody = [&] (juce::Point<float> offset)
    { return offset.getDistanceFrom (bodyStart) / bodyLength / 0.6f; };
    const auto betweenLightAndMid = [&] (juce::Point<float> offset)
    { return juce::Colour (0xff2e4258).interpolatedWith (juce::Colour (0xff1a2c3a), alongBody (offset)); };
    const auto ringPoint = bodyStart * (14.3f / bodyStart.getDistanceFromOrigin()); // on the ray through the start
    const juce::Point<float> highlightPoint (-0.275f * body, -0.8925f * body);      // on the reflection's curve

    expectSolid ({
        { "bgShellTop: top of the window", { 360.0f, 1.5f }, juce::Colour (0xff162430), 0 },
        { "bgShellMid: 0.6 down the window", { 5.0f, 324.0f }, juce::Colour (0xff101a24), 0 },
        { "bgShellBottom: bottom of the window", { 360.0f, 538.5f }, juce::Colour (0xff0c141e), 0 },
        { "borderShell: window outline", { 0.5f, 270.0f }, juce::Colour (0xff1e2e3c), 0 },
        { "borderHeader: line under the header", { 300.0f, 40.0f }, juce::Colour (0xff18242e), 0 },
        { "borderDivider: divider above the sections", { 360.0f, 185.0f }, juce::Colour (0xff243848), 0 },
        { "borderSection: Depth panel outline", { 14.5f, 330.0f }, juce::Colour (0xff1a2a38), 0 },
        { "borderSection: Character panel outline", { 705.5f, 330.0f }, juce::Colour (0xff1a2a38), 0 },
        { "dividerInner: Depth panel divider",
          { 108.0f, 331.5f },
          throughPanel (juce::Colour (0xff141e28), 331.5f),
          1 },
        { "logoFill: fourth logo bar", { 29.59f, 20.0f }, juce::Colour (0xff4a6a82), 0 },
        { "footer mark", { 347.0f, 531.0f }, juce::Colour (0xff121c26), 0 },
        { "idle gear", { 697.0f, 20.0f }, juce::Colour (0xff2e4454), 0 },
        { "bgShellTop: gear hub", { 689.0f, 20.0f }, juce::Colour (0xff162430), 0 },

        { "teal: Depth toggle", { 223.0f, 211.0f }, juce::Colour (0xff4bb8e0), 0 },
        { "mint: Space toggle", { 456.0f, 211.0f }, juce::Colour (0xff38c898), 0 },
        { "warm: Character toggle", { 690.0f, 211.0f }, juce::Colour (0xffe0913e), 0 },
        { "teal: Dry / Wet arc at 100", onKnob (kMix, track, 1.0f), juce::Colour (0xff4bb8e0), 0 },
        { "mint: IR Mix arc at 50", onKnob (kIrMix, 0.41f * 46.0f, -1.0f), juce::Colour (0xff38c898), 0 },
        { "warm: Tone arc at 50", onKnob ({ 563.0f, 345.0f }, 0.41f * 44.0f, -1.0f),
          throughPanel (juce::Colour (0xffe0913e), 336.0f), 1 },

        { "bgShellMid: idle OUTDOOR button", { 184.0f, 121.0f }, juce::Colour (0xff101a24), 0 },
        { "teal at 40: active INDOOR button",
          { 262.0f, 121.0f },
          background (121.0f).overlaidWith (withAlpha (0xff4bb8e0, 0x40)),
          2 },
        { "bgShellMid: RESET button", { 619.5f, 20.0f }, juce::Colour (0xff101a24), 0 },
        { "bgInput: Load IR button", { 373.0f, 121.0f }, juce::Colour (0xff162430), 0 },
        { "borderButton: Load IR outline", { 371.0f, 121.0f }, juce::Colour (0xff243848), 0 },

        { "tickMark: lower-left tick", onKnob (kInputGain, 0.475f * 56.0f, -kHalfTurn), juce::Colour (0xff1a2838), 0 },
        { "knobTrack: track ring", inputGain (-track - 1.25f, 0.0f), juce::Colour (0xff0c1620), 0 },
        { "knobTrackDeep: inner line of the track", inputGain (-track, 0.0f), juce::Colour (0xff060c14), 0 },
        { "knobStroke: body outline", inputGain (body, 0.0f), juce::Colour (0xff0a1420), 0 },
        { "knobBodyLight: body ring", kInputGain + ringPoint, betweenLightAndMid (ringPoint), 2 },
        { "knobBodyMid: body at 0.6", inputGain (bodyStart.x - 0.6f * bodyLength, bodyStart.y),
          juce::Colour (0xff1a2c3a), 2 },
        { "knobBodyDark: body past its gradient", inputGain (0.62f * body, 0.62f * body), juce::Colour (0xff101c28),
          1 },
        { "knobHighlight: reflection", kInputGain + highlightPoint,
          betweenLightAndMid (highlightPoint).overlaidWith (juce::Colour (0x0bffffff)), 2 },
        { "knobInnerLight: cap highlight", kMix + juce::Point<float> (-0.12f * cap, -0.24f * cap),
          juce::Colour (0xff243848), 1 },
        { "knobInnerDark: cap past its gradient", inputGain (0.6f * cap, 0.6f * cap), juce::Colour (0xff0e1820), 1 },
    });

    // The section titles: the accent at alpha 8C on the panel.
    const auto title = [] (juce::uint32 accent)
    { return throughPanel (background (211.0f), 211.0f).overlaidWith (withAlpha (accent, 0x8c)); };

    juce::GlyphArrangement titleGlyphs;
    titleGlyphs.addLineOfText (QuillmarAudio::Fonts::title(), "Veltrane", 0.0f, 0.0f);
    const int titleEnd = 20 + static_cast<int> (titleGlyphs.getBoundingBox (0, -1, true).getWidth());

    expectText ({
        { "textTitle: title", { 20, 56, 80, 24 }, juce::Colour (0xffc8d8ea), 0 },
        { "textBrand: maker's name", { 57, 8, 100, 24 }, juce::Colour (0xff5a7a92), 0 },
        { "textMuted: version", { titleEnd + 6, 60, 40, 18 }, juce::Colour (0xff3a5268), 0 },
        { "textLabel: IN", { 8, 86, 80, 12 }, juce::Colour (0xff7a9ab0), 0 },
        { "textLabel: MODUS", { 215, 92, 80, 12 }, juce::Colour (0xff7a9ab0), 0 },
        { "textValue: input gain value", { 18, 160, 60, 13 }, juce::Colour (0xffc0d0e2), 0 },
        { "textValue: Dry / Wet value", { 642, 160, 60, 13 }, juce::Colour (0xffc0d0e2), 0 },
        { "textTitle: IR Mix value", { 486, 107, 44, 14 }, juce::Colour (0xffc8d8ea), 0 },
        { "textValue: IR MIX", { 486, 122, 44, 12 }, juce::Colour (0xffc0d0e2), 0 },
        { "textMuted: impulse-response name", { 370, 136, 40, 16 }, juce::Colour (0xff3a5268), 0 },
        { "textMuted: idle OUTDOOR", { 190, 112, 52, 18 }, juce::Colour (0xff3a5268), 0 },
        { "teal: active INDOOR", { 266, 112, 56, 18 }, juce::Colour (0xff4bb8e0), 0 },
        { "textLabel: Load IR", { 375, 112, 50, 18 }, juce::Colour (0xff7a9ab0), 0 },
        { "textLabel: RESET", { 620, 12, 40, 16 }, juce::Colour (0xff7a9ab0), 0 },
        { "textTitle: depth value", { 91, 301, 70, 14 }, throughPanel (juce::Colour (0xffc8d8ea), 308.0f), 1 },
        { "textValue: DEPTH", { 76, 316, 100, 13 }, throughPanel (juce::Colour (0xffc0d0e2), 322.0f), 1 },
        { "teal title: DEPTH", { 101, 205, 50, 14 }, title (0xff4bb8e0), 3 },
        { "mint title: SPACE", { 334, 205, 50, 14 }, title (0xff38c898), 3 },
        { "warm title: CHARACTER", { 568, 205, 50, 14 }, title (0xffe0913e), 3 },
    });
}

TEST_F (WindowColourFixture, TheSettingsPanelShowsItsColours)
{
    editor->findChildWithID ("settings")->setVisible (true);

    // The card is 320 x 280, centred: (200, 130).
    expectSolid ({
        { "bgDeep at B2: veil",
          { 5.0f, 324.0f },
          juce::Colour (0xff101a24).overlaidWith (withAlpha (0xff080e14, 0xb2)),
          2 },
        { "bgShellTop: card", { 210.0f, 200.0f }, juce::Colour (0xff162430), 0 },
        { "borderShell: card outline", { 200.0f, 270.0f }, juce::Colour (0xff1e2e3c), 0 },
        { "borderSection: card divider", { 360.0f, 300.0f }, juce::Colour (0xff1a2a38), 0 },
        { "bgInput: Reset All Parameters", { 268.0f, 241.0f }, juce::Colour (0xff162430), 0 },
    });
    expectText ({
        { "textTitle: SETTINGS", { 300, 144, 120, 20 }, juce::Colour (0xffc8d8ea), 0 },
        { "textLabel: Reset All Parameters", { 280, 230, 160, 22 }, juce::Colour (0xff7a9ab0), 0 },
        { "textLabel: close", { 492, 140, 18, 18 }, juce::Colour (0xff7a9ab0), 0 },
        { "textBrand: maker's name", { 280, 312, 160, 18 }, juce::Colour (0xff5a7a92), 0 },
        { "textTitle: product name", { 300, 334, 120, 16 }, juce::Colour (0xffc8d8ea), 0 },
        { "textMuted: version", { 320, 352, 80, 14 }, juce::Colour (0xff3a5268), 0 },
        { "textLabel: credit", { 210, 368, 300, 14 }, juce::Colour (0xff7a9ab0), 0 },
    });
}
