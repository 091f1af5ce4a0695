#pragma once

#include <juce_graphics/juce_graphics.h>

namespace QuillmarAudio
{
/** The two embedded typefaces, created from the resources on first use
    (thread-safe) and shared for the rest of the process. */
struct FontLoader
{
    static juce::Typeface::Ptr getDMSansTypeface();
    static juce::Typeface::Ptr getInstrumentSansTypeface();
};

/** One font per text role: a typeface, a height in pixels and, for some, an
    extra kerning factor. The only place fonts are made, so moving to the
    newer FontOptions API touches this file alone. */
namespace Fonts
{
    juce::Font title();
    juce::Font brand();
    juce::Font label();
    juce::Font labelLarge();
    juce::Font button();
    juce::Font version();
    juce::Font value();
    juce::Font valueLarge();

    /** The section panel title: DM Sans 13 with kerning 0.22. */
    juce::Font sectionTitle();
} // namespace Fonts
} // namespace QuillmarAudio
