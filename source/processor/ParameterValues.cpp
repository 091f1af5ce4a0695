/*
 * Reads and writes parameters by identifier in plain units, converting through each parameter's
 * own range.
 */
#include "processor/ParameterValues.h"

namespace ParameterValues
{
bool setPlainValue (juce::AudioProcessorValueTreeState& state, juce::StringRef parameterId, float plainValue)
{
    auto* parameter = state.getParameter (parameterId);
    if (parameter == nullptr)
        return false;

    // For Mix (0 to 100), a plain value of 25 becomes 0.25 before the host is notified.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    return true;
}

float getPlainValue (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    auto* value = state.getRawParameterValue (parameterId);
    jassert (value != nullptr);
    // An unknown identifier yields 0 rather than a null dereference.
    return value != nullptr ? value->load() : 0.0f;
}
} // namespace ParameterValues
