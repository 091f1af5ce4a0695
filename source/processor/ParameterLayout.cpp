/*
 * Builds the host parameters from the rows in kParameters. Each row's kind selects a float, choice
 * or bool parameter, and every parameter carries kVersionHint. createParameterLayout and
 * allParameterIds both walk indices 0 to kNumParameters, so they share the host order.
 */
#include "processor/ParameterLayout.h"

namespace ParameterLayout
{
namespace
{
    // Linear ranges with a 0.1 step, so hosts show one decimal place.
    constexpr float kStep = 0.1f;

    juce::StringArray choicesOf (Index index)
    {
        // Oversampling uses its own texts. Every other choice gets "Off" followed by numbers.
        if (index == oversampling)
            return { kOversamplingChoices.data(), static_cast<int> (kOversamplingChoices.size()) };

        juce::StringArray choices { "Off" };
        // A maximum of 3 gives Off, 1, 2, 3, so the choice index equals the number and 0 means
        // Off.
        for (int number = 1; number <= static_cast<int> (rowOf (index).maximum); ++number)
            choices.add (juce::String (number));
        return choices;
    }

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (Index index)
    {
        const auto& row = rowOf (index);
        const juce::ParameterID id { idOf (index), kVersionHint };

        switch (row.kind)
        {
            case Kind::continuous:
                return std::make_unique<juce::AudioParameterFloat> (
                    id, row.name, juce::NormalisableRange<float> { row.minimum, row.maximum, kStep }, row.defaultValue,
                    juce::AudioParameterFloatAttributes().withLabel (row.unit));
            case Kind::choice:
                // The row default is a choice index, so 0 selects the first text.
                return std::make_unique<juce::AudioParameterChoice> (id, row.name, choicesOf (index),
                                                                     static_cast<int> (row.defaultValue));
            case Kind::toggle:
                // A toggle is on by default when its row default is above 0.5; the rows use 1 for
                // on.
                return std::make_unique<juce::AudioParameterBool> (id, row.name, row.defaultValue > 0.5f);
        }
        // This is reached only if kind holds none of the three enumerators.
        return {};
    }
} // namespace

juce::StringArray allParameterIds()
{
    juce::StringArray ids;
    for (int index = 0; index < kNumParameters; ++index)
        ids.add (idOf (static_cast<Index> (index)));
    return ids;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    // Casting int to Index depends on the enum running without gaps from 0 to kNumParameters.
    for (int index = 0; index < kNumParameters; ++index)
        parameters.push_back (makeParameter (static_cast<Index> (index)));

    // The layout takes the parameters from the vector's unique_ptrs.
    return { parameters.begin(), parameters.end() };
}
} // namespace ParameterLayout
