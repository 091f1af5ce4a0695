// The factory presets as hosts find them: the LV2 preset bundle through lilv
// and JUCE's LV2 hosting, the .vstpreset files through JUCE's VST3 hosting.

#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace
{
const juce::File kLv2PresetBundle { VELTRANE_LV2_PRESETS_BUNDLE };
const juce::File kVst3PresetFolder { VELTRANE_VST3_PRESETS_FOLDER };

// The names hosts show for the parameters a preset stores, in table order.
const char* const kStoredParameterNames[] = { "Input Gain", "Output Gain", "Mix",   "Depth",  "Reflections", "Size",
                                              "Dampen",     "Early",       "Late",  "IR Mix", "Air",         "Tone",
                                              "Glue",       "Pan",         "Width", "Tilt",   "Scene" };
static_assert (std::size (kStoredParameterNames) == FactoryPresets::kStoredParameters.size());

juce::File lv2PluginBundle() { return juce::File (VELTRANE_LV2_FOLDER).getChildFile ("Veltrane.lv2"); }

/** Both LV2 bundles copied into ~/.lv2 (the test's HOME), where JUCE's LV2
    host looks for them, for as long as the object lives. */
struct InstalledLv2Bundles
{
    juce::File folder = juce::File ("~/.lv2");

    InstalledLv2Bundles()
    {
        folder.createDirectory();
        for (const auto& bundle : { lv2PluginBundle(), kLv2PresetBundle })
            EXPECT_TRUE (bundle.copyDirectoryTo (folder.getChildFile (bundle.getFileName())))
                << bundle.getFullPathName();
    }

    ~InstalledLv2Bundles() { folder.deleteRecursively(); }
};

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& formatName, const juce::String& identifier)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    for (int i = 0; i < formats.getNumFormats(); ++i)
    {
        auto* format = formats.getFormat (i);
        if (format->getName() != formatName)
            continue;

        juce::OwnedArray<juce::PluginDescription> descriptions;
        format->findAllTypesForFile (descriptions, identifier);
        if (descriptions.isEmpty())
            return nullptr;

        juce::String error;
        auto instance = formats.createPluginInstance (*descriptions[0], 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        if (instance != nullptr)
            instance->prepareToPlay (48000.0, 512);
        return instance;
    }
    return nullptr;
}

/** One block through the plug-in: parameter changes reach it, and the LV2
    wrapper reports its parameters back to the host. */
void processBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

/** Moves every parameter away from every factory value. */
void scrambleParameters (juce::AudioPluginInstance& plugin)
{
    for (const auto* name : kStoredParameterNames)
        if (auto* parameter = findParameter (plugin, name))
            parameter->setValueNotifyingHost (0.37f);
    processBlock (plugin);
}

void expectPresetValues (juce::AudioPluginInstance& plugin, const FactoryPresets::Preset& preset)
{
    for (size_t i = 0; i < FactoryPresets::kStoredParameters.size(); ++i)
    {
        auto* parameter = findParameter (plugin, kStoredParameterNames[i]);
        ASSERT_NE (parameter, nullptr) << kStoredParameterNames[i];
        EXPECT_NEAR (parameter->getCurrentValueAsText().getFloatValue(), preset.values[i], 0.05f)
            << preset.name << ": " << ParameterLayout::idOf (FactoryPresets::kStoredParameters[i]);
    }
}

/** The block held by the StateString property after the given text (a
    preset's label in the bundle, or the start of a state the host saved). */
juce::MemoryBlock lv2StateString (const juce::String& turtle, const juce::String& after)
{
    const auto text = turtle.fromFirstOccurrenceOf (after, false, false)
                          .fromFirstOccurrenceOf (":StateString> \"", false, false)
                          .upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock block;
    block.fromBase64Encoding (text);
    return block;
}

/** What a saved state means, one "name=value" line each, sorted: every
    PARAM, the receiver port and the impulse-response path. Two saves of the
    same settings may list the parameters in different orders. */
juce::String stateContents (const juce::MemoryBlock& block)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (xml == nullptr)
        return "(not a saved state)";

    juce::StringArray lines { "irPath=" + xml->getStringAttribute ("irPath") };
    for (auto* child : xml->getChildIterator())
    {
        if (child->hasTagName ("PARAM"))
            lines.add (child->getStringAttribute ("id") + "=" + child->getStringAttribute ("value"));
        else
            lines.add (child->getTagName() + "=" + child->getStringAttribute ("port"));
    }
    lines.sort (false);
    return lines.joinIntoString ("\n");
}

/** Whatever JUCE's VST3 wrapper keeps after the plug-in's own block. */
juce::MemoryBlock wrapperSuffix (const juce::MemoryBlock& componentState)
{
    if (componentState.getSize() < 8)
        return {};
    const auto length = static_cast<size_t> (
        juce::ByteOrder::littleEndianInt (static_cast<const char*> (componentState.getData()) + 4));
    const auto pluginBlock = juce::jmin (componentState.getSize(), 8 + length + 1);
    return { static_cast<const char*> (componentState.getData()) + pluginBlock,
             componentState.getSize() - pluginBlock };
}

/** The component-state chunk of a .vstpreset file, read from its chunk list. */
juce::MemoryBlock componentChunk (const juce::MemoryBlock& preset)
{
    juce::MemoryInputStream in (preset, false);
    if (preset.getSize() < 48 || std::memcmp (preset.getData(), "VST3", 4) != 0)
        return {};

    in.setPosition (40);
    in.setPosition (in.readInt64());
    char id[4] {};
    if (in.read (id, 4) != 4 || std::memcmp (id, "List", 4) != 0)
        return {};

    for (int entries = in.readInt(); entries > 0 && ! in.isExhausted(); --entries)
    {
        in.read (id, 4);
        const auto offset = in.readInt64();
        const auto size = in.readInt64();
        if (std::memcmp (id, "Comp", 4) == 0 && offset >= 0 && size >= 0 &&
            offset + size <= static_cast<juce::int64> (preset.getSize()))
            return { static_cast<const char*> (preset.getData()) + offset, static_cast<size_t> (size) };
    }
    return {};
}

bool loadVst3PresetFile (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& bytes)
{
    // Deprecated in JUCE 7 in favour of the VST3 extensions' setPreset, which it calls.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    return juce::VST3PluginFormat::setStateFromVSTPresetFile (&plugin, bytes);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

juce::MemoryBlock savedVst3Preset (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        juce::MemoryBlock preset;
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
    } visitor;
    plugin.getExtensions (visitor);
    return visitor.preset;
}
} // namespace

TEST (FactoryPresetsForHosts, LilvListsEveryPresetForThePluginWithItsLabel)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    for (const auto& bundle : { lv2PluginBundle(), kLv2PresetBundle })
        ASSERT_TRUE (bundle.copyDirectoryTo (folder.getFile().getChildFile (bundle.getFileName())));

    juce::ChildProcess lv2info;
    ASSERT_TRUE (lv2info.start (
        juce::StringArray { "env", "LV2_PATH=" + folder.getFile().getFullPathName(), "lv2info", VELTRANE_LV2_URI }));
    const auto output = lv2info.readAllProcessOutput();
    folder.getFile().deleteRecursively();

    // lv2info lists the labels one per line under "Presets:", up to the first
    // empty line. The plug-in's own single program adds one with no label.
    ASSERT_TRUE (output.contains ("Presets:")) << output;
    auto listed = juce::StringArray::fromLines (
        output.fromFirstOccurrenceOf ("Presets:", false, false).upToFirstOccurrenceOf ("\n\n", false, false));
    listed.trim();
    listed.removeEmptyStrings();
    listed.sort (false);

    juce::StringArray expected;
    for (const auto& preset : FactoryPresets::kPresets)
        expected.add (preset.name);
    expected.sort (false);
    EXPECT_EQ (listed.joinIntoString ("|"), expected.joinIntoString ("|"));
}

TEST (FactoryPresetsForHosts, EachLv2PresetSetsEveryStoredParameterAndTheWholeState)
{
    const InstalledLv2Bundles installed;
    auto plugin = loadPlugin ("LV2", VELTRANE_LV2_URI);
    ASSERT_NE (plugin, nullptr);
    const auto manifest = kLv2PresetBundle.getChildFile ("manifest.ttl").loadFileAsString();
    ASSERT_TRUE (manifest.isNotEmpty());

    // JUCE's LV2 host offers the presets it finds for the plug-in as programs.
    juce::StringArray programs;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        programs.add (plugin->getProgramName (i));

    for (const auto& preset : FactoryPresets::kPresets)
    {
        const int program = programs.indexOf (preset.name);
        ASSERT_GE (program, 0) << preset.name << " is not among " << programs.joinIntoString (", ");

        scrambleParameters (*plugin);
        plugin->setCurrentProgram (program);
        processBlock (*plugin);
        expectPresetValues (*plugin, preset);

        // Saved again, the plug-in's state holds exactly what the preset does.
        const auto stored = lv2StateString (manifest, "rdfs:label \"" + juce::String (preset.name) + "\"");
        ASSERT_GT (stored.getSize(), 0u) << preset.name;
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        EXPECT_EQ (stateContents (lv2StateString (saved.toString(), {})), stateContents (stored)) << preset.name;
    }
}

TEST (FactoryPresetsForHosts, EachVst3PresetFileSetsEveryStoredParameterAndTheWholeState)
{
    auto plugin = loadPlugin ("VST3", juce::File (VELTRANE_VST3_BUNDLE).getFullPathName());
    ASSERT_NE (plugin, nullptr);

    for (const auto& preset : FactoryPresets::kPresets)
    {
        const auto file = kVst3PresetFolder.getChildFile (juce::String (preset.name) + ".vstpreset");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();

        scrambleParameters (*plugin);
        ASSERT_TRUE (loadVst3PresetFile (*plugin, bytes)) << preset.name;
        processBlock (*plugin);
        expectPresetValues (*plugin, preset);

        // The component state the instance now saves holds exactly what the file does.
        const auto stored = componentChunk (bytes);
        const auto saved = componentChunk (savedVst3Preset (*plugin));
        ASSERT_GT (stored.getSize(), 0u) << preset.name;
        EXPECT_EQ (stateContents (saved), stateContents (stored)) << preset.name;
        EXPECT_EQ (wrapperSuffix (saved).toBase64Encoding(), wrapperSuffix (stored).toBase64Encoding()) << preset.name;
    }
}
