/*
 * Checks that VeltraneProcessor's host-visible parameters match kParameters row by row, in host
 * order: id, name, kind, unit label, linear range and step, normalised and plain defaults, and
 * version hint. Further tests check the choice lists, the text hosts show for a value, and that
 * setting a plain value snaps it to the step and clamps it to the range. Adding, renaming or
 * reordering a parameter in the layout means editing the table in the same position.
 */
#include "helpers/TestHelpers.h"
#include "processor/ParameterLayout.h"

namespace
{
// The three parameter classes the layout uses, as kindOf tells them apart.
enum class Kind
{
    floating,
    choice,
    toggle
};

struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    // defaultNormalised is defaultPlain mapped linearly onto the range: tilt 0 on -100..100 gives
    // 0.5, mix 100 on 0..100 gives 1.
    float minimum, maximum, step, defaultPlain, defaultNormalised;
    const char* label;
};

// The host-visible parameter set, in host order.
const ParameterRow kParameters[] = {
    { "inputGain", "Input Gain", Kind::floating, -12, 12, 0.1f, 0, 0.5f, "dB" },
    { "outputGain", "Output Gain", Kind::floating, -12, 12, 0.1f, 0, 0.5f, "dB" },
    { "mix", "Mix", Kind::floating, 0, 100, 0.1f, 100, 1.0f, "%" },
    { "depth", "Depth", Kind::floating, 0, 100, 0.1f, 0, 0.0f, "%" },
    { "room", "Reflections", Kind::floating, 0, 100, 0.1f, 0, 0.0f, "%" },
    { "size", "Size", Kind::floating, 0, 100, 0.1f, 0, 0.0f, "%" },
    { "air", "Air", Kind::floating, 0, 100, 0.1f, 0, 0.0f, "%" },
    { "tone", "Tone", Kind::floating, 0, 100, 0.1f, 50, 0.5f, "%" },
    { "early", "Early", Kind::floating, 0, 100, 0.1f, 0, 0.0f, "%" },
    { "late", "Late", Kind::floating, 0, 100, 0.1f, 0, 0.0f, "%" },
    { "glue", "Glue", Kind::floating, 0, 100, 0.1f, 0, 0.0f, "%" },
    { "dampen", "Dampen", Kind::floating, 0, 100, 0.1f, 0, 0.0f, "%" },
    { "absorp", "Absorp", Kind::floating, 0, 100, 0.1f, 0, 0.0f, "%" },
    { "scene", "Scene", Kind::floating, 0, 100, 0.1f, 50, 0.5f, "%" },
    { "irMix", "IR Mix", Kind::floating, 0, 100, 0.1f, 0, 0.0f, "%" },
    { "pan", "Pan", Kind::floating, 0, 100, 0.1f, 50, 0.5f, "%" },
    { "width", "Width", Kind::floating, 0, 100, 0.1f, 50, 0.5f, "%" },
    { "tilt", "Tilt", Kind::floating, -100, 100, 0.1f, 0, 0.5f, "" },
    { "group", "Group", Kind::choice, 0, 24, 1, 0, 0.0f, "" },
    { "depthEnable", "Depth On", Kind::toggle, 0, 1, 1, 1, 1.0f, "" },
    { "spaceEnable", "Space On", Kind::toggle, 0, 1, 1, 1, 1.0f, "" },
    { "characterEnable", "Character On", Kind::toggle, 0, 1, 1, 1, 1.0f, "" },
    { "oversampling", "Oversampling", Kind::choice, 0, 2, 1, 0, 0.0f, "" },
};

// Tries float, then choice. Anything else is expected to be a bool; if it is not, the EXPECT fails
// here but toggle is still returned, so the row comparison reports the mismatch too.
Kind kindOf (juce::AudioProcessorParameter* parameter)
{
    if (dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr)
        return Kind::floating;
    if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
        return Kind::choice;
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
    return Kind::toggle;
}
} // namespace

TEST (ParameterLayout, EveryParameterMatchesItsRowInHostOrder)
{
    VeltraneProcessor processor;
    const auto& parameters = processor.getParameters();
    // The count is checked first, so the row index below can never run past the table.
    ASSERT_EQ (parameters.size(), static_cast<int> (std::size (kParameters)));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& row = kParameters[index];
        SCOPED_TRACE (row.id);
        // getParameters holds base pointers; the ranged type is needed for the id and the range.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), row.id);
        // Asking for up to 100 characters keeps names from being shortened.
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getVersionHint(), ParameterLayout::kVersionHint);
        EXPECT_EQ (kindOf (parameter), row.kind);
        EXPECT_EQ (parameter->getLabel(), row.label);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        // Skew 1 with no symmetric skew means a linear mapping, which the defaultNormalised values
        // in the table rely on.
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_FLOAT_EQ (parameter->getDefaultValue(), row.defaultNormalised);
        // A fresh processor has loaded no state, so its current value must equal the default.
        EXPECT_FLOAT_EQ (parameter->getValue(), row.defaultNormalised);
        EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (processor.parameters, row.id), row.defaultPlain);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
    }
}

TEST (ParameterLayout, ChoicesAndTexts)
{
    VeltraneProcessor processor;
    auto* group = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("group"));
    auto* oversampling = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("oversampling"));
    ASSERT_NE (group, nullptr);
    ASSERT_NE (oversampling, nullptr);

    // Off followed by 1 to 24 gives 25 choices, matching the 0..24 range in the table.
    ASSERT_EQ (group->choices.size(), 25);
    EXPECT_EQ (group->choices[0], "Off");
    for (int index = 1; index <= 24; ++index)
        EXPECT_EQ (group->choices[index], juce::String (index));

    EXPECT_EQ (oversampling->choices, juce::StringArray ({ "Off", "2x", "4x" }));

    // Hosts show a float with one decimal place and its unit separately.
    auto* depth = processor.parameters.getParameter ("depth");
    // A float shows one decimal (42 gives "42.0"), while a choice shows its text (24 gives "24").
    EXPECT_EQ (depth->getText (depth->convertTo0to1 (42.0f), 100), "42.0");
    auto* groupParameter = static_cast<juce::AudioProcessorParameter*> (group);
    EXPECT_EQ (groupParameter->getText (group->convertTo0to1 (24.0f), 100), "24");
}

TEST (ParameterLayout, PlainValuesSnapToTheStepAndClampToTheRange)
{
    struct Case
    {
        const char* id;
        float requested, stored;
    };
    // Examples: inputGain 3.14 snaps to the 0.1 step as 3.1, depth 7.26 rounds to 7.3, depth 150
    // clamps to 100, tilt -100.04 clamps to -100, and group 3.4 snaps to 3.
    const Case cases[] = {
        { "inputGain", 3.14f, 3.1f },    { "depth", 7.26f, 7.3f },      { "depth", 150.0f, 100.0f },
        { "inputGain", -40.0f, -12.0f }, { "tilt", -100.04f, -100.0f }, { "tilt", 33.33f, 33.3f },
        { "group", 3.4f, 3.0f },         { "group", 99.0f, 24.0f },     { "oversampling", 2.0f, 2.0f },
        { "depthEnable", 0.0f, 0.0f },
    };

    VeltraneProcessor processor;
    // The same processor is reused. Each case sets a value and reads it back straight away, so
    // earlier cases do not affect later ones.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + juce::String (c.requested));
        TestHelpers::setPlain (processor, c.id, c.requested);
        // Values such as 3.1 are not exact in float, hence the tolerance instead of exact
        // equality.
        EXPECT_NEAR (ParameterValues::getPlainValue (processor.parameters, c.id), c.stored, 1.0e-4f);
    }

    // An unknown id is rejected with false.
    EXPECT_FALSE (ParameterValues::setPlainValue (processor.parameters, "nonsense", 1.0f));
}
