/*
 * Guards the audio thread against heap allocation. Each test wraps processBlock in a
 * ScopedAllocationCounter and asserts a count of zero. Parameter changes, buffer resets and
 * impulse-response loads happen before the counter is created or on another thread. Every test
 * skips itself when allocation counting is not available, and the first test confirms the counter
 * sees a plain new and delete. Cases cover three channel layouts with random block sizes,
 * non-finite input, commands arriving through the shared group memory, steady convolution, and
 * impulse responses replaced while audio runs.
 */
#include "dsp/ResponseWarmUp.h"
#include "group/SharedGroupMemory.h"
#include "helpers/AllocationCounter.h"
#include "helpers/TestHelpers.h"

#include <thread>

using namespace TestHelpers;

TEST (RealtimeSafety, CountingAllocatorSeesAllocations)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();
    ScopedAllocationCounter counter;
    auto* leak = new std::vector<float> (16);
    delete leak;
    // One new of a 16-element vector makes at least two allocations, the vector object and its
    // element storage.
    EXPECT_GE (counter.count(), 2u);
}

TEST (RealtimeSafety, ProcessBlockNeverAllocates)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();
    struct Layout
    {
        int inputs, outputs;
    };

    for (const auto layout : { Layout { 2, 2 }, Layout { 1, 2 }, Layout { 1, 1 } })
    {
        SCOPED_TRACE (juce::String (layout.inputs) + " -> " + juce::String (layout.outputs));
        VeltraneProcessor processor;
        // Each layout gets its own instance prepared for blocks of up to 512 samples with that
        // many input and output channels.
        prepare (processor, 48000.0, 512, layout.inputs, layout.outputs);

        juce::Random random (3);
        juce::MidiBuffer midi;
        const auto noise = makeNoise (layout.outputs, 512);
        auto buffer = noise;

        for (int blockIndex = 0; blockIndex < 200; ++blockIndex)
        {
            // Parameter changes happen off the audio thread, outside the count.
            auto* parameter = processor.getParameters()[random.nextInt (processor.getParameters().size())];
            parameter->setValueNotifyingHost (random.nextFloat());
            // Block sizes run from 1 to 512 samples, never above the prepared maximum.
            const int numSamples = 1 + random.nextInt (512);
            buffer.makeCopyOf (noise, true);

            ScopedAllocationCounter counter;
            // This constructor refers to the existing channel pointers instead of allocating, so
            // building it inside the counted scope adds nothing. Only the first numSamples samples
            // are processed.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, numSamples);
            processor.processBlock (block, midi);
            // ASSERT stops at the first block that allocates, and the message names it.
            ASSERT_EQ (counter.count(), 0u) << "block " << blockIndex;
        }
    }
}

TEST (RealtimeSafety, RecoveringFromNonFiniteInputNeverAllocates)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();
    VeltraneProcessor processor;
    setPlain (processor, { { "depth", 80.0f }, { "late", 60.0f }, { "mix", 60.0f }, { "width", 80.0f } });
    prepare (processor, 48000.0, 512);

    const auto noise = makeNoise (2, 512);
    auto buffer = noise;
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        buffer.makeCopyOf (noise, true);
        // Every third block gets one bad sample on channel block % 2 at index block * 7. It is NaN
        // when block is a multiple of 6 and infinity otherwise. For example, block 39 puts
        // infinity on channel 1 at sample 273, still inside 512.
        if (block % 3 == 0)
            buffer.setSample (block % 2, block * 7, block % 6 == 0 ? std::nanf ("") : INFINITY);

        ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        ASSERT_EQ (counter.count(), 0u) << "block " << block;
    }
}

TEST (RealtimeSafety, GroupStepsNeverAllocate)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();
    DepthGroup::SharedGroupMemory surface;
    // Opens the shared group file at its default path and writes settings, a command target and an
    // active slot 40 in group 6 straight into its memory.
    ASSERT_TRUE (surface.open (DepthGroup::getShmFilePath()));
    auto& file = *surface.file();
    DepthGroup::store (file.settings[3].interactionAmount, 60.0f);
    DepthGroup::store (file.settings[3].trimDb, -2.0f);
    DepthGroup::store (file.settings[5].positionZ, 0.2f);
    DepthGroup::store (file.slots[40].active, 1u);
    DepthGroup::store (file.slots[40].groupNumber, 6);

    VeltraneProcessor processor;
    // The processor joins group 4, whose settings and commands in this file are at index 3.
    setPlain (processor, { { "group", 4.0f }, { "depth", 50.0f }, { "pan", 30.0f } });
    prepare (processor, 48000.0, 512);

    const auto noise = makeNoise (2, 512);
    auto buffer = noise;
    juce::MidiBuffer midi;
    for (int block = 0; block < 100; ++block)
    {
        // A new surface command every block, each linked parameter in turn,
        // so every counted block applies one.
        auto& command = file.commands[3][block % DepthGroup::kNumLinked];
        // The value is stored before the sequence number that announces it.
        DepthGroup::store (command.plainValue, static_cast<float> (block % 50));
        DepthGroup::store (command.sequence, static_cast<std::uint32_t> (block + 1));

        buffer.makeCopyOf (noise, true);
        ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        ASSERT_EQ (counter.count(), 0u) << "block " << block;
    }
    // The last block, 99, stores 99 % 50 = 49, and the test expects that command to have set
    // "air".
    EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (processor.parameters, "air"), 49.0f) << "the last command";
    // Clears slot 40 so later users of the same shared file do not see it as active.
    DepthGroup::store (file.slots[40].active, 0u);
}

TEST (RealtimeSafety, ConvolutionNeverAllocates)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("room.wav");
    // Half a second of stereo noise at 48 kHz serves as the impulse response.
    writeWav (file, makeNoise (2, 24000), 48000.0);

    VeltraneProcessor processor;
    setPlain (processor, { { "irMix", 50.0f }, { "depth", 30.0f } });
    ASSERT_TRUE (processor.loadImpulseResponse (file));
    prepare (processor, 48000.0, 512);

    const auto noise = makeNoise (2, 512);
    auto buffer = noise;
    juce::MidiBuffer midi;

    // Let the engine take the response over (and finish the reload that
    // prepare queues) before counting.
    ResponseWarmUp::runUntilLive (processor.getIRLoader(), [&] { processor.processBlock (buffer, midi); });
    // More blocks, with short sleeps that let work on other threads finish, run before the size
    // check and the counted blocks.
    for (int i = 0; i < 200; ++i)
    {
        processor.processBlock (buffer, midi);
        juce::Thread::sleep (1);
    }
    // A response size above one sample is taken as the loaded response being in use, the same test
    // the next test relies on.
    ASSERT_GT (processor.getIRLoader().getCurrentIRSize(), 1);

    for (int block = 0; block < 100; ++block)
    {
        buffer.makeCopyOf (noise, true);
        ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        ASSERT_EQ (counter.count(), 0u) << "block " << block;
    }
}

// Loads arrive from another thread while blocks run: the first one creates
// the engine, later ones replace its response. Engines and their FFT plans
// are made off the audio thread; the audio thread only swaps them in.
TEST (RealtimeSafety, LoadsWhileProcessingNeverAllocateOnTheAudioThread)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();
    TemporaryFolder temp;
    const auto first = temp.folder.getChildFile ("first.wav");
    const auto second = temp.folder.getChildFile ("second.wav");
    writeWav (first, makeNoise (2, 24000, 5), 48000.0);
    writeWav (second, makeNoise (2, 36000, 6), 48000.0);

    VeltraneProcessor processor;
    setPlain (processor, "irMix", 50.0f);
    prepare (processor, 48000.0, 512);

    const auto noise = makeNoise (2, 512);
    auto buffer = noise;
    juce::MidiBuffer midi;
    // Returns an AssertionResult so that a failure names the block, while the caller's ASSERT_TRUE
    // still stops the test.
    const auto processCounted = [&] (int block)
    {
        buffer.makeCopyOf (noise, true);
        ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        return counter.count() == 0u ? testing::AssertionSuccess()
                                     : testing::AssertionFailure() << "block " << block << " allocated";
    };

    for (const auto& file : { first, second })
    {
        SCOPED_TRACE (file.getFileName());
        // The size before this load. Any change to a size above 1 means the new response has taken
        // over, and the two files have different lengths.
        const int sizeBefore = processor.getIRLoader().getCurrentIRSize();
        // The load runs on its own thread while this thread plays the audio thread.
        std::thread loading ([&] { processor.loadImpulseResponse (file); });

        int block = 0;
        // Waits up to 5000 blocks, each followed by a 1 ms sleep, for the new response to arrive,
        // counting allocations in every block.
        for (; block < 5000; ++block)
        {
            const int size = processor.getIRLoader().getCurrentIRSize();
            if (size > 1 && size != sizeBefore)
                break;
            ASSERT_TRUE (processCounted (block));
            juce::Thread::sleep (1);
        }
        // Joined before the assert, because destroying a std::thread that is still joinable
        // terminates the program.
        loading.join();
        ASSERT_LT (block, 5000) << "the response never arrived";

        // Through the engine's crossfade and the hand-back of the old engine.
        for (int after = 0; after < 100; ++after)
        {
            ASSERT_TRUE (processCounted (block + after));
            juce::Thread::sleep (1);
        }
    }
}
