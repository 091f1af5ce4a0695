/*
 * PresetXml writes a factory preset to a file and reads a file back as Settings, an ordered list
 * of id and value pairs; read returns a variant that holds either those Settings or a juce::String
 * giving the reason for refusal. One test writes every factory preset and checks that reading it
 * returns the same ids and values in the same order. The other feeds in malformed files and a
 * folder, and checks that each refusal names its cause.
 */
#include "helpers/TestHelpers.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetXml.h"

using namespace TestHelpers;

namespace
{
// Order matters: the entries are compared position by position, and an ASSERT on size ends only
// this helper, not the calling test.
void expectSameSettings (const PresetXml::Settings& actual, const PresetXml::Settings& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (actual[i].id, expected[i].id) << i;
        EXPECT_FLOAT_EQ (actual[i].value, expected[i].value) << expected[i].id;
    }
}
} // namespace

TEST (PresetXml, EveryFactoryPresetReadsBackAsWritten)
{
    TemporaryFolder temp;
    for (const auto& preset : FactoryPresets::kPresets)
    {
        SCOPED_TRACE (preset.name);
        const auto settings = PresetXml::factorySettings (preset);
        // factorySettings gives one entry for each stored parameter, 17 in all.
        ASSERT_EQ (settings.size(), FactoryPresets::kStoredParameters.size());

        const auto file = temp.folder.getChildFile (juce::String (preset.name) + ".xml");
        ASSERT_TRUE (PresetXml::write (preset.name, settings)->writeTo (file));

        const auto read = PresetXml::read (file);
        const auto* readSettings = std::get_if<PresetXml::Settings> (&read);
        // std::get is only evaluated when the assertion fails, when read holds the reason string,
        // so the message shows why the file was refused.
        ASSERT_NE (readSettings, nullptr) << std::get<juce::String> (read);
        expectSameSettings (*readSettings, settings);
    }
}

TEST (PresetXml, RefusedFilesNameTheReason)
{
    struct Refusal
    {
        const char* text;
        const char* reason;
    };
    // In order: unparsable text, a well-formed document whose root is not Parameters, a PARAM
    // without id, one without value, and one whose value is not finite.
    const Refusal cases[] = {
        { "not xml", "is not a preset file" },
        { "<State><PARAM id=\"depth\" value=\"40\"/></State>", "is not a preset file" },
        { "<Parameters><PARAM value=\"40\"/></Parameters>", "has a PARAM without a usable id and value" },
        { "<Parameters><PARAM id=\"depth\"/></Parameters>", "has a PARAM without a usable id and value" },
        { "<Parameters><PARAM id=\"depth\" value=\"inf\"/></Parameters>", "has a PARAM without a usable id and value" },
    };

    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("mine.xml");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto read = PresetXml::read (file);
        const auto* reason = std::get_if<juce::String> (&read);
        ASSERT_NE (reason, nullptr);
        // contains, not equality, because the reason may carry more text around the phrase.
        EXPECT_TRUE (reason->contains (c.reason)) << *reason;
    }

    // A folder reaches the regular-file check and is refused with its own reason rather than a
    // parse error.
    const auto folder = PresetXml::read (temp.folder);
    ASSERT_TRUE (std::holds_alternative<juce::String> (folder));
    EXPECT_TRUE (std::get<juce::String> (folder).contains ("not a regular file"));
}
