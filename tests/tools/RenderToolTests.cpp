#include "helpers/CraftedAudio.h"
#include "helpers/TestHelpers.h"
#include "remote/OscTestClient.h"

#include <arpa/inet.h>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    void expectRefused (const juce::StringArray& arguments, const juce::String& message) const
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
    juce::String message;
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
    // Rates the plug-in does not run at: a render would copy its input.
    const auto slow = temp.folder.getChildFile ("slow.wav");
    const auto fast = temp.folder.getChildFile ("fast.wav");
    writeWav (slow, makeSine (1, 500, 500.0), 500.0, 16);
    writeWav (fast, makeSine (1, 2000, 2.0e6), 2.0e6, 16);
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
        { { in, "-o", path, "--tail", "3600.5" }, "--tail" },
        { { in, "-o", path, "--block", "1048577" }, "--block" },
        { { in, "-o", path, "--rate", "7999" }, "--rate" },
        { { in, "-o", path, "--rate", "768001" }, "--rate" },
        { { in }, "no output file" },
        { { in, "-o", path, "--loud" }, "unknown option '--loud'" },
        { { in, "-o" }, "needs a value" },
        { { in, in, "-o", path }, "more than one input" },
        { { slow.getFullPathName(), "-o", path }, "sample rate of 500 Hz" },
        { { fast.getFullPathName(), "-o", path }, "sample rate of 2000000 Hz" },
    };

    for (const auto& c : cases)
    {
        expectRefused (c.arguments, c.message);
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles), 5) << "no temporary file left behind";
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

TEST_F (RenderFixture, EachRangeIsTakenUpToItsEnds)
{
    // Options are read in order, so one that is taken lets the run go on to
    // list the presets; one that is refused stops it with exit status 2.
    const juce::StringArray cases[] = {
        { "--listen", "1" }, { "--listen", "65535" },  { "--rate", "8000" }, { "--rate", "768000" },
        { "--block", "1" },  { "--block", "1048576" }, { "--tail", "0" },    { "--tail", "3600" },
    };
    for (auto arguments : cases)
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        arguments.add ("--list-presets");
        const auto result = render (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("Cinematic Far Field\n"));
    }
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

    // The framework's XML parser recurses once per level: this deep a
    // nesting runs it out of stack. Bytes that are not UTF-8 upset its
    // string conversion.
    const auto nested = juce::String::repeatedString ("<a>", 200000);
    const auto deepPreset = temp.folder.getChildFile ("deep.xml");
    deepPreset.replaceWithText ("<Parameters>" + nested);
    const auto deepState = temp.folder.getChildFile ("deep.state");
    const auto brokenState = temp.folder.getChildFile ("broken.state");
    const auto wrapState = [] (const juce::File& file, const char* text, size_t numBytes)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356); // "VC2!"
        out.writeInt (static_cast<int> (numBytes));
        out.write (text, numBytes);
        out.writeByte (0);
        file.replaceWithData (out.getData(), out.getDataSize());
    };
    const auto deepText = "<Parameters>" + nested;
    wrapState (deepState, deepText.toRawUTF8(), deepText.getNumBytesAsUTF8());
    const char brokenText[] = "<Parameters irPath=\"\xc0\x80\xe2\x82\"/>";
    wrapState (brokenState, brokenText, sizeof (brokenText) - 1);
    const auto in = stereoInput.getFullPathName();
    const auto out = output.getFullPathName();
    const auto sameFolder = temp.folder.getChildFile ("here");
    ASSERT_TRUE (temp.folder.createSymbolicLink (sameFolder, true));

    const Refusal cases[] = {
        { { in, "-o", out, "--ir", junk.getFullPathName() }, "as an impulse response" },
        { { in, "-o", out, "--ir", temp.folder.getChildFile ("none.wav").getFullPathName() },
          "as an impulse response" },
        { { in, "-o", out, "--preset", "Loud Room" }, "neither a factory preset" },
        { { in, "-o", out, "--preset", junk.getFullPathName() }, "not a preset file" },
        { { in, "-o", out, "--state", junk.getFullPathName() }, "not a saved Veltrane state" },
        { { in, "-o", out, "--preset", deepPreset.getFullPathName() }, "not a preset file" },
        { { in, "-o", out, "--state", deepState.getFullPathName() }, "not a saved Veltrane state" },
        { { in, "-o", out, "--state", brokenState.getFullPathName() }, "not a saved Veltrane state" },
        { { in, "-o", out, "--state", temp.folder.getChildFile ("none.state").getFullPathName() },
          "cannot read state" },
        { { in, "-o", out, "--save-state", temp.folder.getChildFile ("no/where.state").getFullPathName() },
          "cannot write state" },
        { { in, "-o", out, "--save-state", out }, "name the same file" },
        { { in, "-o", out, "--save-state", sameFolder.getChildFile ("out.wav").getFullPathName() },
          "name the same file" },
    };

    for (const auto& c : cases)
        expectRefused (c.arguments, c.message);
}

namespace
{
/** A WAV file of 8-bit mono at 8 kHz: a header whose data chunk claims
    `claimedBytes`, followed by `realBytes` of audio. */
juce::MemoryBlock wavClaiming (juce::uint32 claimedBytes, int realBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (36 + claimedBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);  // PCM
    out.writeShort (1);  // channels
    out.writeInt (8000); // rate
    out.writeInt (8000); // bytes per second
    out.writeShort (1);  // bytes per frame
    out.writeShort (8);  // bits
    out.write ("data", 4);
    out.writeInt (static_cast<int> (claimedBytes));
    for (int i = 0; i < realBytes; ++i)
        out.writeByte (static_cast<char> (static_cast<juce::uint8> (128 + 60 * std::sin (i * 0.3))));
    return out.getMemoryBlock();
}

bool isFifo (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}

/** Starts the renderer with its output going to `log`, with SIGINT and
    SIGTERM at their default actions whatever this process does with them. */
pid_t spawnRender (const juce::StringArray& arguments, const juce::File& log)
{
    std::vector<std::string> words { kRender.toStdString() };
    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                      0600);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults;
    sigemptyset (&defaults);
    sigaddset (&defaults, SIGINT);
    sigaddset (&defaults, SIGTERM);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    if (posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

/** The process's wait status, or nullopt when it was still running after
    `seconds` (it is then killed). */
std::optional<int> waitFor (pid_t pid, double seconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    int status = 0;
    while (waitpid (pid, &status, WNOHANG) != pid)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            return std::nullopt;
        }
        juce::Thread::sleep (2);
    }
    return status;
}

struct GuardedRenderFixture : RenderFixture
{
    TemporaryFolder logs;
    juce::File log = logs.folder.getChildFile ("render.log");

    /** Runs the renderer, killing it if it takes longer than `seconds`. */
    CommandResult renderWithin (const juce::StringArray& arguments, double seconds = 30.0) const
    {
        const auto pid = spawnRender (arguments, log);
        if (pid < 0)
            return { -1, "could not start the renderer" };
        const auto status = waitFor (pid, seconds);
        if (! status)
            return { -1, "still running after " + juce::String (seconds) + " s" };
        return { WIFEXITED (*status) ? WEXITSTATUS (*status) : 128 + WTERMSIG (*status), log.loadFileAsString() };
    }

    juce::String filesInTemp() const
    {
        juce::StringArray names;
        for (const auto& entry :
             juce::RangedDirectoryIterator (temp.folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names.joinIntoString (", ");
    }
};
} // namespace

TEST_F (GuardedRenderFixture, InputLengthIsBoundByWhatTheFileHolds)
{
    const auto input = temp.folder.getChildFile ("claims.wav");
    const auto bytes = wavClaiming (1u << 20, 4096 - 44);
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto result = renderWithin ({ input.getFullPathName(), "-o", output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (readAudio (output).buffer.getNumSamples(), (4096 - 44) + 800) << "what the file holds, then 0.1 s";
}

TEST_F (GuardedRenderFixture, AHeaderWithoutAudioIsAnError)
{
    struct Case
    {
        const char* name;
        juce::uint32 claimedBytes;
    };
    for (const auto& c : { Case { "empty.wav", 0 }, Case { "truncated.wav", 4000 } })
    {
        const auto input = temp.folder.getChildFile (c.name);
        const auto bytes = wavClaiming (c.claimedBytes, 0);
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto result = renderWithin ({ input.getFullPathName(), "-o", output.getFullPathName() });
        EXPECT_EQ (result.exitCode, 2) << c.name;
        EXPECT_TRUE (result.output.contains ("holds no audio")) << result.output;
        EXPECT_FALSE (output.exists()) << c.name;
    }
}

TEST_F (GuardedRenderFixture, InputsAndResponsesEndWhereTheirDataEnds)
{
    // An RF64 data size near the largest int64 once sent the chunk scanner
    // round the header forever; a FLAC stream header claiming 40 M samples
    // once had its claim rendered as silence.
    const auto rf64 = temp.folder.getChildFile ("big0.wav");
    const auto flac = temp.folder.getChildFile ("claims.flac");
    const auto rf64Bytes = CraftedAudio::rf64Claiming (0x7ffffffffffffff8ull, 64);
    const auto flacBytes = CraftedAudio::flacClaiming (makeSine (2, 1000, 48000.0), 48000.0, 40000000u);
    ASSERT_TRUE (rf64.replaceWithData (rf64Bytes.getData(), rf64Bytes.getSize()));
    ASSERT_TRUE (flac.replaceWithData (flacBytes.getData(), flacBytes.getSize()));
    ASSERT_LT (flac.getSize(), 8192);

    struct Case
    {
        juce::StringArray arguments;
        int frames;
    };
    const auto out = output.getFullPathName();
    const Case cases[] = {
        { { rf64.getFullPathName(), "-o", out }, 64 / 4 + 4800 },
        { { flac.getFullPathName(), "-o", out }, 1000 + 4800 },
        { { stereoInput.getFullPathName(), "-o", out, "--ir", rf64.getFullPathName(), "--set", "irMix=100" },
          4800 + 4800 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = renderWithin (c.arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (readAudio (output).buffer.getNumSamples(), c.frames);
        output.deleteFile();
    }
}

TEST_F (GuardedRenderFixture, AnInputDecodingToFarMoreThanItsSizeIsRefused)
{
    const auto input = temp.folder.getChildFile ("constant.flac");
    const auto bytes = CraftedAudio::flacOfConstantBlocks (24);
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_GT (24 * 65535, input.getSize() * 4096) << "the stream must decode past the bound";

    const auto result = renderWithin ({ input.getFullPathName(), "-o", output.getFullPathName() });
    EXPECT_EQ (result.exitCode, 2) << result.output;
    EXPECT_TRUE (result.output.contains ("sample frames per byte")) << result.output;
    EXPECT_FALSE (output.exists());
    EXPECT_EQ (filesInTemp(), "constant.flac, mono.wav, stereo.wav") << "no temporary file left behind";
}

TEST_F (GuardedRenderFixture, InputsThatAreNotRegularFilesAreRefusedWithoutBlocking)
{
    const auto pipe = temp.folder.getChildFile ("pipe.wav");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto in = stereoInput.getFullPathName();
    const auto out = output.getFullPathName();
    const auto fifo = pipe.getFullPathName();

    // Opening a FIFO for reading waits for a writer that never comes.
    const Refusal cases[] = {
        { { fifo, "-o", out }, "not a regular file" },
        { { in, "-o", out, "--ir", fifo }, "not a regular file" },
        { { in, "-o", out, "--state", fifo }, "not a regular file" },
        { { in, "-o", out, "--preset", fifo }, "not a regular file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = renderWithin (c.arguments, 10.0);
        EXPECT_EQ (result.exitCode, 2) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_FALSE (output.exists());
    }
}

TEST_F (GuardedRenderFixture, OutputsThatAreNotRegularFilesAreLeftAlone)
{
    const auto pipe = temp.folder.getChildFile ("pipe.wav");
    const auto folder = temp.folder.getChildFile ("folder.state");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.createDirectory());
    const auto in = stereoInput.getFullPathName();
    const auto before = filesInTemp();

    const Refusal cases[] = {
        { { in, "-o", pipe.getFullPathName() }, "not a regular file" },
        { { in, "-o", output.getFullPathName(), "--save-state", pipe.getFullPathName() }, "not a regular file" },
        { { in, "-o", output.getFullPathName(), "--save-state", folder.getFullPathName() }, "cannot write state" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = renderWithin (c.arguments);
        EXPECT_EQ (result.exitCode, 2) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_TRUE (isFifo (pipe)) << "the FIFO was replaced";
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (filesInTemp(), before) << "nothing written, nothing left behind";
    }
}

TEST_F (GuardedRenderFixture, AnInterruptedRenderRemovesItsTemporaryFile)
{
    const auto before = filesInTemp();

    for (const int signalNumber : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (strsignal (signalNumber));
        // An hour of tail: long enough to be caught while it writes.
        const auto pid = spawnRender ({ "-o", output.getFullPathName(), "--tail", "3600" }, log);
        ASSERT_GT (pid, 0);

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
        juce::File temporary;
        while (temporary == juce::File() && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            for (const auto& entry : juce::RangedDirectoryIterator (temp.folder, false, "*_temp*"))
                if (entry.getFileSize() > 0)
                    temporary = entry.getFile();
            juce::Thread::sleep (1);
        }

        kill (pid, signalNumber);
        const auto status = waitFor (pid, 30.0);
        ASSERT_NE (temporary, juce::File()) << "the render never started writing: " << log.loadFileAsString();
        ASSERT_TRUE (status.has_value());
        EXPECT_TRUE (WIFSIGNALED (*status) && WTERMSIG (*status) == signalNumber) << "status " << *status;
        EXPECT_FALSE (temporary.exists()) << temporary.getFileName() << " was left behind";
        EXPECT_EQ (filesInTemp(), before);
        for (const auto& entry : juce::RangedDirectoryIterator (temp.folder, false, "*_temp*"))
            entry.getFile().deleteFile(); // keep the second round clean whatever happened
    }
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

/** veltrane-render caught while it writes: an hour of tail keeps it busy, and
    its temporary output exists only once its instance is set up. Ended with
    SIGTERM when done with. */
struct RunningRender
{
    pid_t pid = -1;
    bool writing = false;

    RunningRender (const juce::File& folder, juce::StringArray arguments, const juce::File& log)
    {
        arguments.addArray ({ "--tail", "3600" });
        pid = spawnRender (arguments, log);
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
        while (pid > 0 && ! writing && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*_temp*"))
                writing |= entry.getFileSize() > 0;
            juce::Thread::sleep (1);
        }
    }

    ~RunningRender()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitFor (pid, 30.0);
        }
    }
};
} // namespace

TEST_F (GuardedRenderFixture, BindsAPortOnlyWithListenAndMapsTheGroupFileOnlyForAGroup)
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
        const RunningRender render (temp.folder, arguments, log);
        ASSERT_TRUE (render.writing) << "the render never started writing: " << log.loadFileAsString();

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

TEST_F (RenderFixture, ListenRefusesAPortOutOfRangeOrTaken)
{
    const auto in = stereoInput.getFullPathName();
    const auto out = output.getFullPathName();
    // Held as another program holds a port: without address reuse.
    const int holder = ::socket (AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE (holder, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::bind (holder, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::getsockname (holder, reinterpret_cast<sockaddr*> (&address), &length), 0);
    const auto taken = juce::String (ntohs (address.sin_port));

    const Refusal cases[] = {
        { { in, "-o", out, "--listen", "0" }, "--listen takes a port" },
        { { in, "-o", out, "--listen", "65536" }, "--listen takes a port" },
        { { in, "--listen", "-1", "-o", out }, "--listen takes a port" },
        { { in, "-o", out, "--listen", taken }, "cannot listen on 127.0.0.1:" + taken },
    };

    for (const auto& c : cases)
        expectRefused (c.arguments, c.message);
    ::close (holder);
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
