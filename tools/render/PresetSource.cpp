/*
 * Looks a name up among the factory presets before treating it as a path relative to the working
 * directory, so a factory name wins over a file of the same name.
 */
#include "render/PresetSource.h"

#include "presets/FactoryPresets.h"

PresetXml::ReadResult readPreset (const juce::String& nameOrPath)
{
    if (const auto* preset = FactoryPresets::find (nameOrPath.toRawUTF8()))
        return PresetXml::factorySettings (*preset);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (nameOrPath);
    if (! file.existsAsFile())
        return "'" + nameOrPath + "' is neither a factory preset (see --list-presets) nor a preset file";

    return PresetXml::read (file);
}

juce::String listFactoryPresets()
{
    juce::String names;
    for (const auto& preset : FactoryPresets::kPresets)
        names << preset.name << "\n";
    return names;
}
