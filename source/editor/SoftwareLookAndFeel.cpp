/*
 * Implements the plug-in's widget drawing on top of LookAndFeel_V4. The constructor fills the
 * colour table once. The draw methods mostly take fixed colours from Colors and fonts from Fonts,
 * and look up a component's colour with findColour only for button text, the toggle accent and the
 * knob accent. Anonymous helpers share the stroke style, the angle-to-point maths and the
 * one-pixel inset between methods. Rotary knobs read a "bipolar" component property to choose
 * whether their value arc grows from the start angle or from top centre.
 */
#include "editor/SoftwareLookAndFeel.h"

#include "editor/Colors.h"
#include "editor/Fonts.h"

namespace QuillmarAudio
{
namespace
{
    const juce::PathStrokeType roundStroke (float thickness)
    {
        // Curved joints and rounded caps give the knob arcs round ends.
        return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    // Only an ARGB of exactly zero, as in transparentBlack, is replaced with teal; any other
    // colour passes through, even a nearly transparent one.
    juce::Colour orTealWhenTransparent (juce::Colour colour) { return colour.getARGB() == 0 ? Colors::teal : colour; }

    juce::Point<float> pointAt (float cx, float cy, float radius, float angle)
    {
        // Angle 0 points straight up and angles grow clockwise, the same convention addCentredArc
        // uses. For example, angle π/2 at radius 10 gives (cx + 10, cy).
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, juce::Colour colour,
                    float thickness)
    {
        juce::Path arc;
        // The true argument starts a new sub-path, so each call strokes one separate arc.
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (arc, roundStroke (thickness));
    }

    juce::Rectangle<float> insetArea (const juce::Component& component)
    {
        // Shrinks the component by one pixel on each side, clamped at zero; for example, 100 x 30
        // becomes (1, 1, 98, 28).
        return { 1.0f, 1.0f, static_cast<float> (juce::jmax (component.getWidth() - 2, 0)),
                 static_cast<float> (juce::jmax (component.getHeight() - 2, 0)) };
    }
} // namespace

SoftwareLookAndFeel::SoftwareLookAndFeel()
{
    using namespace juce;
    // These are the defaults for stock widgets. A component that sets its own colour with
    // setColour overrides them, because findColour checks the component before the look-and-feel.
    const std::pair<int, Colour> settings[] = {
        { Slider::textBoxTextColourId, Colors::textValue },
        { Slider::textBoxOutlineColourId, Colours::transparentBlack },
        { Slider::textBoxBackgroundColourId, Colours::transparentBlack },
        { Label::textColourId, Colors::textLabel },
        { ComboBox::backgroundColourId, Colors::bgInput },
        { ComboBox::textColourId, Colors::textValue },
        { ComboBox::outlineColourId, Colors::borderButton },
        { ComboBox::arrowColourId, Colors::teal },
        { TextButton::buttonColourId, Colors::bgInput },
        { TextButton::textColourOffId, Colors::textLabel },
        { TextButton::buttonOnColourId, Colors::teal },
        { TextButton::textColourOnId, Colors::textOnAccent },
        { ToggleButton::textColourId, Colors::textLabel },
        { ToggleButton::tickColourId, Colors::teal },
        { PopupMenu::backgroundColourId, Colors::bgShellTop },
        { PopupMenu::textColourId, Colors::textValue },
        { PopupMenu::highlightedBackgroundColourId, Colors::bgInput },
        { PopupMenu::highlightedTextColourId, Colors::textTitle },
    };
    for (const auto& [id, colour] : settings)
        setColour (id, colour);
}

SoftwareLookAndFeel::~SoftwareLookAndFeel() = default;

void SoftwareLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    const auto area = insetArea (button);
    // Pressed takes precedence over hover: a pressed button is darkened, and a button that is only
    // hovered is brightened slightly.
    const auto fill =
        down ? backgroundColour.darker (0.15f) : (highlighted ? backgroundColour.brighter (0.08f) : backgroundColour);
    g.setColour (fill);
    g.fillRoundedRectangle (area, 5.0f);

    // Hover swaps the grey border for a faint teal one, with alpha 0x26 out of 255.
    g.setColour (highlighted ? Colors::teal.withAlpha (static_cast<juce::uint8> (0x26)) : Colors::borderButton);
    g.drawRoundedRectangle (area, 5.0f, 1.0f);
}

juce::Font SoftwareLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return Fonts::button(); }

void SoftwareLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (Fonts::button());
    // The text colour follows the toggle state rather than the press state, so only a button that
    // is toggled on uses textColourOnId.
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

// The highlighted and down flags are ignored; only the toggle state changes the drawing.
void SoftwareLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // The accent is looked up under TextButton's on-colour ID even for a ToggleButton. The
    // constructor sets that ID to teal, so a toggle is teal unless the button sets its own colour.
    const auto accent = orTealWhenTransparent (button.findColour (juce::TextButton::buttonOnColourId));
    const auto area = insetArea (button);

    if (button.getToggleState())
    {
        g.setColour (accent);
        g.fillRoundedRectangle (area, 5.0f);
        g.setColour (accent.withAlpha (static_cast<juce::uint8> (0x20)));
        // This fill is drawn over the solid one but is 2 px larger with a 7 px corner, so the part
        // showing past the fill's edge is a faint halo.
        g.fillRoundedRectangle (area.expanded (2.0f), 7.0f);
        g.setColour (Colors::textOnAccent);
    }
    else
    {
        g.setColour (Colors::borderButton);
        g.drawRoundedRectangle (area, 5.0f, 1.0f);
        g.setColour (Colors::textLabel);
    }

    g.setFont (Fonts::button());
    g.drawText (button.getButtonText(), area, juce::Justification::centred, true);
}

void SoftwareLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (Colors::bgShellTop);
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height), 5.0f);
    g.setColour (Colors::borderShell);
    g.drawRoundedRectangle (0.5f, 0.5f, static_cast<float> (width) - 1.0f, static_cast<float> (height) - 1.0f, 5.0f,
                            1.0f);
}

void SoftwareLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                             bool isActive, bool isHighlighted, bool isTicked, bool,
                                             const juce::String& text, const juce::String&, const juce::Drawable*,
                                             const juce::Colour*)
{
    // A separator is a 1 px line at the top of its area, 8 px in from each side, and nothing else
    // is drawn for it.
    if (isSeparator)
    {
        g.setColour (Colors::dividerInner);
        g.fillRect (area.getX() + 8, area.getY(), juce::jmax (area.getWidth() - 16, 0), 1);
        return;
    }

    // The highlight is a rounded box 4 px inside the item's area, and the text sits a further 8 px
    // in from each side.
    const auto r = area.reduced (4);
    if (isHighlighted)
    {
        g.setColour (Colors::bgInput);
        g.fillRoundedRectangle (r.toFloat(), 4.0f);
    }

    g.setFont (Fonts::button());
    g.setColour (isActive ? Colors::textValue : Colors::textMuted);
    // Inactive items use the muted colour.
    g.drawText (text, r.reduced (8, 0), juce::Justification::centredLeft, true);

    if (isTicked)
    {
        g.setColour (Colors::teal);
        // The tick sits in a box at the right end that is 20 px wide, or narrower only when the
        // item itself is under 20 px wide.
        const int boxWidth = juce::jmin (r.getWidth(), 20);
        g.drawText (juce::String::fromUTF8 ("\xe2\x9c\x93"), r.withLeft (r.getRight() - boxWidth),
                    juce::Justification::centred, true);
    }
}

// The ComboBox's own colour IDs are not read; the fill, border and arrow use fixed theme colours.
void SoftwareLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY,
                                        int buttonW, int buttonH, juce::ComboBox&)
{
    g.setColour (Colors::bgInput);
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height), 5.0f);
    g.setColour (Colors::borderButton);
    // As with the other borders, the half-pixel inset aligns the 1 px line, and jmax keeps the
    // size non-negative.
    g.drawRoundedRectangle (0.5f, 0.5f, static_cast<float> (juce::jmax (width - 1, 0)),
                            static_cast<float> (juce::jmax (height - 1, 0)), 5.0f, 1.0f);

    const float ax = static_cast<float> (buttonX) + static_cast<float> (buttonW) * 0.5f;
    const float ay = static_cast<float> (buttonY) + static_cast<float> (buttonH) * 0.5f;
    juce::Path arrow;
    // The downward triangle is 8 px wide and spans from 1.6 px above to 2.4 px below the centre of
    // the button area.
    arrow.addTriangle (ax - 4.0f, ay - 1.6f, ax + 4.0f, ay - 1.6f, ax, ay + 2.4f);
    g.setColour (Colors::teal);
    g.fillPath (arrow);
}

juce::Font SoftwareLookAndFeel::getComboBoxFont (juce::ComboBox&) { return Fonts::button(); }

juce::Font SoftwareLookAndFeel::getLabelFont (juce::Label&) { return Fonts::label(); }

void SoftwareLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float, float, float,
                                            juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The thumb's place comes from the value's proportion of the range.
    const auto p = static_cast<float> (slider.valueToProportionOfLength (slider.getValue()));
    // Both vertical styles share one geometry, and every other linear style is drawn horizontally.
    const bool vertical = style == juce::Slider::LinearVertical || style == juce::Slider::LinearBarVertical;
    const float fx = static_cast<float> (x), fy = static_cast<float> (y);
    const float fw = static_cast<float> (width), fh = static_cast<float> (height);

    juce::Point<float> start, end, thumb;
    if (vertical)
    {
        // The track's ends sit 7 px in from each end, half the 14 px thumb, so the thumb never
        // overhangs the slider.
        start = { fx + fw / 2.0f, fy + fh - 7.0f };
        end = { fx + fw / 2.0f, fy + 7.0f };
        // A vertical value grows upward, hence 1 - p. For example, height 114 at y 0 with p = 0.25
        // puts the thumb at y = 7 + 100 × 0.75 = 82.
        thumb = { fx + fw / 2.0f, fy + 7.0f + (fh - 14.0f) * (1.0f - p) };
    }
    else
    {
        start = { fx + 7.0f, fy + fh / 2.0f };
        end = { fx + fw - 7.0f, fy + fh / 2.0f };
        thumb = { fx + 7.0f + p * (fw - 14.0f), fy + fh / 2.0f };
    }

    // The order matters: the full track is drawn first, then the teal part from the minimum end to
    // the thumb, then the thumb ring on top of both.
    g.setColour (Colors::knobTrack);
    g.drawLine ({ start, end }, 3.0f);
    g.setColour (Colors::teal);
    g.drawLine ({ start, thumb }, 3.0f);
    g.setColour (Colors::textValue);
    g.drawEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (thumb), 2.0f);
}

// Draws the end ticks, a two-layer track, the value arc, a shadowed gradient body with an inner
// cap and a reflection, then the pointer, all scaled from the shorter side s. The slider's own
// rotary start and end angles are ignored in favour of the class's fixed travel.
void SoftwareLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float p, float,
                                            float, juce::Slider& slider)
{
    const auto accent = orTealWhenTransparent (slider.findColour (juce::Slider::rotarySliderFillColourId));
    // A slider opts into centre-out display with a "bipolar" property; without that property, it
    // is treated as false.
    const bool bipolar = static_cast<bool> (slider.getProperties().getWithDefault ("bipolar", false));

    const float s = static_cast<float> (juce::jmin (width, height));
    const float cx = static_cast<float> (x) + static_cast<float> (width) * 0.5f;
    const float cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;
    // Every radius is a fraction of s; for example, s = 100 gives a track of 41, ticks from 46 to
    // 49, a body of 31 and a cap of 24.
    const float trackRadius = 0.41f * s, tickInner = 0.46f * s, tickOuter = 0.49f * s;
    const float R = 0.31f * s, capRadius = 0.24f * s;
    const float endAngle = kKnobStartAngle + kKnobTravel;

    g.setColour (Colors::tickMark);
    for (const float angle : { kKnobStartAngle, endAngle })
        g.drawLine ({ pointAt (cx, cy, tickInner, angle), pointAt (cx, cy, tickOuter, angle) }, 0.8f);
    // A bipolar knob gets a third tick at angle 0, straight up, marking its centre value.
    if (bipolar)
        g.drawLine ({ pointAt (cx, cy, tickInner, 0.0f), pointAt (cx, cy, tickOuter, 0.0f) }, 0.8f);

    strokeArc (g, cx, cy, trackRadius, kKnobStartAngle, endAngle, Colors::knobTrack, 3.5f);
    // A thin, darker line is laid along the middle of the wider track stroke.
    strokeArc (g, cx, cy, trackRadius, kKnobStartAngle, endAngle, Colors::knobTrackDeep, 1.5f);

    // Maps p in 0..1 onto the travel; for example, p = 0.5 gives −2.094 + 2.094 ≈ 0, which is
    // straight up.
    const float a = kKnobStartAngle + p * kKnobTravel;
    // The arc is skipped within 0.02 rad of its origin (the start angle, or 0 for a bipolar knob),
    // where its rounded caps would leave only a dot.
    const bool showArc = bipolar ? std::abs (a) > 0.02f : std::abs (a - kKnobStartAngle) > 0.02f;
    if (showArc)
    {
        // A bipolar arc runs between 0 and the pointer on whichever side the pointer lies; for
        // example, a = −1 draws −1..0 and a = 1 draws 0..1.
        const float from = bipolar ? juce::jmin (a, 0.0f) : kKnobStartAngle;
        const float to = bipolar ? juce::jmax (a, 0.0f) : a;
        // A wide, faint stroke (alpha 0x18) under the solid one gives the value arc a glow.
        strokeArc (g, cx, cy, trackRadius, from, to, accent.withAlpha (static_cast<juce::uint8> (0x18)), 5.5f);
        strokeArc (g, cx, cy, trackRadius, from, to, accent, 2.5f);
    }

    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x59)));
    // The shadow disc sits 1 px lower than the body, so only its lower edge shows.
    g.fillEllipse (cx - R, cy - R + 1.0f, 2.0f * R, 2.0f * R);

    // A radial gradient centred up and to the left of the knob centre, reaching to down-right,
    // makes the body look lit from the upper left.
    juce::ColourGradient body (Colors::knobBodyLight, cx - 0.16f * R, cy - 0.3f * R, Colors::knobBodyDark,
                               cx + 0.5f * R, cy + 0.5f * R, true);
    body.addColour (0.6, Colors::knobBodyMid);
    g.setGradientFill (body);
    g.fillEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R);
    g.setColour (Colors::knobStroke);
    g.drawEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R, 0.8f);

    g.setGradientFill (juce::ColourGradient (Colors::knobInnerLight, cx - 0.12f * capRadius, cy - 0.24f * capRadius,
                                             Colors::knobInnerDark, cx + 0.5f * capRadius, cy + 0.5f * capRadius,
                                             true));
    g.fillEllipse (cx - capRadius, cy - capRadius, 2.0f * capRadius, 2.0f * capRadius);
    g.setColour (Colors::knobTrack);
    g.drawEllipse (cx - capRadius, cy - capRadius, 2.0f * capRadius, 2.0f * capRadius, 0.5f);

    juce::Path reflection;
    reflection.startNewSubPath (cx - 0.55f * R, cy - 0.78f * R);
    reflection.quadraticTo (cx, cy - 1.08f * R, cx + 0.55f * R, cy - 0.78f * R);
    g.setColour (Colors::knobHighlight);
    // A thin curve from (−0.55R, −0.78R) to (0.55R, −0.78R) bows upward toward the top of the
    // body's rim.
    g.strokePath (reflection, { 0.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });

    g.setColour (accent);
    // The pointer runs along the value angle from 0.1 s out to 2.5 px inside the body's edge, so
    // it crosses the cap and stays within the body.
    g.drawLine ({ pointAt (cx, cy, 0.1f * s, a), pointAt (cx, cy, R - 2.5f, a) }, 2.0f);
}
} // namespace QuillmarAudio
