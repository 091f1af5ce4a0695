/*
 * Converts between preset files and lists of identifier/value settings. factorySettings pairs a
 * factory preset's values with the identifiers in kStoredParameters. write turns such a list into
 * a Parameters element with one PARAM child per setting. read checks the file type, parses the
 * file safely, and then checks every PARAM before returning the settings or a reason naming the
 * file.
 */
#include "presets/PresetXml.h"

#include "dsp/RegularFile.h"
#include "presets/FactoryPresets.h"
#include "processor/SafeXml.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>

namespace PresetXml
{
namespace
{
    // write produces these names and read requires them, so renaming one leaves existing preset
    // files unreadable.
    const juce::Identifier kRootTag ("Parameters");
    const juce::Identifier kParamTag ("PARAM");
    const juce::Identifier kIdAttribute ("id");
    const juce::Identifier kValueAttribute ("value");
} // namespace

Settings factorySettings (const FactoryPresets::Preset& preset)
{
    Settings settings;
    // Index i of preset.values pairs with index i of kStoredParameters, so a Preset's 17 values
    // must follow that array's order.
    for (size_t i = 0; i < FactoryPresets::kStoredParameters.size(); ++i)
        settings.push_back ({ ParameterLayout::idOf (FactoryPresets::kStoredParameters[i]), preset.values[i] });
    return settings;
}

std::unique_ptr<juce::XmlElement> write (const juce::String& presetName, const Settings& settings)
{
    // Built as a value tree, so the values are written the way the framework
    // writes a double: a whole number keeps one decimal place ("100.0").
    juce::ValueTree tree (kRootTag);
    const auto addParam = [&tree] (const juce::String& id, float value)
    {
        juce::ValueTree param (kParamTag);
        param.setProperty (kIdAttribute, id, nullptr);
        param.setProperty (kValueAttribute, static_cast<double> (value), nullptr);
        tree.appendChild (param, nullptr);
    };

    for (const auto& setting : settings)
        addParam (setting.id, setting.value);

    // createXml turns each property into an attribute, giving PARAM elements with id and value
    // attributes.
    auto xml = tree.createXml();
    // These root attributes are added after conversion, and read never looks at them.
    xml->setAttribute ("presetName", presetName);
    xml->setAttribute ("pluginVersion", "1.0.0");
    xml->setAttribute ("isFactory", "1");
    return xml;
}

ReadResult read (const juce::File& file)
{
    // Reading a FIFO would wait for a writer; a device might never end.
    if (! RegularFile::isRegularFile (file))
        return "cannot read preset '" + file.getFullPathName() + "': not a regular file";

    const auto xml = SafeXml::parseFile (file);
    // A failed parse and a file whose root has a different tag are refused alike. Children with
    // other tags are skipped by the loop below.
    if (xml == nullptr || ! xml->hasTagName (kRootTag))
        return "'" + file.getFullPathName() +
               "' is not a preset file (too large, not UTF-8 XML, nested too deeply, or no Parameters element)";

    Settings settings;
    for (auto* param : xml->getChildWithTagNameIterator (kParamTag))
    {
        const auto id = param->getStringAttribute (kIdAttribute);
        // A missing value attribute yields NaN, so it fails the finiteness check below.
        const double value = param->getDoubleAttribute (kValueAttribute, std::nan (""));
        // One bad PARAM refuses the whole file. Identifiers are not checked against the layout,
        // and duplicates are kept.
        if (id.isEmpty() || ! std::isfinite (value))
            return "preset '" + file.getFileName() + "' has a PARAM without a usable id and value";
        settings.push_back ({ id, static_cast<float> (value) });
    }
    // A Parameters root with no PARAM children gives an empty list, not an error.
    return settings;
}
} // namespace PresetXml
