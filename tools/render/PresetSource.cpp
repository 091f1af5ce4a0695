#include "PresetSource.h"

#include "dsp/BoundedAudioFile.h"
#include "presets/FactoryPresets.h"
#include "processor/SafeXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
std::vector<ParameterSetting> factorySettings (const FactoryPresets::Preset& preset)
{
    std::vector<ParameterSetting> settings;
    for (size_t i = 0; i < FactoryPresets::kStoredParameters.size(); ++i)
        settings.push_back ({ FactoryPresets::kStoredParameters[i], preset.values[i] });
    return settings;
}

std::variant<std::vector<ParameterSetting>, juce::String> fileSettings (const juce::File& file)
{
    const auto xml = SafeXml::parseFile (file);
    if (xml == nullptr || ! xml->hasTagName ("Parameters"))
        return "'" + file.getFullPathName() +
               "' is not a preset file (too large, not UTF-8 XML, nested too deeply, or no Parameters element)";

    std::vector<ParameterSetting> settings;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        const double value = param->getDoubleAttribute ("value", std::nan (""));
        if (id.isEmpty() || ! std::isfinite (value))
            return "preset '" + file.getFileName() + "' has a PARAM without a usable id and value";
        settings.push_back ({ id, static_cast<float> (value) });
    }
    return settings;
}
} // namespace

std::variant<std::vector<ParameterSetting>, juce::String> readPreset (const juce::String& nameOrPath)
{
    if (const auto* preset = FactoryPresets::find (nameOrPath.toRawUTF8()))
        return factorySettings (*preset);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (nameOrPath);
    if (! file.existsAsFile())
        return "'" + nameOrPath + "' is neither a factory preset (see --list-presets) nor a preset file";

    // Reading a FIFO would wait for a writer; a device might never end.
    if (! BoundedAudioFile::isRegularFile (file))
        return "cannot read preset '" + file.getFullPathName() + "': not a regular file";

    return fileSettings (file);
}

juce::String listFactoryPresets()
{
    juce::String names;
    for (const auto& preset : FactoryPresets::kPresets)
        names << preset.name << "\n";
    return names;
}
