// veltrane-presets: writes the factory presets where plug-in hosts look for
// them, an LV2 preset bundle and one .vstpreset file per preset. Each holds
// the state an instance saves with that preset applied; run at build time.

#include "common/CommandLine.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetFormats.h"
#include "presets/PresetXml.h"
#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <cstdio>

namespace
{
const char* const kTool = "veltrane-presets";

const char* const kUsage = "Usage: veltrane-presets --lv2 BUNDLE --vst3 FOLDER\n"
                           "\n"
                           "Writes Veltrane's eight factory presets for plug-in hosts: BUNDLE/manifest.ttl,\n"
                           "an LV2 preset bundle (install it beside Veltrane.lv2), and FOLDER/NAME.vstpreset\n"
                           "(install them in ~/.vst3/presets/Quillmar Audio/Veltrane/). Both folders are\n"
                           "created when missing; files of the same names are replaced.\n";

/** The state an instance saves once the preset's values are applied, as the
    renderer's --preset NAME applies them. The instance binds no port, maps no
    group file and keeps its own factory preset files in a scratch folder. */
std::optional<juce::MemoryBlock> savedStateWithPreset (const FactoryPresets::Preset& preset, const juce::File& scratch)
{
    VeltraneProcessor processor { ProcessorEnvironment::isolated (scratch) };
    for (const auto& setting : PresetXml::factorySettings (preset))
        if (! ParameterValues::setPlainValue (processor.parameters, setting.id, setting.value))
            return std::nullopt;

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

bool writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.getParentDirectory().createDirectory() && file.replaceWithData (bytes.getData(), bytes.getSize());
}

int fail (const juce::String& message)
{
    CommandLine::printError (kTool, message);
    return 1;
}

int writePresets (const juce::File& lv2Bundle, const juce::File& vst3Folder)
{
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("veltrane-presets", "", false);

    std::vector<PresetFormats::PresetState> presets;
    for (const auto& preset : FactoryPresets::kPresets)
    {
        const auto state = savedStateWithPreset (preset, scratch);
        if (! state)
        {
            scratch.deleteRecursively();
            return fail ("cannot apply the factory preset '" + juce::String (preset.name) + "'");
        }
        presets.push_back ({ preset.name, *state });
    }
    scratch.deleteRecursively();

    const auto manifest = PresetFormats::makeLv2Manifest (presets, JucePlugin_LV2URI);
    const auto manifestFile = lv2Bundle.getChildFile ("manifest.ttl");
    if (! writeFile (manifestFile, juce::MemoryBlock (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8())))
        return fail ("cannot write '" + manifestFile.getFullPathName() + "'");
    std::printf ("%s\n", manifestFile.getFullPathName().toRawUTF8());

    const auto classId = PresetFormats::vst3ComponentClassId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode);
    for (const auto& preset : presets)
    {
        const auto file = vst3Folder.getChildFile (juce::File::createLegalFileName (preset.name) + ".vstpreset");
        const auto bytes = PresetFormats::makeVst3Preset (PresetFormats::vst3ComponentState (preset.state), classId);
        if (! writeFile (file, bytes))
            return fail ("cannot write '" + file.getFullPathName() + "'");
        std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const auto arguments = CommandLine::argumentsOf (argc, argv);
    if (CommandLine::asksForHelp (arguments))
    {
        std::fputs (kUsage, stdout);
        return 0;
    }

    const int lv2 = arguments.indexOf ("--lv2");
    const int vst3 = arguments.indexOf ("--vst3");
    if (arguments.size() != 4 || lv2 < 0 || vst3 < 0 || lv2 % 2 != 0 || vst3 % 2 != 0)
    {
        std::fputs (kUsage, stderr);
        return CommandLine::kExitUsage;
    }

    // The parameter state needs a message manager, though no messages run.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return writePresets (cwd.getChildFile (arguments[lv2 + 1]), cwd.getChildFile (arguments[vst3 + 1]));
}
