#include "helpers/TestHelpers.h"

using namespace TestHelpers;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;

constexpr int kEchoDelay = 100;

/** A response with a direct spike and an echo of half its size kEchoDelay
    samples later, on every channel. */
juce::AudioBuffer<float> echoResponse (int numChannels, int length = 400)
{
    EXPECT_GT (length, kEchoDelay) << "the echo must fall inside the response";
    juce::AudioBuffer<float> response (numChannels, length);
    response.clear();
    for (int channel = 0; channel < numChannels; ++channel)
    {
        response.setSample (channel, 0, 0.8f);
        if (kEchoDelay < length)
            response.setSample (channel, kEchoDelay, 0.4f);
    }
    return response;
}

struct IRFixture : ::testing::Test
{
    TemporaryFolder temp;
    juce::File responseFile = temp.folder.getChildFile ("room.wav");

    void SetUp() override { writeWav (responseFile, echoResponse (2), kRate); }

    static void processSilence (VeltraneProcessor& processor, double seconds)
    {
        juce::AudioBuffer<float> block (processor.getTotalNumOutputChannels(), kBlock);
        juce::MidiBuffer midi;
        for (int done = 0; done < static_cast<int> (seconds * kRate); done += kBlock)
        {
            block.clear();
            processor.processBlock (block, midi);
        }
    }

    /** Runs silent blocks until the engine has taken a response over
        (bounded), then long enough for its crossfade and the blend ramp.
        Before that the engine holds a one-sample pass-through response. */
    static int waitUntilLive (VeltraneProcessor& processor, int previousSize = 1)
    {
        const auto waiting = [&]
        {
            const int size = processor.irLoader.getCurrentIRSize();
            return size <= 1 || size == previousSize;
        };
        for (int attempt = 0; attempt < 5000 && waiting(); ++attempt)
        {
            processSilence (processor, 0.01);
            juce::Thread::sleep (1);
        }
        processSilence (processor, 0.5);
        return processor.irLoader.getCurrentIRSize();
    }

    static void load (VeltraneProcessor& processor, const juce::File& file)
    {
        ASSERT_TRUE (processor.irLoader.loadIRFromFile (file));
        processor.irLoader.rememberLoadedFile (file);
    }

    static juce::AudioBuffer<float> impulseThrough (VeltraneProcessor& processor)
    {
        auto block = makeImpulse (processor.getTotalNumOutputChannels(), kBlock, 0, 0);
        if (block.getNumChannels() > 1)
            block.setSample (1, 0, 1.0f);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        return block;
    }
};
} // namespace

TEST_F (IRFixture, WithoutAResponseIrMixDoesNothing)
{
    VeltraneProcessor withMix, withoutMix;
    setPlain (withMix, "irMix", 100.0f);
    for (auto* processor : { &withMix, &withoutMix })
        prepare (*processor, kRate, kBlock);

    EXPECT_EQ (maxAbsDifference (impulseThrough (withMix), impulseThrough (withoutMix)), 0.0f);
}

TEST_F (IRFixture, FullMixConvergesToThePureConvolution)
{
    VeltraneProcessor processor;
    setPlain (processor, "irMix", 100.0f);
    load (processor, responseFile);
    prepare (processor, kRate, kBlock);
    ASSERT_GT (waitUntilLive (processor), 0);
    EXPECT_FLOAT_EQ (processor.irLoader.getBlend(), 1.0f);

    const auto out = impulseThrough (processor);
    for (int channel = 0; channel < 2; ++channel)
    {
        // Any dry signal left in the blend would add to the first spike only.
        ASSERT_GT (std::abs (out.getSample (channel, 0)), 0.1f);
        EXPECT_NEAR (out.getSample (channel, 100) / out.getSample (channel, 0), 0.5f, 1.0e-3f);
        EXPECT_NEAR (out.getSample (channel, 50), 0.0f, 1.0e-4f);
    }
}

TEST_F (IRFixture, TurningIrMixDownStopsAtTheThresholdAndRampsBackFromThere)
{
    VeltraneProcessor processor;
    setPlain (processor, "irMix", 100.0f);
    load (processor, responseFile);
    prepare (processor, kRate, kBlock);
    waitUntilLive (processor);

    setPlain (processor, "irMix", 0.0f);
    processSilence (processor, 1.0);
    const float stopped = processor.irLoader.getBlend();
    EXPECT_GT (stopped, 0.0005f);
    EXPECT_LT (stopped, 0.02f);
    processSilence (processor, 0.5);
    EXPECT_EQ (processor.irLoader.getBlend(), stopped) << "the blend holds while the convolution is off";

    setPlain (processor, "irMix", 100.0f);
    processSilence (processor, 0.01);
    EXPECT_GT (processor.irLoader.getBlend(), stopped);
    EXPECT_LT (processor.irLoader.getBlend(), 0.5f);
    processSilence (processor, 0.5);
    EXPECT_NEAR (processor.irLoader.getBlend(), 1.0f, 1.0e-3f);
}

TEST_F (IRFixture, MonoBuffersAreNeverConvolved)
{
    VeltraneProcessor processor;
    setPlain (processor, "irMix", 100.0f);
    load (processor, responseFile);
    prepare (processor, kRate, kBlock, 1, 1);
    processSilence (processor, 0.5);

    const auto out = impulseThrough (processor);
    EXPECT_NEAR (out.getSample (0, 0), 1.0f, 1.0e-6f);
    EXPECT_NEAR (out.getMagnitude (0, 1, kBlock - 1), 0.0f, 1.0e-6f);
}

TEST_F (IRFixture, ANewSampleRateReloadsTheSameFile)
{
    VeltraneProcessor processor;
    load (processor, responseFile);
    prepare (processor, kRate, kBlock);
    const int atBaseRate = waitUntilLive (processor);
    ASSERT_GT (atBaseRate, 0);

    prepare (processor, 2.0 * kRate, kBlock);
    const int atDoubleRate = waitUntilLive (processor, atBaseRate);
    EXPECT_NEAR (atDoubleRate, 2 * atBaseRate, 4);
    EXPECT_EQ (processor.irLoader.irPath, responseFile.getFullPathName());
}

TEST_F (IRFixture, FilesAreAcceptedOrRefusedWithNothingChanged)
{
    const auto file = [&] (const char* name) { return temp.folder.getChildFile (name); };
    writeWav (file ("quad.wav"), echoResponse (4), kRate);
    writeWav (file ("wide.wav"), echoResponse (17), kRate);
    writeWav (file ("long.wav"), juce::AudioBuffer<float> (1, 61 * 2000), 2000.0, 16);
    writeWav (file ("empty.wav"), juce::AudioBuffer<float> (1, 0), kRate);
    file ("notes.wav").replaceWithText ("not audio at all");
    file ("room.txt").replaceWithData ("RIFF", 4);
    file ("folder.wav").createDirectory();

    struct Case
    {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        { "room.wav", true },  { "quad.wav", true },    { "wide.wav", false },
        { "long.wav", false }, { "empty.wav", false },  { "notes.wav", false },
        { "room.txt", false }, { "folder.wav", false }, { "missing.wav", false },
    };

    VeltraneProcessor processor;
    prepare (processor, kRate, kBlock);
    for (const auto& c : cases)
        EXPECT_EQ (processor.irLoader.loadIRFromFile (file (c.name)), c.accepted) << c.name;

    EXPECT_FALSE (processor.irLoader.irLoaded.load()) << "only callers mark a file as loaded";
    EXPECT_TRUE (processor.irLoader.irPath.isEmpty());
}

TEST_F (IRFixture, SavedPathReloadsAndAMissingFileLeavesTheRestRestored)
{
    VeltraneProcessor original;
    load (original, responseFile);
    setPlain (original, "depth", 33.0f);

    juce::MemoryBlock state;
    original.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (xml->getStringAttribute ("irPath"), responseFile.getFullPathName());

    VeltraneProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_TRUE (restored.irLoader.irLoaded.load());
    EXPECT_EQ (restored.irLoader.irName, "room");

    responseFile.deleteFile();
    VeltraneProcessor elsewhere;
    elsewhere.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_FALSE (elsewhere.irLoader.irLoaded.load());
    EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (elsewhere.parameters, "depth"), 33.0f);
}
