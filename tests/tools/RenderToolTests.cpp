#include "helpers/TestHelpers.h"
#include "remote/OscTestClient.h"

#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TestHelpers;

namespace
{
const juce::String kRender { VELTRANE_RENDER_PATH };

juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double rate)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, 0.25f * std::sin (6.2831853f * 440.0f * static_cast<float> (i / rate)));
    return buffer;
}

struct RenderFixture : ::testing::Test
{
    TemporaryFolder temp;
    juce::File stereoInput = temp.folder.getChildFile ("stereo.wav");
    juce::File monoInput = temp.folder.getChildFile ("mono.wav");
    juce::File output = temp.folder.getChildFile ("out.wav");

    void SetUp() override
    {
        writeWav (stereoInput, makeSine (2, 4800, 48000.0), 48000.0, 24);
        writeWav (monoInput, makeSine (1, 4410, 44100.0), 44100.0, 16);
    }

    CommandResult render (juce::StringArray arguments) const
    {
        arguments.insert (0, kRender);
        return runCommand (arguments);
    }

    /** A run that must fail with exit status 2, say why, and write nothing. */
    void expectRefused (const juce::StringArray& arguments, const char* message) const
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto result = render (arguments);
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_TRUE (result.output.contains (message)) << result.output;
        EXPECT_FALSE (output.exists());
    }
};

struct Refusal
{
    juce::StringArray arguments;
    const char* message;
};
} // namespace

TEST_F (RenderFixture, StereoFileGivesFloatWavWithTheTailAppended)
{
    const auto result = render ({ stereoInput.getFullPathName(), "-o", output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("real time")) << result.output;

    const auto rendered = readAudio (output);
    EXPECT_EQ (rendered.buffer.getNumChannels(), 2);
    EXPECT_EQ (rendered.sampleRate, 48000.0);
    EXPECT_EQ (rendered.bitsPerSample, 32);
    EXPECT_TRUE (rendered.usesFloatingPoint);
    EXPECT_EQ (rendered.buffer.getNumSamples(), 4800 + 4800); // default tail 0.1 s

    // Default settings are neutral: the input comes back, then the tail.
    const auto input = readAudio (stereoInput).buffer;
    for (int i = 0; i < 4800; i += 37)
        ASSERT_NEAR (rendered.buffer.getSample (1, i), input.getSample (1, i), 1.0e-5f);
}

TEST_F (RenderFixture, MonoFileStaysMonoAtItsOwnRate)
{
    const auto result = render ({ monoInput.getFullPathName(), "-o", output.getFullPathName(), "--tail", "0" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto rendered = readAudio (output);
    EXPECT_EQ (rendered.buffer.getNumChannels(), 1);
    EXPECT_EQ (rendered.sampleRate, 44100.0);
    EXPECT_EQ (rendered.buffer.getNumSamples(), 4410);
}

TEST_F (RenderFixture, SettingsApplyFromTheFirstSampleAndBlockSizeDoesNotMatter)
{
    const auto renderWith = [&] (const juce::String& block, const juce::File& file)
    {
        const auto result = render ({ stereoInput.getFullPathName(), "-o", file.getFullPathName(), "--set",
                                      "inputGain=-6", "--set", "depth=40", "--block", block, "--tail", "0.05" });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return readAudio (file).buffer;
    };

    const auto large = renderWith ("512", output);
    const auto small = renderWith ("7", temp.folder.getChildFile ("small.wav"));
    ASSERT_EQ (large.getNumSamples(), 4800 + 2400);
    EXPECT_LT (maxAbsDifference (large, small), 1.0e-4f);

    // With depth neutralised the only change left is -6 dB, from sample 0.
    const auto result = render (
        { stereoInput.getFullPathName(), "-o", output.getFullPathName(), "--set", "inputGain=-6", "--tail", "0" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto quieter = readAudio (output).buffer;
    const auto input = readAudio (stereoInput).buffer;
    for (int i = 1; i < 4800; i += 101)
        ASSERT_NEAR (quieter.getSample (0, i), input.getSample (0, i) * 0.501187f, 1.0e-5f);
}

TEST_F (RenderFixture, DemoSignalRendersAtTheRequestedRate)
{
    for (const auto& [arguments, rate] : { std::pair<juce::StringArray, double> { {}, 48000.0 },
                                           std::pair<juce::StringArray, double> { { "--rate", "44100" }, 44100.0 } })
    {
        auto full = arguments;
        full.addArray ({ "-o", output.getFullPathName() });
        const auto result = render (full);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto rendered = readAudio (output);
        EXPECT_EQ (rendered.sampleRate, rate);
        EXPECT_EQ (rendered.buffer.getNumChannels(), 2);
        EXPECT_GT (rendered.buffer.getNumSamples(), static_cast<int> (3.0 * rate));
        EXPECT_GT (rendered.buffer.getMagnitude (0, rendered.buffer.getNumSamples()), 0.1f);
    }
}

TEST_F (RenderFixture, HelpExitsCleanly)
{
    const auto result = render ({ "--help" });
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_TRUE (result.output.contains ("Usage: veltrane-render"));
}

TEST_F (RenderFixture, BadInputFailsWithExitTwoAndLeavesNoFile)
{
    const auto notAudio = temp.folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("this is not audio");
    const auto path = output.getFullPathName();
    const auto in = stereoInput.getFullPathName();

    const Refusal cases[] = {
        { { temp.folder.getChildFile ("missing.wav").getFullPathName(), "-o", path }, "no such file" },
        { { notAudio.getFullPathName(), "-o", path }, "not an audio file" },
        { { in, "-o", temp.folder.getChildFile ("nowhere/out.wav").getFullPathName() }, "folder does not exist" },
        { { in, "-o", temp.folder.getFullPathName() }, "it is a folder" },
        { { in, "-o", path, "--set", "loudness=3" }, "unknown parameter id 'loudness'" },
        { { in, "-o", path, "--set", "depth=far" }, "not a number" },
        { { in, "-o", path, "--set", "depth=nan" }, "not a number" },
        { { in, "-o", path, "--set", "depth" }, "ID=VALUE" },
        { { in, "-o", path, "--block", "0" }, "--block" },
        { { in, "-o", path, "--block", "x" }, "--block" },
        { { in, "-o", path, "--tail", "-1" }, "--tail" },
        { { in }, "no output file" },
        { { in, "-o", path, "--loud" }, "unknown option '--loud'" },
        { { in, "-o" }, "needs a value" },
        { { in, in, "-o", path }, "more than one input" },
    };

    for (const auto& c : cases)
    {
        expectRefused (c.arguments, c.message);
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles), 3) << "no temporary file left behind";
    }
}

TEST_F (RenderFixture, FailedRunKeepsAnExistingOutput)
{
    output.replaceWithText ("keep me");
    const auto result = render ({ stereoInput.getFullPathName(), "-o", output.getFullPathName(), "--set", "nope=1" });
    EXPECT_EQ (result.exitCode, 2);
    EXPECT_EQ (output.loadFileAsString(), "keep me");
}

TEST_F (RenderFixture, DemoFarRenderSoundsDifferentFromNear)
{
    const auto far = temp.folder.getChildFile ("far.wav");
    ASSERT_EQ (render ({ "-o", output.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (render ({ "-o", far.getFullPathName(), "--set", "depth=80" }).exitCode, 0);

    const auto nearAudio = readAudio (output).buffer;
    const auto farAudio = readAudio (far).buffer;
    ASSERT_EQ (nearAudio.getNumSamples(), farAudio.getNumSamples());

    // Far is quieter on the attacks and keeps ringing into the tail.
    const int samples = nearAudio.getNumSamples();
    EXPECT_LT (farAudio.getMagnitude (0, samples), 0.9f * nearAudio.getMagnitude (0, samples));
    const int tailStart = samples - 4800;
    EXPECT_GT (farAudio.getRMSLevel (0, tailStart, 4800), 2.0f * nearAudio.getRMSLevel (0, tailStart, 4800));
}

namespace
{
std::unique_ptr<juce::XmlElement> stateXml (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

double savedValue (const juce::File& stateFile, const char* id)
{
    const auto xml = stateXml (stateFile);
    return xml != nullptr ? xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value") : -1.0;
}
} // namespace

TEST_F (RenderFixture, ListsTheFactoryPresets)
{
    const auto result = render ({ "--list-presets" });
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 8);
    EXPECT_TRUE (result.output.contains ("Cinematic Far Field\n"));
}

TEST_F (RenderFixture, PresetsAndStatesAreAppliedBeforeSettings)
{
    const auto saved = temp.folder.getChildFile ("saved.state");
    const auto in = stereoInput.getFullPathName();
    const auto out = output.getFullPathName();

    auto result = render ({ in, "-o", out, "--preset", "Cinematic Far Field", "--set", "room=10", "--save-state",
                            saved.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_DOUBLE_EQ (savedValue (saved, "depth"), 75.0);
    EXPECT_DOUBLE_EQ (savedValue (saved, "room"), 10.0) << "--set overrides the preset";

    const auto presetFile = temp.folder.getChildFile ("mine.xml");
    presetFile.replaceWithText (R"(<Parameters presetName="Mine"><PARAM id="depth" value="42.0"/></Parameters>)");
    result =
        render ({ in, "-o", out, "--preset", presetFile.getFullPathName(), "--save-state", saved.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_DOUBLE_EQ (savedValue (saved, "depth"), 42.0);

    const auto second = temp.folder.getChildFile ("second.state");
    result = render ({ in, "-o", out, "--state", saved.getFullPathName(), "--save-state", second.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_DOUBLE_EQ (savedValue (second, "depth"), 42.0);
}

TEST_F (RenderFixture, ImpulseResponseIsHeardFromTheFirstSample)
{
    juce::AudioBuffer<float> response (2, 2400);
    response.clear();
    for (int channel = 0; channel < 2; ++channel)
    {
        response.setSample (channel, 0, 0.8f);
        response.setSample (channel, 2000, 0.6f);
    }
    const auto ir = temp.folder.getChildFile ("hall.wav");
    writeWav (ir, response, 48000.0);

    const auto saved = temp.folder.getChildFile ("ir.state");
    const auto result =
        render ({ stereoInput.getFullPathName(), "-o", output.getFullPathName(), "--ir", ir.getFullPathName(), "--set",
                  "irMix=100", "--save-state", saved.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // Only the convolution is heard from sample 0: the direct spike alone up
    // to 2000, then the echo at 0.75 of its level after the input ends.
    const auto rendered = readAudio (output).buffer;
    const float direct = rendered.getMagnitude (0, 100, 1800);
    const float echo = rendered.getMagnitude (0, 6000, 700);
    EXPECT_GT (direct, 1.0e-3f);
    EXPECT_NEAR (echo / direct, 0.75f, 0.05f);
    EXPECT_EQ (stateXml (saved)->getStringAttribute ("irPath"), ir.getFullPathName());
}

TEST_F (RenderFixture, BadPresetStateOrImpulseResponseExitsWithTwo)
{
    const auto junk = temp.folder.getChildFile ("junk.bin");
    junk.replaceWithText ("junk");
    const auto in = stereoInput.getFullPathName();
    const auto out = output.getFullPathName();

    const Refusal cases[] = {
        { { in, "-o", out, "--ir", junk.getFullPathName() }, "as an impulse response" },
        { { in, "-o", out, "--ir", temp.folder.getChildFile ("none.wav").getFullPathName() },
          "as an impulse response" },
        { { in, "-o", out, "--preset", "Loud Room" }, "neither a factory preset" },
        { { in, "-o", out, "--preset", junk.getFullPathName() }, "not a preset file" },
        { { in, "-o", out, "--state", junk.getFullPathName() }, "not a saved Veltrane state" },
        { { in, "-o", out, "--state", temp.folder.getChildFile ("none.state").getFullPathName() },
          "cannot read state" },
        { { in, "-o", out, "--save-state", temp.folder.getChildFile ("no/where.state").getFullPathName() },
          "cannot write state" },
    };

    for (const auto& c : cases)
        expectRefused (c.arguments, c.message);
}

namespace
{
/** What a running process reaches outside itself, read from /proc. */
struct ProcessFootprint
{
    std::set<int> boundUdpPorts;
    bool mapsGroupFile = false;
    bool runsReceiverThread = false;
};

std::set<juce::String> socketInodes (pid_t pid)
{
    // Read with readdir: the links point at no path, so JUCE's iterator skips them.
    std::set<juce::String> inodes;
    const auto folder = "/proc/" + std::to_string (pid) + "/fd";
    auto* directory = opendir (folder.c_str());
    if (directory == nullptr)
        return inodes;

    while (const auto* entry = readdir (directory))
    {
        char target[256] {};
        const auto length = readlink ((folder + "/" + entry->d_name).c_str(), target, sizeof (target) - 1);
        const juce::String link (target, static_cast<size_t> (juce::jmax<ssize_t> (0, length)));
        if (link.startsWith ("socket:["))
            inodes.insert (link.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false));
    }
    closedir (directory);
    return inodes;
}

ProcessFootprint footprintOf (pid_t pid)
{
    ProcessFootprint footprint;
    const auto inodes = socketInodes (pid);
    for (const auto* table : { "/proc/net/udp", "/proc/net/udp6" })
        for (const auto& line : juce::StringArray::fromLines (juce::File (table).loadFileAsString()))
        {
            // sl local_address rem_address st queues tr retrnsmt uid timeout inode
            auto fields = juce::StringArray::fromTokens (line, " ", "");
            fields.removeEmptyStrings();
            if (fields.size() > 9 && inodes.count (fields[9]) > 0)
                footprint.boundUdpPorts.insert (fields[1].fromLastOccurrenceOf (":", false, false).getHexValue32());
        }

    const auto proc = juce::File ("/proc/" + juce::String (pid));
    footprint.mapsGroupFile = proc.getChildFile ("maps").loadFileAsString().contains (".quillmar_depth_groups.shm");
    for (const auto& task :
         juce::RangedDirectoryIterator (proc.getChildFile ("task"), false, "*", juce::File::findDirectories))
        footprint.runsReceiverThread |= task.getFile().getChildFile ("comm").loadFileAsString().trim() == "VXE_OSC";
    return footprint;
}

/** veltrane-render held right after its instance is set up: its --state file
    is a FIFO, which it opens only once the instance exists and reads until
    this side closes it (nothing is sent, so it then exits with status 2). */
struct HeldRender
{
    juce::File fifo;
    pid_t pid = -1;
    int writer = -1;

    HeldRender (const juce::File& folder, juce::StringArray arguments)
        : fifo (folder.getChildFile ("state.fifo"))
    {
        EXPECT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        arguments.insert (0, kRender);
        arguments.addArray ({ "--state", fifo.getFullPathName() });

        std::vector<std::string> strings;
        for (const auto& argument : arguments)
            strings.push_back (argument.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        EXPECT_EQ (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy (&actions);

        // Opening the write end succeeds once the renderer has opened the FIFO.
        for (int attempt = 0; attempt < 20000 && writer < 0; ++attempt)
        {
            writer = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (writer < 0)
                juce::Thread::sleep (1);
        }
        EXPECT_GE (writer, 0) << "veltrane-render never opened its --state file";
    }

    ~HeldRender()
    {
        if (writer >= 0)
            close (writer);
        else if (pid > 0)
            kill (pid, SIGTERM);

        int status = 0;
        if (pid > 0)
            waitpid (pid, &status, 0);
        fifo.deleteFile();
    }
};
} // namespace

TEST_F (RenderFixture, BindsAPortOnlyWithListenAndMapsTheGroupFileOnlyForAGroup)
{
    const auto port = OscTest::freeLoopbackPort();
    struct Case
    {
        juce::StringArray arguments;
        bool listens;
        bool inGroup;
    };
    const Case cases[] = {
        { {}, false, false },
        { { "--listen", juce::String (port) }, true, false },
        { { "--set", "group=3" }, false, true },
        { { "--set", "group=3", "--set", "group=0" }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        auto arguments = c.arguments;
        arguments.addArray ({ "-o", output.getFullPathName() });
        const HeldRender render (temp.folder, arguments);
        ASSERT_GE (render.writer, 0);

        auto footprint = footprintOf (render.pid);
        // The receiver thread binds its port shortly after it starts.
        for (int attempt = 0; attempt < 2000 && c.listens && footprint.boundUdpPorts.count (port) == 0; ++attempt)
        {
            juce::Thread::sleep (1);
            footprint = footprintOf (render.pid);
        }

        EXPECT_EQ (footprint.runsReceiverThread, c.listens);
        EXPECT_EQ (footprint.boundUdpPorts, c.listens ? std::set<int> { port } : std::set<int> {});
        EXPECT_EQ (footprint.mapsGroupFile, c.inGroup);
    }
}

TEST_F (RenderFixture, ListenRefusesAPortOutOfRange)
{
    const auto in = stereoInput.getFullPathName();
    const auto out = output.getFullPathName();
    const Refusal cases[] = {
        { { in, "-o", out, "--listen", "0" }, "--listen takes a port" },
        { { in, "-o", out, "--listen", "65536" }, "--listen takes a port" },
        { { in, "--listen", "-1", "-o", out }, "--listen takes a port" },
    };

    for (const auto& c : cases)
        expectRefused (c.arguments, c.message);
}

TEST_F (RenderFixture, DemoPhraseAndItsNearAndFarPresetRendersPeakAtOrBelowMinusOneDbfs)
{
    const float limit = juce::Decibels::decibelsToGain (-1.0f);
    struct Case
    {
        juce::StringArray arguments;
    };
    // The phrase itself (default settings pass it unchanged), at two rates,
    // and the two renders of `make demo`.
    const Case cases[] = {
        { {} },
        { { "--rate", "96000" } },
        { { "--preset", "Forward Vocal" } },
        { { "--preset", "Cinematic Far Field" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        auto arguments = c.arguments;
        arguments.addArray ({ "-o", output.getFullPathName() });
        const auto result = render (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto rendered = readAudio (output).buffer;
        for (int channel = 0; channel < rendered.getNumChannels(); ++channel)
            EXPECT_LE (rendered.getMagnitude (channel, 0, rendered.getNumSamples()), limit) << "channel " << channel;
    }
}

TEST_F (RenderFixture, DemoFarPresetSoundsFarMoreDiffuseThanTheNearOne)
{
    const auto far = temp.folder.getChildFile ("far.wav");
    ASSERT_EQ (render ({ "-o", output.getFullPathName(), "--preset", "Forward Vocal" }).exitCode, 0);
    ASSERT_EQ (render ({ "-o", far.getFullPathName(), "--preset", "Cinematic Far Field" }).exitCode, 0);

    // The phrase is the same in both channels: what differs between them is
    // the reflections and the diffuse field, the sound of distance.
    const auto sideToMid = [] (const juce::AudioBuffer<float>& audio)
    {
        double side = 0.0, mid = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double left = audio.getSample (0, i), right = audio.getSample (1, i);
            side += (left - right) * (left - right);
            mid += (left + right) * (left + right);
        }
        return std::sqrt (side / mid);
    };

    const auto nearRatio = sideToMid (readAudio (output).buffer);
    const auto farRatio = sideToMid (readAudio (far).buffer);
    EXPECT_GT (farRatio, 0.3);
    EXPECT_GT (farRatio, 10.0 * nearRatio);
}
