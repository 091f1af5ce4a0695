/*
 * Finds the preset folder, creates it, then writes each factory preset through PresetXml to a file
 * named after the preset. Files that already exist are skipped.
 */
#include "presets/PresetManager.h"

#include "presets/PresetXml.h"

PresetManager::PresetManager (juce::AudioProcessorValueTreeState&, juce::File presetFolder)
    : folder (std::move (presetFolder))
{
    // The result is ignored. If the folder cannot be made, the later writes simply fail.
    getPresetDirectory().createDirectory();
    createFactoryPresetsIfNeeded();
}

juce::File PresetManager::getPresetDirectory() const
{
    // A default-constructed File is the empty path, so any folder passed in is used instead of the
    // user folder.
    if (folder != juce::File())
        return folder;

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("QuillmarAudio")
        .getChildFile ("Veltrane")
        .getChildFile ("Presets");
}

juce::File PresetManager::getPresetFile (const juce::String& presetName) const
{
    // createLegalFileName removes characters a file name may not hold. Two names that differ only
    // in such characters therefore share one file.
    return getPresetDirectory().getChildFile (juce::File::createLegalFileName (presetName) + ".xml");
}

void PresetManager::createFactoryPresetsIfNeeded()
{
    const auto presetFolder = getPresetDirectory();
    if (! presetFolder.isDirectory())
        presetFolder.createDirectory();

    for (const auto& preset : FactoryPresets::kPresets)
    {
        const auto file = getPresetFile (preset.name);
        // An existing file is left alone whatever it holds, even if it no longer parses.
        if (file.existsAsFile())
            continue;

        // writeTo goes through a temporary file beside the target, so a
        // failed write leaves the target as it was.
        PresetXml::write (preset.name, PresetXml::factorySettings (preset))->writeTo (file);
    }
}
