/*
 * Builds every editor font from two typefaces embedded as binary resources. Each typeface is
 * created from its resource on the first call, in a function-local static whose initialisation C++
 * makes thread-safe, and the same pointer is returned afterwards. Each role function wraps one of
 * the two at a fixed height and kerning through make.
 */
#include "editor/Fonts.h"

#include <BinaryData.h>

namespace QuillmarAudio
{
juce::Typeface::Ptr FontLoader::getDMSansTypeface()
{
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::DMSans_ttf, BinaryData::DMSans_ttfSize);
    return typeface;
}

juce::Typeface::Ptr FontLoader::getInstrumentSansTypeface()
{
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InstrumentSans_ttf, BinaryData::InstrumentSans_ttfSize);
    return typeface;
}

namespace Fonts
{
    namespace
    {
        juce::Font make (const juce::Typeface::Ptr& typeface, float height, float kerning = 0.0f)
        {
            juce::Font font (typeface);
            font.setHeight (height);
            // A kerning of zero, the default, leaves the typeface's own spacing untouched, as
            // version() does; every other role sets its factor here.
            if (kerning != 0.0f)
                font.setExtraKerningFactor (kerning);
            return font;
        }
    } // namespace

    juce::Font title() { return make (FontLoader::getInstrumentSansTypeface(), 24.0f); }
    juce::Font brand() { return make (FontLoader::getDMSansTypeface(), 11.5f, 0.2f); }
    juce::Font label() { return make (FontLoader::getDMSansTypeface(), 10.5f, 0.12f); }
    juce::Font labelLarge() { return make (FontLoader::getDMSansTypeface(), 11.5f, 0.12f); }
    juce::Font button() { return make (FontLoader::getDMSansTypeface(), 11.5f, 0.06f); }
    juce::Font version() { return make (FontLoader::getDMSansTypeface(), 10.5f); }
    juce::Font value() { return make (FontLoader::getDMSansTypeface(), 13.5f, -0.01f); }
    juce::Font valueLarge() { return make (FontLoader::getDMSansTypeface(), 15.0f, -0.01f); }
    juce::Font sectionTitle() { return make (FontLoader::getDMSansTypeface(), 13.0f, 0.22f); }
} // namespace Fonts
} // namespace QuillmarAudio
