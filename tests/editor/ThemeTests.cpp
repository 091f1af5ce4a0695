/*
 * Pins the theme down: every palette colour's exact ARGB value, each font role's typeface family,
 * height and extra kerning, and the embedded binary resources. It also checks that the typeface
 * loader returns one shared instance. The resource test checks resource names against a local
 * string hash that multiplies by 31 and adds each byte. It then resolves each name to its data
 * pointer, byte size and original filename, including a name with no resource, which yields null,
 * size 0 and no filename.
 */
#include "editor/Colors.h"
#include "editor/Fonts.h"

#include <gtest/gtest.h>

#include <BinaryData.h>

namespace Colors = QuillmarAudio::Colors;
namespace Fonts = QuillmarAudio::Fonts;

TEST (Theme, PaletteHoldsEveryColourByName)
{
    // Each row pairs a colour's address with its expected ARGB, so the same check covers all 51
    // constants.
    const std::pair<const juce::Colour*, juce::uint32> palette[] = {
        { &Colors::bgDeep, 0xff080e14 },        { &Colors::bgShellTop, 0xff162430 },
        { &Colors::bgShellMid, 0xff101a24 },    { &Colors::bgShellBottom, 0xff0c141e },
        { &Colors::bgInput, 0xff162430 },       { &Colors::borderShell, 0xff1e2e3c },
        { &Colors::borderSection, 0xff1a2a38 }, { &Colors::borderHeader, 0xff18242e },
        { &Colors::borderDivider, 0xff243848 }, { &Colors::borderButton, 0xff243848 },
        { &Colors::dividerInner, 0xff141e28 },  { &Colors::teal, 0xff4bb8e0 },
        { &Colors::warm, 0xffe0913e },          { &Colors::mint, 0xff38c898 },
        { &Colors::knobBodyLight, 0xff2e4258 }, { &Colors::knobBodyMid, 0xff1a2c3a },
        { &Colors::knobBodyDark, 0xff101c28 },  { &Colors::knobInnerLight, 0xff243848 },
        { &Colors::knobInnerDark, 0xff0e1820 }, { &Colors::knobTrack, 0xff0c1620 },
        { &Colors::knobTrackDeep, 0xff060c14 }, { &Colors::knobStroke, 0xff0a1420 },
        { &Colors::knobHighlight, 0x0bffffff }, { &Colors::textTitle, 0xffc8d8ea },
        { &Colors::textValue, 0xffc0d0e2 },     { &Colors::textLabel, 0xff7a9ab0 },
        { &Colors::textBrand, 0xff5a7a92 },     { &Colors::textMuted, 0xff3a5268 },
        { &Colors::logoFill, 0xff4a6a82 },      { &Colors::tickMark, 0xff1a2838 },
        { &Colors::rose, 0xffcc5670 },          { &Colors::textUnit, 0xff6888a0 },
        { &Colors::meterLow, 0xff38c898 },      { &Colors::meterMid, 0xff8bc34a },
        { &Colors::meterHigh, 0xffe0913e },     { &Colors::meterClip, 0xffcc5670 },
        { &Colors::meterBg, 0xff0a1018 },       { &Colors::nodeBlue, 0xff5a9bcf },
        { &Colors::nodeGreen, 0xff6abf8a },     { &Colors::nodeOrange, 0xffcf8a5a },
        { &Colors::nodePurple, 0xff9a7acf },    { &Colors::nodeRed, 0xffcf6a6a },
        { &Colors::nodeCyan, 0xff5acfcf },      { &Colors::nodeYellow, 0xffcfcf5a },
        { &Colors::nodePink, 0xffcf7a9a },      { &Colors::saturationGlow, 0xffffc107 },
        { &Colors::warnAmber, 0xffffc107 },     { &Colors::dangerRed, 0xffe53935 },
        { &Colors::accentGreen, 0xff4caf50 },   { &Colors::fetColor, 0xff4bb8e0 },
        { &Colors::optoColor, 0xffe0913e },
    };
    // Fails when a row is added or dropped without this count being changed.
    ASSERT_EQ (std::size (palette), 51u);
    for (const auto& [colour, argb] : palette)
        EXPECT_EQ (colour->getARGB(), argb) << std::hex << argb;
}

TEST (Theme, FontRolesUseTheEmbeddedTypefaces)
{
    struct Role
    {
        juce::Font font;
        const char* family;
        float height, kerning;
    };
    const Role roles[] = {
        { Fonts::title(), "Instrument Sans", 24.0f, 0.0f }, { Fonts::brand(), "DM Sans", 11.5f, 0.2f },
        { Fonts::label(), "DM Sans", 10.5f, 0.12f },        { Fonts::labelLarge(), "DM Sans", 11.5f, 0.12f },
        { Fonts::button(), "DM Sans", 11.5f, 0.06f },       { Fonts::version(), "DM Sans", 10.5f, 0.0f },
        { Fonts::value(), "DM Sans", 13.5f, -0.01f },       { Fonts::valueLarge(), "DM Sans", 15.0f, -0.01f },
    };
    for (const auto& role : roles)
    {
        // Compares the typeface's reported name with the family expected for the role.
        EXPECT_EQ (role.font.getTypefacePtr()->getName(), role.family);
        EXPECT_FLOAT_EQ (role.font.getHeight(), role.height);
        // The extra kerning factor is a proportion of the font height; for example 0.12 at 10.5
        // adds about 1.26 pixels between characters.
        EXPECT_FLOAT_EQ (role.font.getExtraKerningFactor(), role.kerning);
    }

    // One shared typeface per family for the whole process.
    EXPECT_EQ (QuillmarAudio::FontLoader::getDMSansTypeface().get(),
               QuillmarAudio::FontLoader::getDMSansTypeface().get());
}

TEST (Theme, NamedResourcesFollowTheHashRule)
{
    const auto hash = [] (const char* name)
    {
        juce::uint32 h = 0;
        for (const char* c = name; *c != 0; ++c)
            h = 31 * h + static_cast<juce::uint8> (*c);
        return h;
    };
    EXPECT_EQ (hash ("DMSans_ttf"), 0xf78c03e3u);
    EXPECT_EQ (hash ("InstrumentSans_ttf"), 0x0012dd61u);

    struct Case
    {
        const char* name;
        const char* data;
        int size;
        const char* original;
    };
    const Case cases[] = {
        { "DMSans_ttf", BinaryData::DMSans_ttf, BinaryData::DMSans_ttfSize, "DMSans.ttf" },
        { "InstrumentSans_ttf", BinaryData::InstrumentSans_ttf, BinaryData::InstrumentSans_ttfSize,
          "InstrumentSans.ttf" },
        { "Logo_png", nullptr, 0, nullptr },
    };
    for (const auto& c : cases)
    {
        // Starts at -1 so the check proves the call wrote the size, including 0 for an unknown
        // name.
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (c.name, size), c.data) << c.name;
        EXPECT_EQ (size, c.size) << c.name;
        const char* original = BinaryData::getNamedResourceOriginalFilename (c.name);
        // A null filename is mapped to an empty string so both cases compare as strings.
        EXPECT_EQ (original == nullptr ? std::string() : std::string (original),
                   c.original == nullptr ? "" : c.original);
    }

    int size = -1;
    // A null name yields a null pointer and sets the size to 0.
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);

    // The regular static instances the build embeds (see resources/fonts.lock).
    EXPECT_EQ (BinaryData::DMSans_ttfSize, 56344);
    EXPECT_EQ (BinaryData::InstrumentSans_ttfSize, 68028);
    // namedResourceList and originalFilenames are indexed in the same order as the resources.
    EXPECT_STREQ (BinaryData::namedResourceList[0], "DMSans_ttf");
    EXPECT_STREQ (BinaryData::namedResourceList[1], "InstrumentSans_ttf");
    EXPECT_STREQ (BinaryData::originalFilenames[1], "InstrumentSans.ttf");
}
