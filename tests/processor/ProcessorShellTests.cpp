/*
 * Checks how VeltraneProcessor faces its host. It covers the fixed answers to host queries and the
 * single stereo input and output bus. It also covers which bus layouts are accepted, many default
 * instances prepared and run side by side, and saved parameters coming back in a fresh instance.
 * Each test builds its own default-constructed processor, so no state passes from one test to the
 * next.
 */
#include "helpers/TestHelpers.h"

using juce::AudioChannelSet;

TEST (ProcessorShell, AnswersHostQueries)
{
    VeltraneProcessor processor;
    EXPECT_EQ (processor.getName(), "Veltrane");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.1);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Program calls change nothing: with one program, asking for program 3 or renaming program 0
    // still leaves program 0 current with an empty name.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");

    // Maximal changes to every parameter leave the tail where it is.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (1.0f);
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.1);
}

TEST (ProcessorShell, DeclaresStereoBusesNamedInputAndOutput)
{
    VeltraneProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorShell, AcceptsOnlyMonoMonoMonoStereoAndStereoStereo)
{
    struct Case
    {
        AudioChannelSet input, output;
        bool accepted;
    };
    // Mono in may feed mono or stereo out, and stereo may feed stereo. Stereo down to mono, any
    // disabled bus, 5.1 and quadraphonic are refused.
    const Case cases[] = {
        { AudioChannelSet::mono(), AudioChannelSet::mono(), true },
        { AudioChannelSet::mono(), AudioChannelSet::stereo(), true },
        { AudioChannelSet::stereo(), AudioChannelSet::stereo(), true },
        { AudioChannelSet::stereo(), AudioChannelSet::mono(), false },
        { AudioChannelSet::disabled(), AudioChannelSet::stereo(), false },
        { AudioChannelSet::disabled(), AudioChannelSet::mono(), false },
        { AudioChannelSet::stereo(), AudioChannelSet::disabled(), false },
        { AudioChannelSet::create5point1(), AudioChannelSet::create5point1(), false },
        { AudioChannelSet::stereo(), AudioChannelSet::quadraphonic(), false },
    };

    VeltraneProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input.getDescription() + " -> " + c.output.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        // Each layout has one input and one output bus and is checked against the processor's own
        // rule. SCOPED_TRACE names the failing pair.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
    }
}

TEST (ProcessorShell, ManyInstancesLiveAndDieTogether)
{
    // Three rounds each build and destroy 24 prepared instances at once, so many instances
    // existing together is set up and torn down repeatedly.
    for (int round = 0; round < 3; ++round)
    {
        std::vector<std::unique_ptr<VeltraneProcessor>> instances;
        for (int i = 0; i < 24; ++i)
        {
            instances.push_back (std::make_unique<VeltraneProcessor>());
            TestHelpers::prepare (*instances.back(), 48000.0, 256);
        }

        for (auto& instance : instances)
        {
            auto block = TestHelpers::makeNoise (2, 256);
            // Kept for comparison: at default settings the output must match the input noise
            // within 1e-6.
            const auto input = block;
            juce::MidiBuffer midi;
            instance->processBlock (block, midi);
            EXPECT_LT (TestHelpers::maxAbsDifference (block, input), 1.0e-6f); // mid/side rounding only
        }
    }
}

TEST (ProcessorShell, SavedParametersComeBackInAFreshInstance)
{
    VeltraneProcessor original;
    // The original's parameter list supplies the IDs, and values are then looked up by ID in both
    // instances.
    auto* const parameters = &original.getParameters();
    juce::Random random (7);
    for (auto* parameter : *parameters)
        parameter->setValueNotifyingHost (random.nextFloat());

    juce::MemoryBlock state;
    original.getStateInformation (state);

    VeltraneProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    for (auto* parameter : *parameters)
    {
        // The parameter ID, not its position, pairs each original value with the restored one, and
        // the streamed id names the parameter on failure.
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (restored.parameters, id),
                         ParameterValues::getPlainValue (original.parameters, id))
            << id;
    }
}
