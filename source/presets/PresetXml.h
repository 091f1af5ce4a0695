#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <variant>
#include <vector>

namespace FactoryPresets
{
struct Preset;
}

/** A parameter's identifier and its plain value, as a preset stores it. */
struct ParameterSetting
{
    juce::String id;
    float value;
};

/** The one place that writes and reads the preset file format: a Parameters
    root holding one PARAM element (id, value) per stored parameter. */
namespace PresetXml
{
using Settings = std::vector<ParameterSetting>;

/** The settings a read gives, or why the file is refused. */
using ReadResult = std::variant<Settings, juce::String>;

/** A factory preset's values in file order. */
Settings factorySettings (const FactoryPresets::Preset& preset);

/** The element written to a preset's file: the PARAM children in the order
    given, values as doubles, then the root attributes presetName,
    pluginVersion and isFactory. Only factory presets are written. */
std::unique_ptr<juce::XmlElement> write (const juce::String& presetName, const Settings& settings);

/** The settings of a preset file, in file order. The file must be a regular
    file that parses safely, with a Parameters root whose every PARAM has an
    id and a finite value; otherwise the reason, naming the file. */
ReadResult read (const juce::File& file);
} // namespace PresetXml
