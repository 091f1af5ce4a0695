#include "remote/BridgeCommands.h"

#include "remote/OscPacket.h"

#include <cmath>
#include <limits>

namespace BridgeCommands
{
namespace
{
    std::optional<juce::var> parseObject (const juce::String& json)
    {
        juce::var parsed;
        // The framework counts arrays as objects too; only a JSON object will do.
        if (juce::JSON::parse (json, parsed).failed() || parsed.getDynamicObject() == nullptr)
            return std::nullopt;
        return parsed;
    }

    /** Converts like the framework's variant (numeric text is parsed,
        fractions are cut), but saturates instead of overflowing. */
    int toClampedInt (const juce::var& value)
    {
        const double number = value.isString() ? value.toString().getDoubleValue() : static_cast<double> (value);
        if (std::isnan (number))
            return 0;

        constexpr double lowest = std::numeric_limits<int>::min();
        constexpr double highest = std::numeric_limits<int>::max();
        return static_cast<int> (juce::jlimit (lowest, highest, std::trunc (number)));
    }
} // namespace

bool applyParam (juce::AudioProcessorValueTreeState& state, const juce::String& json)
{
    const auto object = parseObject (json);
    if (! object)
        return false;

    const auto id = (*object)["param_id"].toString();
    if (id.isEmpty() || ! object->hasProperty ("value"))
        return false;

    // Only a value that is not a number at all is dropped; any finite one,
    // however far out, is limited to 0..1 before it is narrowed to float.
    const auto value = static_cast<double> ((*object)["value"]);
    if (! std::isfinite (value))
        return false;

    auto* parameter = state.getParameter (id);
    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (static_cast<float> (juce::jlimit (0.0, 1.0, value)));
    return true;
}

juce::String pongText (int pingId, juce::int64 millisecondsSinceEpoch)
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("type", "pong");
    reply->setProperty ("ts", static_cast<double> (millisecondsSinceEpoch) / 1000.0);
    reply->setProperty ("ping_id", pingId);
    reply->setProperty ("source", "veltrane");
    return juce::JSON::toString (juce::var (reply), true);
}

std::optional<std::vector<char>> makePong (const juce::String& json, juce::int64 millisecondsSinceEpoch)
{
    const auto object = parseObject (json);
    if (! object)
        return std::nullopt;

    const int pingId = toClampedInt ((*object)["ping_id"]);
    const auto text = pongText (pingId, millisecondsSinceEpoch).toStdString();
    return Osc::encodeStringMessage (kPongAddress, text);
}

std::optional<int> parseInputMode (const juce::String& json)
{
    const auto object = parseObject (json);
    if (! object)
        return std::nullopt;

    const auto& mode = (*object)["input_mode"];
    const auto text = mode.isVoid() ? juce::String ("pad") : mode.toString();
    if (text == "spatial")
        return 1;
    if (text == "pad_orient")
        return 2;
    return 0;
}
} // namespace BridgeCommands
