#include "PresetSource.h"

#include "dsp/BoundedAudioFile.h"
#include "presets/FactoryPresets.h"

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

// A preset file is a few kilobytes.
constexpr juce::int64 kMaxPresetFileBytes = 1 << 20;

std::variant<std::vector<ParameterSetting>, juce::String> fileSettings (const juce::File& file)
{
    juce::MemoryBlock text;
    if (file.getSize() > kMaxPresetFileBytes || ! file.loadFileAsData (text) ||
        ! isSafeXmlText (static_cast<const char*> (text.getData()), text.getSize()))
        return "'" + file.getFullPathName() +
               "' is not a preset file (too large, not UTF-8 text, or nested too deeply)";

    const auto xml = juce::parseXML (text.toString());
    if (xml == nullptr || ! xml->hasTagName ("Parameters"))
        return "'" + file.getFullPathName() + "' is not a preset file (no Parameters element)";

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

bool isSafeXmlText (const char* text, size_t numBytes)
{
    if (numBytes > static_cast<size_t> (std::numeric_limits<int>::max()) ||
        std::memchr (text, 0, numBytes) != nullptr ||
        ! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (numBytes)))
        return false;

    return std::count (text, text + numBytes, '<') <= kMaxXmlTags;
}

juce::String listFactoryPresets()
{
    juce::String names;
    for (const auto& preset : FactoryPresets::kPresets)
        names << preset.name << "\n";
    return names;
}
