#include "dsp/ImpulseResponseFile.h"
#include "dsp/ResponseWarmUp.h"
#include "dsp/SoundFile.h"
#include "helpers/AllocationCounter.h"
#include "helpers/CraftedAudio.h"
#include "helpers/TestHelpers.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace TestHelpers;
using namespace CraftedAudio;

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

juce::AudioBuffer<float> silence (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    return buffer;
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

    /** Runs silent blocks until a response other than the one of
        `previousSize` is built (bounded), then long enough for its crossfade
        and the blend ramp. */
    static int waitUntilLive (VeltraneProcessor& processor, int previousSize = 1)
    {
        ResponseWarmUp::runUntil (
            processor.getIRLoader(),
            [previousSize] (int size) { return ResponseWarmUp::isLive (size) && size != previousSize; },
            [&] { processSilence (processor, 0.01); });
        processSilence (processor, 0.5);
        return processor.getIRLoader().getCurrentIRSize();
    }

    static void load (VeltraneProcessor& processor, const juce::File& file)
    {
        ASSERT_TRUE (processor.loadImpulseResponse (file));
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
    EXPECT_FLOAT_EQ (processor.getIRLoader().getBlend(), 1.0f);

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
    const float stopped = processor.getIRLoader().getBlend();
    EXPECT_GT (stopped, 0.0005f);
    EXPECT_LT (stopped, 0.02f);
    processSilence (processor, 0.5);
    EXPECT_EQ (processor.getIRLoader().getBlend(), stopped) << "the blend holds while the convolution is off";

    setPlain (processor, "irMix", 100.0f);
    processSilence (processor, 0.01);
    EXPECT_GT (processor.getIRLoader().getBlend(), stopped);
    EXPECT_LT (processor.getIRLoader().getBlend(), 0.5f);
    processSilence (processor, 0.5);
    EXPECT_NEAR (processor.getIRLoader().getBlend(), 1.0f, 1.0e-3f);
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
    EXPECT_EQ (processor.getIRLoader().getIRPath(), responseFile.getFullPathName());
}

TEST_F (IRFixture, FilesAreAcceptedOrRefusedWithNothingChanged)
{
    const auto file = [&] (const char* name) { return temp.folder.getChildFile (name); };
    writeWav (file ("quad.wav"), echoResponse (4), kRate);
    // Each limit from both sides: exactly at it loads, one past it does not.
    writeWav (file ("sixteen.wav"), echoResponse (16), kRate);
    writeWav (file ("wide.wav"), echoResponse (17), kRate);
    auto sixtySeconds = silence (1, 60 * 8000);
    sixtySeconds.setSample (0, 60 * 8000 - 1, 0.5f); // not all silence, so nothing is trimmed away early
    writeWav (file ("sixty.wav"), sixtySeconds, 8000.0, 16);
    writeWav (file ("long.wav"), silence (1, 60 * 8000 + 1), 8000.0, 16);
    writeWav (file ("lowest.wav"), echoResponse (1), 8000.0, 16);
    writeWav (file ("slow.wav"), echoResponse (1), 7999.0, 16);
    writeWav (file ("highest.wav"), echoResponse (1), 768000.0, 16);
    writeWav (file ("fast.wav"), echoResponse (1), 768001.0, 16);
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
        { "room.wav", true },  { "quad.wav", true },    { "sixteen.wav", true },  { "wide.wav", false },
        { "sixty.wav", true }, { "long.wav", false },   { "empty.wav", false },   { "notes.wav", false },
        { "room.txt", false }, { "folder.wav", false }, { "missing.wav", false }, { "lowest.wav", true },
        { "slow.wav", false }, { "highest.wav", true }, { "fast.wav", false },
    };

    DepthIRLoader loader;
    loader.prepare (kRate, kBlock);
    for (const auto& c : cases)
        EXPECT_EQ (loader.loadIRFromFile (file (c.name)), c.accepted) << c.name;

    EXPECT_FALSE (loader.isIRLoaded()) << "loading alone marks no file as loaded";
    EXPECT_TRUE (loader.getIRPath().isEmpty());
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
    EXPECT_TRUE (restored.getIRLoader().isIRLoaded());
    EXPECT_EQ (restored.getIRLoader().getIRName(), "room");

    responseFile.deleteFile();
    VeltraneProcessor elsewhere;
    elsewhere.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_FALSE (elsewhere.getIRLoader().isIRLoaded());
    EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (elsewhere.parameters, "depth"), 33.0f);
}

namespace
{
/** The most address space this process has held so far, in MB: a
    claimed length that the loader believes shows up here even when the
    memory is never touched. */
long long peakAddressSpaceMB()
{
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith ("VmPeak:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024;
    return 0;
}

struct HostileFile
{
    const char* name;
    const char* fileName;
    std::function<juce::MemoryBlock()> bytes;
    bool accepted;
};

void PrintTo (const HostileFile& file, std::ostream* os) { *os << file.name; }

struct HostileFileTest : IRFixture, ::testing::WithParamInterface<HostileFile>
{
    /** A saved state of a fresh instance that names the file. */
    static juce::MemoryBlock stateNaming (const juce::File& file)
    {
        VeltraneProcessor source;
        juce::MemoryBlock state;
        source.getStateInformation (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
        xml->setAttribute ("irPath", file.getFullPathName());
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        return state;
    }
};

// Far below what the claimed lengths would take, far above what files of a
// few kilobytes justify.
constexpr long long kHeadroomMB = 384;
constexpr unsigned int kChildSeconds = 60;
constexpr juce::uint32 kFiftyNineSecondsAt384k = 59u * 384000u;
} // namespace

TEST_P (HostileFileTest, LoadsOnlyWhatTheFileHoldsThroughTheLoaderAndARestoredState)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto& param = GetParam();
    const auto file = temp.folder.getChildFile (param.fileName);
    const auto bytes = param.bytes();
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_LT (file.getSize(), 1 << 20);
    const auto state = stateNaming (file);

    // Run in a child process, so that a crash fails this test only. Exit
    // code: 2 when the loader took the file, plus 1 when the restored state
    // did, plus 4 when either reserved more memory than the file justifies.
    EXPECT_EXIT (
        {
            alarm (kChildSeconds); // a hang fails the test instead of stalling the run
            DepthIRLoader loader;
            loader.prepare (kRate, kBlock);
            VeltraneProcessor restored;
            const auto before = peakAddressSpaceMB();
            const bool loaded = loader.loadIRFromFile (file);
            restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            const bool bloated = peakAddressSpaceMB() - before > kHeadroomMB;
            std::_Exit ((loaded ? 2 : 0) + (restored.getIRLoader().isIRLoaded() ? 1 : 0) + (bloated ? 4 : 0));
        },
        ::testing::ExitedWithCode (param.accepted ? 3 : 0), "");
}

INSTANTIATE_TEST_SUITE_P (
    ClaimedLengths, HostileFileTest,
    ::testing::Values (
        HostileFile { "WAV 100 MHz 8-bit mono claiming 0xF0000000 bytes", "fast.wav",
                      [] { return wavClaiming (100.0e6, 1, 8, 0xf0000000u); }, false },
        HostileFile { "WAV 2 GHz 8-bit mono claiming 0x80000010 bytes", "faster.wav",
                      [] { return wavClaiming (2.0e9, 1, 8, 0x80000010u); }, false },
        HostileFile { "WAV 48 kHz 8-bit mono claiming 0xF0000000 bytes", "claims.wav",
                      [] { return wavClaiming (48000.0, 1, 8, 0xf0000000u); }, true },
        HostileFile { "RF64 whose ds64 data size is near the largest int64", "big0.wav",
                      [] { return rf64Claiming (0x7ffffffffffffff8ull, 64); }, true },
        HostileFile { "RF64 claiming 6 GB of data holding 4000 bytes", "rf64.wav",
                      [] { return rf64Claiming (6ull << 30, 4000); }, true },
        HostileFile { "WAV 8 channels 16-bit 384 kHz claiming 59 s", "wide.wav",
                      [] { return wavClaiming (384000.0, 8, 16, kFiftyNineSecondsAt384k * 16u); }, true },
        HostileFile { "WAV with a bext chunk claiming 4 GB", "bext.wav",
                      [] { return wavWithTrailingChunk ("bext", 0xfffffff0u, Bytes().audio (64).block()); }, true },
        HostileFile { "WAV with an axml chunk nested 200000 deep", "axml.wav",
                      []
                      {
                          const auto xml = Bytes().repeat ("<a>", 200000).block();
                          return wavWithTrailingChunk ("axml", static_cast<juce::uint32> (xml.getSize()), xml);
                      },
                      true },
        HostileFile { "AIFF 8 channels 16-bit 384 kHz claiming 59 s", "wide.aiff",
                      []
                      {
                          return aiff (Bytes()
                                           .bytes (aiffCommon (8, kFiftyNineSecondsAt384k, 16, 384000.0))
                                           .bytes (aiffSound (kFiftyNineSecondsAt384k * 16u, 960))
                                           .block());
                      },
                      true },
        HostileFile { "AIFF with an INST chunk claiming 4 GB", "inst.aiff",
                      []
                      {
                          return aiff (Bytes()
                                           .bytes (aiffCommon (1, 400, 16, 48000.0))
                                           .bytes (aiffSound (808, 800))
                                           .tag ("INST")
                                           .be32 (0xfffffff0u)
                                           .audio (64)
                                           .block());
                      },
                      true },
        HostileFile { "AIFF 4-bit without a sound chunk", "nibbles.aiff",
                      [] { return aiff (aiffCommon (1, 1000, 4, 48000.0)); }, false },
        HostileFile { "FLAC 8 channels 384 kHz claiming 59 s", "wide.flac",
                      [] { return flacClaiming (echoResponse (8, 1000), 384000.0, kFiftyNineSecondsAt384k); }, true },
        HostileFile { "Ogg Vorbis 16 channels 192 kHz claiming 59 s", "wide.ogg",
                      [] { return oggClaiming (16, 192000.0, 59 * 192000); }, true }),
    [] (const auto& test) { return juce::String (test.param.fileName).replaceCharacter ('.', '_').toStdString(); });

TEST_F (IRFixture, ResponsesWithNonFiniteSamplesAreRefused)
{
    struct Case
    {
        const char* name;
        float value;
    };
    const Case cases[] = {
        { "nan", std::numeric_limits<float>::quiet_NaN() },
        { "inf", std::numeric_limits<float>::infinity() },
        { "minus-inf", -std::numeric_limits<float>::infinity() },
    };

    VeltraneProcessor processor;
    setPlain (processor, "irMix", 100.0f);
    load (processor, responseFile);
    prepare (processor, kRate, kBlock);
    const int liveSize = waitUntilLive (processor);

    for (const auto& c : cases)
    {
        auto response = echoResponse (2);
        response.setSample (1, 7, c.value);
        const auto file = temp.folder.getChildFile (juce::String (c.name) + ".wav");
        writeWav (file, response, kRate);
        ASSERT_FALSE (std::isfinite (readAudio (file).buffer.getSample (1, 7))) << c.name << " survives the file";

        EXPECT_FALSE (processor.loadImpulseResponse (file)) << c.name;
    }

    // Nothing reached the engine: the response in use stays, and so does a
    // finite output.
    processSilence (processor, 0.5);
    EXPECT_EQ (processor.getIRLoader().getCurrentIRSize(), liveSize);
    const auto out = impulseThrough (processor);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (channel, i))) << channel << ", " << i;
}

TEST_F (IRFixture, LoudFloatResponsesSoundAsTheirQuieterCopies)
{
    // Float files may hold any finite value. The response is normalised, so
    // how loud it was stored must not matter, even where its energy or the
    // resampler's sums would overflow single precision.
    const auto through = [this] (float peak, double fileRate)
    {
        juce::AudioBuffer<float> response (2, 400);
        response.clear();
        for (int channel = 0; channel < 2; ++channel)
        {
            response.setSample (channel, 0, peak);
            response.setSample (channel, kEchoDelay, peak / 2.0f);
        }
        const auto file = temp.folder.getChildFile ("loud.wav");
        writeWav (file, response, fileRate);

        VeltraneProcessor processor;
        setPlain (processor, "irMix", 100.0f);
        load (processor, file);
        prepare (processor, kRate, kBlock);
        waitUntilLive (processor);
        return impulseThrough (processor);
    };

    for (const double fileRate : { kRate, 44100.0 })
    {
        const auto reference = through (0.8f, fileRate);
        const float tolerance = 1.0e-6f * reference.getMagnitude (0, kBlock);
        ASSERT_GT (tolerance, 0.0f) << "the quiet response is heard";

        for (const float peak : { std::ldexp (0.8f, 100), std::numeric_limits<float>::max() })
        {
            const auto loud = through (peak, fileRate);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < kBlock; ++i)
                    ASSERT_NEAR (loud.getSample (channel, i), reference.getSample (channel, i), tolerance)
                        << "peak " << peak << " at " << fileRate << " Hz, channel " << channel << ", sample " << i;
        }
    }
}

TEST_F (IRFixture, BlocksLongerThanAnnouncedAreConvolvedThroughout)
{
    // Two instances prepared alike; one gets blocks four times the announced size.
    VeltraneProcessor announced, longer;
    for (auto* processor : { &announced, &longer })
    {
        setPlain (*processor, "irMix", 100.0f);
        load (*processor, responseFile);
        prepare (*processor, kRate, kBlock);
        ASSERT_GT (waitUntilLive (*processor), 0);
    }

    const auto input = makeNoise (2, 8 * kBlock, 7);
    auto inAnnouncedBlocks = input;
    auto inLongerBlocks = input;
    processInBlocks (announced, inAnnouncedBlocks, kBlock);
    {
        ScopedAllocationCounter counter;
        processInBlocks (longer, inLongerBlocks, 4 * kBlock);
        EXPECT_EQ (counter.count(), 0u);
    }

    EXPECT_LT (maxAbsDifference (inAnnouncedBlocks, inLongerBlocks), 1.0e-4f);
}

namespace
{
/** A stereo room of one second: decaying noise, so a replayed tail would be heard. */
juce::AudioBuffer<float> decayingRoom (double rate)
{
    auto response = makeNoise (2, static_cast<int> (rate), 11);
    for (int i = 0; i < response.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            response.setSample (channel, i,
                                response.getSample (channel, i) *
                                    std::exp (-4.0f * static_cast<float> (i) / static_cast<float> (rate)));
    return response;
}
} // namespace

TEST_F (IRFixture, ResumingTheBlendAfterAStopDoesNotReplayTheOldTail)
{
    struct Stop
    {
        const char* parameter;
        float off, on;
    };
    const Stop stops[] = { { "irMix", 0.0f, 100.0f }, { "spaceEnable", 0.0f, 1.0f }, { nullptr, 0.0f, 0.0f } };

    const auto room = temp.folder.getChildFile ("hall.wav");
    writeWav (room, decayingRoom (kRate), kRate);

    for (const auto& stop : stops)
    {
        SCOPED_TRACE (stop.parameter != nullptr ? stop.parameter : "held");
        VeltraneProcessor processor;
        setPlain (processor, "irMix", 100.0f);
        load (processor, room);
        prepare (processor, kRate, kBlock);
        ASSERT_GT (waitUntilLive (processor), kBlock);

        auto sound = makeNoise (2, static_cast<int> (0.5 * kRate), 5);
        processInBlocks (processor, sound, kBlock);

        // Silence long after the room's tail has died out; without a stop
        // (the last case) the blend simply keeps running.
        if (stop.parameter != nullptr)
            setPlain (processor, stop.parameter, stop.off);
        processSilence (processor, 4.0);
        if (stop.parameter != nullptr)
            setPlain (processor, stop.parameter, stop.on);

        juce::AudioBuffer<float> after (2, kBlock);
        juce::MidiBuffer midi;
        float loudest = 0.0f;
        for (int block = 0; block < static_cast<int> (kRate) / kBlock; ++block)
        {
            after.clear();
            ScopedAllocationCounter counter; // the first of these blocks clears the engine's history
            processor.processBlock (after, midi);
            ASSERT_EQ (counter.count(), 0u) << "block " << block;
            loudest = juce::jmax (loudest, after.getMagnitude (0, kBlock));
        }
        EXPECT_LT (loudest, 1.0e-5f) << "silence in, silence out (-100 dB)";
        EXPECT_GT (processor.getIRLoader().getBlend(), 0.99f);
    }
}

namespace
{
/** The threads of this process, counted once none is starting or ending. */
int settledThreadCount()
{
    const auto count = []
    { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };
    int last = count();
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        juce::Thread::sleep (20);
        const int now = count();
        if (now == last)
            break;
        last = now;
    }
    return last;
}

/** Runs silent blocks at full blend until the loader's engine holds a
    response (of `length` samples, if given), then long enough for its
    crossfade and the blend ramp. */
void bringResponseIn (DepthIRLoader& loader, int length = 0)
{
    juce::AudioBuffer<float> block (2, kBlock);
    const auto run = [&] (double seconds)
    {
        for (int done = 0; done < static_cast<int> (seconds * kRate); done += kBlock)
        {
            block.clear();
            loader.process (block, 1.0f);
        }
    };
    ResponseWarmUp::runUntil (
        loader, [length] (int size) { return ResponseWarmUp::isLive (size) && (length == 0 || size == length); },
        [&] { run (0.01); });
    run (0.5);
}
} // namespace

// A loader builds its engine on the thread that loads and runs it on the
// audio thread: no loader, with a response or without, runs a thread of its
// own (the framework's engine had one per instance, awake every 10 ms).
TEST_F (IRFixture, NoLoaderRunsAThreadOfItsOwn)
{
    constexpr int kLoaders = 8;
    // A runtime may start a thread of its own with the first the process
    // makes (ThreadSanitizer's does); that one is not counted.
    std::thread ([] {}).join();
    const int before = settledThreadCount();
    std::vector<std::unique_ptr<DepthIRLoader>> loaders;
    for (int i = 0; i < kLoaders; ++i)
    {
        loaders.push_back (std::make_unique<DepthIRLoader>());
        loaders.back()->prepare (kRate, kBlock);
    }
    EXPECT_EQ (settledThreadCount(), before) << "prepared, without a response";

    EXPECT_FALSE (loaders[1]->loadIRFromFile (temp.folder.getChildFile ("missing.wav")));
    EXPECT_EQ (settledThreadCount(), before) << "after a refused file";

    juce::AudioBuffer<float> block (2, kBlock);
    for (auto& loader : loaders)
        for (int load = 0; load < 2; ++load)
        {
            ASSERT_TRUE (loader->loadAndRemember (responseFile));
            block.clear();
            loader->process (block, 1.0f);
        }
    EXPECT_GT (loaders[0]->getCurrentIRSize(), 1);
    EXPECT_EQ (settledThreadCount(), before) << "every loader with a response, loaded twice, running";
}

namespace
{
/** A room of `seconds` at kRate: decaying noise on each channel. */
juce::AudioBuffer<float> decayingRoomOf (int numChannels, double seconds, juce::int64 seed)
{
    const int length = static_cast<int> (seconds * kRate);
    auto response = makeNoise (numChannels, length, seed);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < length; ++i)
            response.setSample (channel, i,
                                response.getSample (channel, i) *
                                    std::exp (-4.0f * static_cast<float> (i) / static_cast<float> (length)));
    return response;
}

/** What the framework's engine, as the loader used to run it (a 4096-sample
    head, stereo, trimmed, normalised), makes of `input` with `response` at
    the session rate: the reference the loader is held to. */
juce::AudioBuffer<float> throughTheFrameworksEngine (const juce::AudioBuffer<float>& response, double fileRate,
                                                     double sessionRate, const juce::AudioBuffer<float>& input)
{
    using Convolution = juce::dsp::Convolution;
    Convolution reference (Convolution::NonUniform { 4096 });
    auto copy = response;
    reference.loadImpulseResponse (std::move (copy), fileRate, Convolution::Stereo::yes, Convolution::Trim::yes,
                                   Convolution::Normalise::yes);
    reference.prepare ({ sessionRate, 512u, 2 }); // builds the engine here, on this thread
    auto out = input;
    for (int start = 0; start < out.getNumSamples(); start += 512)
    {
        juce::dsp::AudioBlock<float> block (out.getArrayOfWritePointers(), 2, static_cast<size_t> (start),
                                            static_cast<size_t> (juce::jmin (512, out.getNumSamples() - start)));
        reference.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
    return out;
}

/** `input` through the loader at full blend, in blocks of `blockSize`. */
juce::AudioBuffer<float> throughTheLoader (DepthIRLoader& loader, const juce::AudioBuffer<float>& input, int blockSize)
{
    auto out = input;
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> piece (out.getArrayOfWritePointers(), 2, start,
                                        juce::jmin (blockSize, out.getNumSamples() - start));
        loader.process (piece, 1.0f);
    }
    return out;
}

/** Samples [from, end) of a buffer's two channels. */
juce::AudioBuffer<float> tail (const juce::AudioBuffer<float>& buffer, int from)
{
    juce::AudioBuffer<float> part (2, buffer.getNumSamples() - from);
    for (int channel = 0; channel < 2; ++channel)
        part.copyFrom (channel, 0, buffer, channel, from, part.getNumSamples());
    return part;
}

enum class Arrival
{
    loadedThenPrepared,
    rateChangedWhileLoaded, // prepared at 48 kHz and run, then prepared at the case's rate
    loadedWhileBlocksRun    // over another response, compared once the crossfade is over
};

struct ReferenceCase
{
    const char* name;
    int channels;
    double seconds;
    int blockSize, announced;
    double sessionRate;
    Arrival arrival;
};

void PrintTo (const ReferenceCase& c, std::ostream* os) { *os << c.name; }

struct MatchesTheFrameworksEngine : IRFixture, ::testing::WithParamInterface<ReferenceCase>
{
};
} // namespace

// The loader's engine replaces the framework's: what comes out is what that
// engine gave with the same file, within -120 dB of the peak, whatever the
// block size (down to one sample, not a power of two, longer than the
// prepare announced), after a rate change and after a load while blocks run.
TEST_P (MatchesTheFrameworksEngine, OnTheSameResponse)
{
    const auto& c = GetParam();
    const auto room = decayingRoomOf (c.channels, c.seconds, 21);
    const auto file = temp.folder.getChildFile ("hall.wav");
    writeWav (file, room, kRate);

    DepthIRLoader loader;
    if (c.arrival == Arrival::loadedWhileBlocksRun)
    {
        const auto other = temp.folder.getChildFile ("other.wav");
        writeWav (other, decayingRoomOf (2, 0.5, 22), kRate);
        ASSERT_TRUE (loader.loadAndRemember (other));
    }
    else
        ASSERT_TRUE (loader.loadAndRemember (file));
    if (c.arrival == Arrival::rateChangedWhileLoaded)
    {
        loader.prepare (kRate, c.announced);
        throughTheLoader (loader, makeNoise (2, 10000, 23), c.blockSize);
    }
    loader.prepare (c.sessionRate, c.announced);
    bringResponseIn (loader);
    ASSERT_EQ (loader.getBlend(), 1.0f);

    int compareFrom = 0;
    if (c.arrival == Arrival::loadedWhileBlocksRun)
    {
        ASSERT_TRUE (loader.loadAndRemember (file)); // taken over by the next block
        compareFrom = static_cast<int> (DepthIRLoader::kCrossfadeSeconds * c.sessionRate);
    }

    const int length = static_cast<int> (c.seconds * c.sessionRate);
    const auto input = makeNoise (2, length + static_cast<int> (0.2 * c.sessionRate), 24);
    const auto viaLoader = throughTheLoader (loader, input, c.blockSize);
    const auto viaReference = throughTheFrameworksEngine (room, kRate, c.sessionRate, input);

    const auto expected = tail (viaReference, compareFrom);
    const float peak = expected.getMagnitude (0, expected.getNumSamples());
    ASSERT_GT (peak, 0.01f);
    EXPECT_LT (maxAbsDifference (tail (viaLoader, compareFrom), expected), 1.0e-6f * peak)
        << "within -120 dB of the peak";
}

INSTANTIATE_TEST_SUITE_P (
    Cases, MatchesTheFrameworksEngine,
    ::testing::Values (
        ReferenceCase { "mono_1s_single_samples", 1, 1.0, 1, 512, kRate, Arrival::loadedThenPrepared },
        ReferenceCase { "mono_1s_blocks_of_64", 1, 1.0, 64, 64, kRate, Arrival::loadedThenPrepared },
        ReferenceCase { "stereo_1s_blocks_of_100", 2, 1.0, 100, 100, kRate, Arrival::loadedThenPrepared },
        ReferenceCase { "stereo_10s_blocks_of_64", 2, 10.0, 64, 64, kRate, Arrival::loadedThenPrepared },
        ReferenceCase { "stereo_10s_blocks_of_100", 2, 10.0, 100, 100, kRate, Arrival::loadedThenPrepared },
        ReferenceCase { "mono_10s_blocks_of_512", 1, 10.0, 512, 512, kRate, Arrival::loadedThenPrepared },
        ReferenceCase { "stereo_10s_blocks_longer_than_announced", 2, 10.0, 2048, 512, kRate,
                        Arrival::loadedThenPrepared },
        ReferenceCase { "stereo_1s_48k_then_44k1", 2, 1.0, 100, 512, 44100.0, Arrival::rateChangedWhileLoaded },
        ReferenceCase { "stereo_1s_loaded_while_blocks_run", 2, 1.0, 100, 512, kRate, Arrival::loadedWhileBlocksRun }),
    [] (const auto& test) { return std::string (test.param.name); });

// A load while blocks run crossfades linearly from the old response to the
// new one over 50 ms, as the framework's engine did, so that it does not
// click; no latency is added and the host is told of none.
TEST_F (IRFixture, ALoadWhileBlocksRunCrossfadesFromTheOldResponse)
{
    const auto oldRoom = decayingRoomOf (2, 0.3, 31);
    const auto newRoom = decayingRoomOf (2, 0.3, 32);
    const auto oldFile = temp.folder.getChildFile ("old.wav");
    const auto newFile = temp.folder.getChildFile ("new.wav");
    writeWav (oldFile, oldRoom, kRate);
    writeWav (newFile, newRoom, kRate);

    // Two loaders alike; one gets the new room while blocks run.
    DepthIRLoader switching, keeping;
    for (auto* loader : { &switching, &keeping })
    {
        ASSERT_TRUE (loader->loadAndRemember (oldFile));
        loader->prepare (kRate, kBlock);
        bringResponseIn (*loader);
        EXPECT_EQ (loader->getLatency(), 0);
    }
    const auto before = makeNoise (2, 10 * kBlock, 33);
    throughTheLoader (switching, before, kBlock);
    throughTheLoader (keeping, before, kBlock);

    ASSERT_TRUE (switching.loadAndRemember (newFile));
    const auto input = makeNoise (2, 10 * kBlock, 34);
    const auto switched = throughTheLoader (switching, input, kBlock);
    const auto old = throughTheLoader (keeping, input, kBlock);
    const auto fresh = throughTheFrameworksEngine (newRoom, kRate, kRate, input);

    const int fade = static_cast<int> (DepthIRLoader::kCrossfadeSeconds * kRate);
    ASSERT_LT (fade, input.getNumSamples());
    float worst = 0.0f, peak = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const float oldShare = static_cast<float> (juce::jmax (0, fade - 1 - i)) / static_cast<float> (fade);
            const float expected =
                fresh.getSample (channel, i) * (1.0f - oldShare) + old.getSample (channel, i) * oldShare;
            worst = juce::jmax (worst, std::abs (switched.getSample (channel, i) - expected));
            peak = juce::jmax (peak, std::abs (expected));
        }
    ASSERT_GT (peak, 0.01f);
    EXPECT_LT (worst, 1.0e-6f * peak);

    VeltraneProcessor processor;
    load (processor, newFile);
    prepare (processor, kRate, kBlock);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

namespace
{
/** The length the framework's engine makes of a response (trimmed, at the rate). */
int lengthInUse (const juce::AudioBuffer<float>& response, double rate)
{
    using Convolution = juce::dsp::Convolution;
    Convolution reference;
    auto copy = response;
    reference.loadImpulseResponse (std::move (copy), kRate, Convolution::Stereo::yes, Convolution::Trim::yes,
                                   Convolution::Normalise::yes);
    reference.prepare ({ rate, static_cast<juce::uint32> (kBlock), 2 });
    return reference.getCurrentIRSize();
}

/** The echo response with a quieter second echo further out: a longer one. */
juce::AudioBuffer<float> twoEchoes()
{
    auto response = echoResponse (2);
    for (int channel = 0; channel < 2; ++channel)
        response.setSample (channel, 3 * kEchoDelay, 0.2f);
    return response;
}
} // namespace

// Each prepare reloads the file. The engine has it in use, as the file is
// now, when prepare returns: not a moment later, swapped in under blocks
// that already run.
TEST_F (IRFixture, APrepareHasTheFileAsItIsNowInUseAtOnce)
{
    DepthIRLoader loader;
    ASSERT_TRUE (loader.loadAndRemember (responseFile));
    loader.prepare (kRate, kBlock);
    bringResponseIn (loader);

    const auto changed = twoEchoes();
    const auto original = echoResponse (2);
    ASSERT_NE (lengthInUse (changed, kRate), lengthInUse (original, kRate));
    writeWav (responseFile, changed, kRate);

    for (const double rate : { kRate, 2.0 * kRate })
    {
        loader.prepare (rate, kBlock);
        EXPECT_EQ (loader.getCurrentIRSize(), lengthInUse (changed, rate)) << rate;
    }
}

// An engine is built on the loading thread while the audio thread runs
// another, takes the new one over and lets the old one go, which the loading
// side then frees: nothing may be freed while a block still uses it, and
// nothing may be shared unguarded. ThreadSanitizer reports it if it is.
namespace
{
struct ConcurrentLoadTest : IRFixture, ::testing::WithParamInterface<DepthIRLoader::HandOver>
{
};
} // namespace

// Loads from a message thread, the path read by a host saving on yet another
// thread, blocks running all along: each hand-over reaches the engine, and
// nothing is shared unguarded (the thread sanitizer build runs this too).
TEST_P (ConcurrentLoadTest, LoadsWhileBlocksRunAndTheStateIsSavedReachTheEngine)
{
    DepthIRLoader loader;
    loader.prepare (kRate, kBlock);

    // Only the last load is the single echo: an engine of its length is the
    // last one, not an earlier load still to be replaced.
    const auto twoEchoFile = temp.folder.getChildFile ("far.wav");
    writeWav (twoEchoFile, twoEchoes(), kRate);
    auto nearerEchoes = echoResponse (2);
    for (int channel = 0; channel < 2; ++channel)
        nearerEchoes.setSample (channel, 2 * kEchoDelay, 0.2f);
    const auto nearerEchoFile = temp.folder.getChildFile ("nearer.wav");
    writeWav (nearerEchoFile, nearerEchoes, kRate);
    ASSERT_NE (lengthInUse (nearerEchoes, kRate), lengthInUse (echoResponse (2), kRate));

    constexpr int kLoads = 20;
    std::atomic<bool> loading { true };
    std::thread messageThread (
        [&]
        {
            for (int load = 0; load < kLoads; ++load)
            {
                const auto& file = load == kLoads - 1 ? responseFile : load % 2 == 0 ? twoEchoFile : nearerEchoFile;
                EXPECT_TRUE (loader.loadAndRemember (file, GetParam()));
                juce::Thread::sleep (2);
            }
            loading = false;
        });

    std::thread saveThread (
        [&]
        {
            while (loading)
            {
                const auto path = loader.getIRPath();
                EXPECT_TRUE (path.isEmpty() || path.endsWith (".wav")) << path;
            }
        });

    juce::AudioBuffer<float> block (2, kBlock);
    for (float amount = 1.0f; loading; amount = amount > 0.5f ? 0.0f : 1.0f) // stops clear the engine's history
    {
        block.clear();
        loader.process (block, amount);
    }
    messageThread.join();
    saveThread.join();

    // The last load, the single echo, is the one in use.
    const int length = lengthInUse (echoResponse (2), kRate);
    bringResponseIn (loader, length);
    EXPECT_EQ (loader.getCurrentIRSize(), length);
    auto impulse = makeImpulse (2, kBlock);
    impulse.setSample (1, 0, 1.0f);
    loader.process (impulse, 1.0f);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (impulse.getSample (channel, kEchoDelay) / impulse.getSample (channel, 0), 0.5f, 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (HandOvers, ConcurrentLoadTest,
                          ::testing::Values (DepthIRLoader::HandOver::crossfade,
                                             DepthIRLoader::HandOver::fromNextBlock),
                          [] (const auto& test)
                          { return test.param == DepthIRLoader::HandOver::crossfade ? "crossfade" : "fromNextBlock"; });

namespace
{
struct PrepareCase
{
    const char* name;
    double sampleRate;
    int blockSize;
    bool convolves;
};

void PrintTo (const PrepareCase& c, std::ostream* os) { *os << c.name; }

struct PrepareTest : IRFixture, ::testing::WithParamInterface<PrepareCase>
{
    /** Exit code 1 when a block through the loader came out changed, 0 when not. */
    [[noreturn]] void prepareTwiceThenProcess (const PrepareCase& c) const
    {
        alarm (kChildSeconds); // a hang fails the test instead of stalling the run
        DepthIRLoader loader;
        EXPECT_TRUE (loader.loadAndRemember (responseFile));

        // A usable preparation first, with the response live in the engine.
        loader.prepare (kRate, kBlock);
        juce::AudioBuffer<float> block (2, kBlock);
        for (int attempt = 0; attempt < 5000 && loader.getCurrentIRSize() <= 1; ++attempt)
        {
            block.clear();
            loader.process (block, 1.0f);
            juce::Thread::sleep (1);
        }

        loader.prepare (c.sampleRate, c.blockSize);
        const auto input = makeNoise (2, kBlock, 3);
        block.makeCopyOf (input);
        loader.process (block, 1.0f);
        std::_Exit (maxAbsDifference (block, input) > 1.0e-3f ? 1 : 0);
    }
};
} // namespace

TEST_P (PrepareTest, UnusableSettingsNeverCrashAndLeaveTheLoaderUnprepared)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto& c = GetParam();
    EXPECT_EXIT (prepareTwiceThenProcess (c), ::testing::ExitedWithCode (c.convolves ? 1 : 0), "");
}

INSTANTIATE_TEST_SUITE_P (
    Settings, PrepareTest,
    ::testing::Values (
        PrepareCase { "zero_rate", 0.0, kBlock, false }, PrepareCase { "negative_rate", -kRate, kBlock, false },
        PrepareCase { "nan_rate", std::numeric_limits<double>::quiet_NaN(), kBlock, false },
        PrepareCase { "infinite_rate", std::numeric_limits<double>::infinity(), kBlock, false },
        PrepareCase { "terahertz_rate", 1.0e12, kBlock, false }, PrepareCase { "zero_block", kRate, 0, false },
        PrepareCase { "negative_block", kRate, -kBlock, false }, PrepareCase { "usable", kRate, kBlock, true },
        PrepareCase { "highest_rate", 768000.0, kBlock, true },
        PrepareCase { "above_the_highest_rate", std::nextafter (768000.0, 1.0e12), kBlock, false },
        PrepareCase { "huge_block", kRate, std::numeric_limits<int>::max(), true }),
    [] (const auto& test) { return std::string (test.param.name); });

TEST (SoundFile, ReadsWhatTheFrameworksWritersWrite)
{
    struct Case
    {
        const char* fileName;
        int channels, bits;
    };
    const Case cases[] = {
        { "mono16.wav", 1, 16 },    { "stereo24.wav", 2, 24 },  { "quad32.wav", 4, 32 }, { "mono8.aiff", 1, 8 },
        { "stereo24.aiff", 2, 24 }, { "stereo16.flac", 2, 16 }, { "stereo.ogg", 2, 16 },
    };

    TemporaryFolder temp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::bwavDescription, "room at the end of the hall");
    metadata.set (juce::WavAudioFormat::riffInfoArtist, "Veltrane");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = temp.folder.getChildFile (c.fileName);
        const auto source = makeNoise (c.channels, 3000, 9);
        {
            auto* format = formats.findFormatForFileExtension (file.getFileExtension());
            ASSERT_NE (format, nullptr);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (file.createOutputStream().release(), 44100.0,
                                         static_cast<unsigned int> (c.channels), c.bits, metadata, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
        }

        std::unique_ptr<juce::AudioFormatReader> framework (formats.createReaderFor (file));
        juce::String whyNot;
        const auto sound = SoundFile::open (file, whyNot);
        ASSERT_NE (framework, nullptr);
        ASSERT_NE (sound, nullptr) << whyNot;
        EXPECT_EQ (sound->getNumChannels(), static_cast<int> (framework->numChannels));
        EXPECT_EQ (sound->getSampleRate(), framework->sampleRate);

        // One frame more is asked for than there is: reading stops at the end.
        const auto length = static_cast<int> (framework->lengthInSamples);
        juce::AudioBuffer<float> expected (c.channels, length), actual (c.channels, length + 1);
        framework->read (&expected, 0, length, 0, true, true);
        EXPECT_EQ (sound->read (actual, 0, length + 1), length);
        EXPECT_EQ (sound->read (actual, 0, 1), 0);
        actual.setSize (c.channels, length, true);
        // The lossy codec decodes the same stream with its own rounding.
        const float tolerance = file.hasFileExtension ("ogg") ? 1.0e-4f : 0.0f;
        EXPECT_LE (maxAbsDifference (actual, expected), tolerance);
    }
}

TEST (IRLoaderFiles, WhatIsNotARegularFileIsRefusedWithoutBlocking)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    TemporaryFolder temp;
    const auto pipe = temp.folder.getChildFile ("pipe.wav");
    const auto link = temp.folder.getChildFile ("link.wav");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (pipe.createSymbolicLink (link, true));

    // Opening a FIFO for reading waits for a writer that never comes.
    EXPECT_EXIT (
        {
            alarm (kChildSeconds);
            DepthIRLoader loader;
            const bool refused = ! loader.loadIRFromFile (pipe) && ! loader.loadIRFromFile (link);
            std::_Exit (refused ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}
