#include "PresetManager.h"

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state, juce::File presetFolder)
    : parameters (state),
      folder (std::move (presetFolder))
{
    getPresetDirectory().createDirectory();
    createFactoryPresetsIfNeeded();
}

juce::File PresetManager::getPresetDirectory() const
{
    if (folder != juce::File())
        return folder;

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("QuillmarAudio")
        .getChildFile ("Veltrane")
        .getChildFile ("Presets");
}

juce::File PresetManager::getPresetFile (const juce::String& presetName) const
{
    return getPresetDirectory().getChildFile (juce::File::createLegalFileName (presetName) + ".xml");
}

std::unique_ptr<juce::XmlElement> PresetManager::createPresetXml (const FactoryPresets::Preset& preset)
{
    juce::ValueTree tree ("Parameters");
    const auto addParam = [&tree] (const juce::String& id, float value)
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        param.setProperty ("value", static_cast<double> (value), nullptr);
        tree.appendChild (param, nullptr);
    };

    for (size_t i = 0; i < FactoryPresets::kStoredParameters.size(); ++i)
        addParam (FactoryPresets::kStoredParameters[i], preset.values[i]);

    auto xml = tree.createXml();
    xml->setAttribute ("presetName", preset.name);
    xml->setAttribute ("pluginVersion", "1.0.0");
    xml->setAttribute ("isFactory", "1");
    return xml;
}

void PresetManager::createFactoryPresetsIfNeeded()
{
    const auto presetFolder = getPresetDirectory();
    if (! presetFolder.isDirectory())
        presetFolder.createDirectory();

    for (const auto& preset : FactoryPresets::kPresets)
    {
        const auto file = getPresetFile (preset.name);
        if (file.existsAsFile())
            continue;

        // writeTo goes through a temporary file beside the target, so a
        // failed write leaves the target as it was.
        createPresetXml (preset)->writeTo (file);
    }
}
