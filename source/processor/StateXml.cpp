#include "processor/StateXml.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace StateXml
{
namespace
{
    const juce::String kIrPath { "irPath" };
    const juce::String kReceiverTag { "OSCConfig" };

    /** Removes what is saved beside the parameters but must never live in
        the parameter tree: the impulse-response path and the receiver
        settings. */
    void removePluginPrivateState (juce::XmlElement& xml)
    {
        xml.removeAttribute (kIrPath);

        for (auto* child = xml.getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();
            if (child->getTagName().equalsIgnoreCase (kReceiverTag))
                xml.removeChildElement (child, true);
            child = next;
        }
    }

    /** Reads a port the way atoi reads text (leading digits, 0 when there
        are none), but saturating at the int range instead of wrapping, so
        the port saved afterwards is the one in effect. */
    int readPort (const juce::String& text)
    {
        const auto value = std::strtoll (text.toRawUTF8(), nullptr, 10);
        return static_cast<int> (
            juce::jlimit<long long> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value));
    }

    /** The value a restored state gives a parameter: its stored number
        limited to the range, or the default when it is missing or not a
        finite number. */
    double restoredValue (const juce::RangedAudioParameter& parameter, const juce::XmlElement* stored)
    {
        const auto& range = parameter.getNormalisableRange();
        if (stored != nullptr && stored->hasAttribute ("value"))
        {
            const double value = stored->getDoubleAttribute ("value");
            if (std::isfinite (value))
                return juce::jlimit<double> (range.start, range.end, value);
        }
        return parameter.convertFrom0to1 (parameter.getDefaultValue());
    }

    /** The parameters in the order the instance's tree holds them, then
        any it lacks in the table's order. */
    std::vector<const juce::RangedAudioParameter*>
    inTreeOrder (const juce::ValueTree& currentTree, const juce::Array<juce::AudioProcessorParameter*>& parameters)
    {
        std::vector<const juce::RangedAudioParameter*> ranged;
        for (auto* parameter : parameters)
            if (const auto* r = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
                ranged.push_back (r);

        std::vector<const juce::RangedAudioParameter*> ordered;
        const auto take = [&] (const juce::String& id)
        {
            const auto found = std::find_if (ranged.begin(), ranged.end(),
                                             [&] (const auto* r) { return r != nullptr && r->paramID == id; });
            if (found != ranged.end())
            {
                ordered.push_back (*found);
                *found = nullptr;
            }
        };

        for (const auto& child : currentTree)
            take (child.getProperty ("id").toString());
        for (const auto* r : ranged)
            if (r != nullptr)
                ordered.push_back (r);
        return ordered;
    }

    juce::ValueTree readParameters (const juce::XmlElement& root, const juce::ValueTree& currentTree,
                                    const juce::Array<juce::AudioProcessorParameter*>& parameters)
    {
        // The framework takes any child with a matching id, whatever its
        // tag, and keeps the rest; a fresh tree holds exactly one valid
        // PARAM per parameter, found the same way, and nothing else.
        auto stripped = root;
        removePluginPrivateState (stripped);

        juce::ValueTree tree (kRootType);
        for (const auto* parameter : inTreeOrder (currentTree, parameters))
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", parameter->paramID, nullptr);
            child.setProperty (
                "value", restoredValue (*parameter, stripped.getChildByAttribute ("id", parameter->paramID)), nullptr);
            tree.appendChild (child, nullptr);
        }
        return tree;
    }

    std::optional<juce::File> readImpulseResponse (const juce::XmlElement& root)
    {
        const auto path = root.getStringAttribute (kIrPath);
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return std::nullopt;
        return juce::File (path);
    }

    std::optional<int> readReceiverPort (const juce::XmlElement& root, int defaultPort)
    {
        for (auto* child : root.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (kReceiverTag))
                return child->hasAttribute ("port") ? readPort (child->getStringAttribute ("port")) : defaultPort;
        return std::nullopt;
    }
} // namespace

std::unique_ptr<juce::XmlElement> write (const juce::ValueTree& parameterTree, const juce::String& irPath, int port)
{
    if (! parameterTree.isValid())
        return nullptr;

    auto xml = parameterTree.createXml();
    if (xml == nullptr)
        return nullptr;

    removePluginPrivateState (*xml);
    xml->setTagName (kRootType.toString());

    if (irPath.isNotEmpty())
        xml->setAttribute (kIrPath, irPath);

    xml->createNewChildElement (kReceiverTag)->setAttribute ("port", port);
    return xml;
}

std::optional<Contents> read (const juce::XmlElement& root, const juce::ValueTree& currentTree,
                              const juce::Array<juce::AudioProcessorParameter*>& parameters, int defaultPort)
{
    if (! root.getTagName().equalsIgnoreCase (kRootType.toString()))
        return std::nullopt;

    return Contents { readParameters (root, currentTree, parameters), readImpulseResponse (root),
                      readReceiverPort (root, defaultPort) };
}
} // namespace StateXml
