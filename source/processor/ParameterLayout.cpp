#include "ParameterLayout.h"

namespace ParameterLayout
{
namespace IDs
{
    const juce::String inputGain { "inputGain" };
    const juce::String outputGain { "outputGain" };
    const juce::String mix { "mix" };
    const juce::String depth { "depth" };
    const juce::String room { "room" };
    const juce::String size { "size" };
    const juce::String air { "air" };
    const juce::String tone { "tone" };
    const juce::String early { "early" };
    const juce::String late { "late" };
    const juce::String glue { "glue" };
    const juce::String dampen { "dampen" };
    const juce::String absorp { "absorp" };
    const juce::String scene { "scene" };
    const juce::String irMix { "irMix" };
    const juce::String pan { "pan" };
    const juce::String width { "width" };
    const juce::String tilt { "tilt" };
    const juce::String group { "group" };
    const juce::String depthEnable { "depthEnable" };
    const juce::String spaceEnable { "spaceEnable" };
    const juce::String characterEnable { "characterEnable" };
    const juce::String oversampling { "oversampling" };
} // namespace IDs

namespace
{
    struct FloatRow
    {
        const juce::String& id;
        const char* name;
        float minimum, maximum, defaultValue;
        const char* unit;
    };

    // Linear ranges with a 0.1 step, so hosts show one decimal place.
    constexpr float kStep = 0.1f;

    std::unique_ptr<juce::RangedAudioParameter> makeFloat (const FloatRow& row)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { row.id, kVersionHint }, row.name,
            juce::NormalisableRange<float> { row.minimum, row.maximum, kStep }, row.defaultValue,
            juce::AudioParameterFloatAttributes().withLabel (row.unit));
    }

    std::unique_ptr<juce::RangedAudioParameter> makeChoice (const juce::String& id, const char* name,
                                                            const juce::StringArray& choices)
    {
        return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, kVersionHint }, name, choices, 0);
    }

    std::unique_ptr<juce::RangedAudioParameter> makeSwitch (const juce::String& id, const char* name)
    {
        return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, kVersionHint }, name, true);
    }

    juce::StringArray groupChoices()
    {
        juce::StringArray choices { "Off" };
        for (int group = 1; group <= kNumGroups; ++group)
            choices.add (juce::String (group));
        return choices;
    }
} // namespace

juce::StringArray allParameterIds()
{
    return { IDs::inputGain,   IDs::outputGain,
             IDs::mix,         IDs::depth,
             IDs::room,        IDs::size,
             IDs::air,         IDs::tone,
             IDs::early,       IDs::late,
             IDs::glue,        IDs::dampen,
             IDs::absorp,      IDs::scene,
             IDs::irMix,       IDs::pan,
             IDs::width,       IDs::tilt,
             IDs::group,       IDs::depthEnable,
             IDs::spaceEnable, IDs::characterEnable,
             IDs::oversampling };
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    const FloatRow floats[] = {
        { IDs::inputGain, "Input Gain", -12.0f, 12.0f, 0.0f, "dB" },
        { IDs::outputGain, "Output Gain", -12.0f, 12.0f, 0.0f, "dB" },
        { IDs::mix, "Mix", 0.0f, 100.0f, 100.0f, "%" },
        { IDs::depth, "Depth", 0.0f, 100.0f, 0.0f, "%" },
        { IDs::room, "Reflections", 0.0f, 100.0f, 0.0f, "%" },
        { IDs::size, "Size", 0.0f, 100.0f, 0.0f, "%" },
        { IDs::air, "Air", 0.0f, 100.0f, 0.0f, "%" },
        { IDs::tone, "Tone", 0.0f, 100.0f, 50.0f, "%" },
        { IDs::early, "Early", 0.0f, 100.0f, 0.0f, "%" },
        { IDs::late, "Late", 0.0f, 100.0f, 0.0f, "%" },
        { IDs::glue, "Glue", 0.0f, 100.0f, 0.0f, "%" },
        { IDs::dampen, "Dampen", 0.0f, 100.0f, 0.0f, "%" },
        { IDs::absorp, "Absorp", 0.0f, 100.0f, 0.0f, "%" },
        { IDs::scene, "Scene", 0.0f, 100.0f, 50.0f, "%" },
        { IDs::irMix, "IR Mix", 0.0f, 100.0f, 0.0f, "%" },
        { IDs::pan, "Pan", 0.0f, 100.0f, 50.0f, "%" },
        { IDs::width, "Width", 0.0f, 100.0f, 50.0f, "%" },
        { IDs::tilt, "Tilt", -100.0f, 100.0f, 0.0f, "" },
    };

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    for (const auto& row : floats)
        parameters.push_back (makeFloat (row));

    parameters.push_back (makeChoice (IDs::group, "Group", groupChoices()));
    parameters.push_back (makeSwitch (IDs::depthEnable, "Depth On"));
    parameters.push_back (makeSwitch (IDs::spaceEnable, "Space On"));
    parameters.push_back (makeSwitch (IDs::characterEnable, "Character On"));
    parameters.push_back (makeChoice (IDs::oversampling, "Oversampling", { "Off", "2x", "4x" }));

    return { parameters.begin(), parameters.end() };
}
} // namespace ParameterLayout
