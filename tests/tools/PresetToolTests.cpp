/*
 * Runs the presets tool, which writes the factory presets as one LV2 bundle holding a manifest and
 * as one .vstpreset file per preset. It also runs the render tool, which saves the state it used.
 * pluginStateInVst3Preset follows a .vstpreset's chunk list to the component chunk and cuts out
 * the plug-in's state block. pluginStateInLv2Manifest decodes the StateString found under a
 * preset's label. The tests compare the two formats' states with each other, with each preset's
 * stored values and with the renderer's saved state.
 */
#include "helpers/TestHelpers.h"
#include "presets/FactoryPresets.h"

using namespace TestHelpers;

namespace
{
const juce::String kPresets { VELTRANE_PRESETS_PATH };
const juce::String kRender { VELTRANE_RENDER_PATH };

juce::int64 readInt64 (const juce::MemoryBlock& bytes, size_t offset)
{
    // Reads a little-endian 64-bit value. It returns -1 when fewer than 8 bytes remain, for
    // example at offset 40 in a 45-byte file, so the callers' range checks fail.
    return offset + 8 <= bytes.getSize() ? static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (
                                               static_cast<const char*> (bytes.getData()) + offset))
                                         : -1;
}

/** The plug-in's own state block at the start of a .vstpreset file's
    component chunk, found through the file's chunk list. */
juce::MemoryBlock pluginStateInVst3Preset (const juce::MemoryBlock& file)
{
    const auto* data = static_cast<const char*> (file.getData());
    // Offset 40 holds the chunk list's position, after the "VST3" tag, a 4-byte version and the
    // 32-character class id starting at offset 8.
    const auto list = readInt64 (file, 40);
    // The file must have at least 48 bytes, the tag and a list past the header. There must be room
    // at the list for its tag and count (8 bytes) plus one 20-byte entry, whose id must be "Comp".
    if (file.getSize() < 48 || std::memcmp (data, "VST3", 4) != 0 || list < 48 ||
        static_cast<size_t> (list) + 8 + 20 > file.getSize() || std::memcmp (data + list, "List", 4) != 0 ||
        std::memcmp (data + list + 8, "Comp", 4) != 0)
        return {};

    // The entry's offset field sits at list + 12, after its 4-byte id.
    const auto offset = readInt64 (file, static_cast<size_t> (list) + 12);
    // The state block begins with a 4-byte tag and the 4-byte length of its XML text. The block
    // spans those 8 bytes, the text and a trailing zero, the layout getXmlFromBinary reads: a
    // length of 100 gives 109 bytes.
    const auto length = juce::ByteOrder::littleEndianInt (data + offset + 4);
    return { data + offset, static_cast<size_t> (8 + length + 1) };
}

/** The block held by the preset's StateString in the LV2 manifest. */
juce::MemoryBlock pluginStateInLv2Manifest (const juce::String& manifest, const juce::String& presetName)
{
    juce::MemoryBlock block;
    // Takes the text after the preset's label, then after the next StateString opening, up to the
    // closing quote; if either marker is missing, the text is empty.
    block.fromBase64Encoding (manifest.fromFirstOccurrenceOf ("rdfs:label \"" + presetName + "\"", false, false)
                                  .fromFirstOccurrenceOf (":StateString> \"", false, false)
                                  .upToFirstOccurrenceOf ("\"", false, false));
    return block;
}

struct PresetToolFixture : ::testing::Test
{
    TemporaryFolder temp;
    juce::File lv2Bundle = temp.folder.getChildFile ("Veltrane-presets.lv2");
    juce::File vst3Folder = temp.folder.getChildFile ("vst3");

    CommandResult writePresets() const
    {
        return runCommand ({ kPresets, "--lv2", lv2Bundle.getFullPathName(), "--vst3", vst3Folder.getFullPathName() });
    }
};
} // namespace

TEST_F (PresetToolFixture, WritesOneLv2BundleAndOneVst3FilePerPreset)
{
    const auto result = writePresets();
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto manifest = lv2Bundle.getChildFile ("manifest.ttl").loadFileAsString();
    // The bundle holds only its manifest.
    EXPECT_EQ (lv2Bundle.getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_EQ (vst3Folder.getNumberOfChildFiles (juce::File::findFiles), 8);
    const auto appliesTo = "\tlv2:appliesTo <" + juce::String (JucePlugin_LV2URI) + "> ;\n";
    // Removing every appliesTo line shortens the text by that line's length once per occurrence,
    // so the equality means exactly eight such lines, matching the eight preset files.
    EXPECT_EQ (manifest.length() - manifest.replace (appliesTo, "").length(), 8 * appliesTo.length());

    // The expected class id is four 32-bit words printed as 32 hex digits, compared with the 32
    // characters at offset 8 of each file.
    const auto classId = juce::String::formatted ("%08X%08X%08X%08X", 0xABCDEF01u, 0x9182FAEBu,
                                                  JucePlugin_ManufacturerCode, JucePlugin_PluginCode);
    for (const auto& preset : FactoryPresets::kPresets)
    {
        SCOPED_TRACE (preset.name);
        EXPECT_TRUE (manifest.contains ("\trdfs:label \"" + juce::String (preset.name) + "\" ;\n"));

        juce::MemoryBlock file;
        ASSERT_TRUE (vst3Folder.getChildFile (juce::String (preset.name) + ".vstpreset").loadFileAsData (file));
        ASSERT_GT (file.getSize(), 40u);
        EXPECT_EQ (juce::String (static_cast<const char*> (file.getData()) + 8, 32), classId);

        // Both formats carry the same state, holding the preset's values.
        const auto state = pluginStateInVst3Preset (file);
        EXPECT_EQ (pluginStateInLv2Manifest (manifest, preset.name), state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
        ASSERT_NE (xml, nullptr);
        // Each stored parameter's value attribute in the state's XML must match the preset's value
        // at the same index.
        for (size_t i = 0; i < FactoryPresets::kStoredParameters.size(); ++i)
        {
            const auto* param =
                xml->getChildByAttribute ("id", ParameterLayout::idOf (FactoryPresets::kStoredParameters[i]));
            ASSERT_NE (param, nullptr) << ParameterLayout::idOf (FactoryPresets::kStoredParameters[i]);
            EXPECT_DOUBLE_EQ (param->getDoubleAttribute ("value"), preset.values[i])
                << ParameterLayout::idOf (FactoryPresets::kStoredParameters[i]);
        }
    }
}

TEST_F (PresetToolFixture, EachPresetHoldsTheStateTheRendererSavesWithThatPreset)
{
    ASSERT_EQ (writePresets().exitCode, 0);
    const auto input = temp.folder.getChildFile ("in.wav");
    writeWav (input, makeNoise (2, 480), 48000.0);
    const auto saved = temp.folder.getChildFile ("saved.state");

    for (const auto& preset : FactoryPresets::kPresets)
    {
        SCOPED_TRACE (preset.name);
        // The renderer loads the preset by name and writes the state it used to saved.
        const auto result = runCommand ({ kRender, input.getFullPathName(), "-o",
                                          temp.folder.getChildFile ("out.wav").getFullPathName(), "--tail", "0",
                                          "--preset", preset.name, "--save-state", saved.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        juce::MemoryBlock rendererState, file;
        ASSERT_TRUE (saved.loadFileAsData (rendererState));
        ASSERT_TRUE (vst3Folder.getChildFile (juce::String (preset.name) + ".vstpreset").loadFileAsData (file));
        // Equal base-64 texts mean equal bytes.
        EXPECT_EQ (pluginStateInVst3Preset (file).toBase64Encoding(), rendererState.toBase64Encoding());
    }
}

TEST_F (PresetToolFixture, BadArgumentsExitWithTwo)
{
    // The cases are: no arguments, only --lv2, an unknown --mp3 option, and a path given with no
    // option before it.
    const juce::StringArray cases[] = {
        {},
        { "--lv2", lv2Bundle.getFullPathName() },
        { "--lv2", lv2Bundle.getFullPathName(), "--mp3", vst3Folder.getFullPathName() },
        { lv2Bundle.getFullPathName(), "--lv2", "--vst3", vst3Folder.getFullPathName() },
    };
    // arguments is a copy, so the tool path can be inserted without changing the cases.
    for (auto arguments : cases)
    {
        arguments.insert (0, kPresets);
        const auto result = runCommand (arguments);
        EXPECT_EQ (result.exitCode, 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains ("Usage: veltrane-presets")) << result.output;
    }
    // None of the refused runs creates the bundle.
    EXPECT_FALSE (lv2Bundle.exists());
}
