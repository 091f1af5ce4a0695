// Loads the built plug-in binaries the way a host does and checks what the
// host sees: name, parameters, layouts and audio.

#include "common/X11Errors.h"
#include "host/Lv2StateText.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <lv2/ui/ui.h>
#include <map>

namespace juce
{
// The framework's message-queue step (Linux), for running the host's loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
const char* const kParameterNames[] = {
    "Input Gain", "Output Gain", "Mix",   "Depth",    "Reflections", "Size",         "Air",          "Tone",
    "Early",      "Late",        "Glue",  "Dampen",   "Absorp",      "Scene",        "IR Mix",       "Pan",
    "Width",      "Tilt",        "Group", "Depth On", "Space On",    "Character On", "Oversampling",
};

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& formatName)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    juce::AudioPluginFormat* format = nullptr;
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (formats.getFormat (i)->getName() == formatName)
            format = formats.getFormat (i);
    if (format == nullptr)
        return nullptr;

    juce::OwnedArray<juce::PluginDescription> descriptions;
    if (formatName == "VST3")
    {
        format->findAllTypesForFile (descriptions, juce::File (VELTRANE_VST3_BUNDLE).getFullPathName());
    }
    else
    {
        // LV2 plug-ins are named by URI; the bundle folder must be read first.
        format->searchPathsForPlugins (juce::FileSearchPath (juce::File (VELTRANE_LV2_FOLDER).getFullPathName()), true,
                                       false);
        format->findAllTypesForFile (descriptions, VELTRANE_LV2_URI);
    }

    if (descriptions.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = formats.createPluginInstance (*descriptions[0], 48000.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

struct BuiltPlugin : ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P (BuiltPlugin, LoadsWithItsNameAndParameters)
{
    auto plugin = loadPlugin (GetParam());
    ASSERT_NE (plugin, nullptr) << "could not load the " << GetParam() << " build";

    EXPECT_EQ (plugin->getName(), "Veltrane");

    // Both wrappers add a host bypass parameter of their own.
    const auto& parameters = plugin->getParameters();
    const int expected = static_cast<int> (std::size (kParameterNames));
    ASSERT_EQ (parameters.size(), expected + 1);

    juce::StringArray names;
    for (auto* parameter : parameters)
        names.add (parameter->getName (100));
    EXPECT_TRUE (names.contains ("Bypass"));
    names.removeString ("Bypass");

    juce::StringArray wanted (kParameterNames, expected);
    if (juce::String (GetParam()) == "LV2")
    {
        // LV2 names parameters by URI and JUCE's LV2 host lists them sorted.
        names.sort (false);
        wanted.sort (false);
    }
    EXPECT_EQ (names.joinIntoString (", "), wanted.joinIntoString (", "));
}

TEST_P (BuiltPlugin, AcceptsTheSameLayoutsAsThePlugin)
{
    auto plugin = loadPlugin (GetParam());
    ASSERT_NE (plugin, nullptr);

    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    // An LV2 bundle declares fixed ports, the default stereo pair; VST3
    // negotiates and offers the mono layouts as well.
    const bool negotiates = juce::String (GetParam()) == "VST3";
    EXPECT_EQ (plugin->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())), negotiates);
    EXPECT_EQ (plugin->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())), negotiates);
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::create5point1(), Set::create5point1())));
}

TEST_P (BuiltPlugin, ProcessesABlock)
{
    auto plugin = loadPlugin (GetParam());
    ASSERT_NE (plugin, nullptr);

    plugin->setRateAndBufferSizeDetails (48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (5);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (channel, i, random.nextFloat() - 0.5f);
    const auto input = buffer;

    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        buffer.makeCopyOf (input);
        plugin->processBlock (buffer, midi);
    }

    // Default settings are neutral, so the block comes back unchanged.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (buffer.getSample (channel, i), input.getSample (channel, i), 1.0e-5f);

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, BuiltPlugin, ::testing::Values ("VST3", "LV2"));

namespace
{
constexpr int kEchoDelay = 100;

/** A 16-bit stereo WAV response of a spike and, kEchoDelay samples later,
    an echo of half its size (written by hand: this host links no readers
    or writers of its own). */
void writeEchoResponse (const juce::File& file)
{
    constexpr int kFrames = 400;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + kFrames * 4);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort (2);
    out.writeInt (48000);
    out.writeInt (48000 * 4);
    out.writeShort (4);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (kFrames * 4);
    for (int frame = 0; frame < kFrames; ++frame)
    {
        const short value = frame == 0 ? 26000 : frame == kEchoDelay ? 13000 : 0;
        out.writeShort (value);
        out.writeShort (value);
    }
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

/** One block with an impulse on both channels at its start. */
juce::AudioBuffer<float> impulseBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    block.setSample (0, 0, 1.0f);
    block.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    plugin.processBlock (block, midi);
    return block;
}
} // namespace

// JUCE's LV2 wrapper prepares an instance before a project's state reaches
// it: the response the state names must still be heard from the first block.
TEST (RestoredLv2State, ItsImpulseResponseIsInUseFromTheFirstBlock)
{
    auto plugin = loadPlugin ("LV2");
    ASSERT_NE (plugin, nullptr);
    plugin->setRateAndBufferSizeDetails (48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);

    // IR Mix fully up and settled before the restore, which keeps it there.
    for (auto* parameter : plugin->getParameters())
        if (parameter->getName (100) == "IR Mix")
            parameter->setValueNotifyingHost (1.0f);
    for (int block = 0; block < 100; ++block)
        impulseBlock (*plugin);

    const auto response =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("veltrane-echo", ".wav");
    writeEchoResponse (response);
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto state = Lv2StateText::namingResponse (saved.toString(), response);
    ASSERT_TRUE (state.isNotEmpty());
    plugin->setStateInformation (state.toRawUTF8(), static_cast<int> (state.getNumBytesAsUTF8()));

    // The blend ramps in linearly over 50 ms (2400 samples) from the first
    // block on; the echo it blends in is full once the ramp is done.
    const auto first = impulseBlock (*plugin);
    for (int block = 0; block < 10; ++block)
        impulseBlock (*plugin);
    const auto echo = impulseBlock (*plugin).getSample (0, kEchoDelay);
    response.deleteFile();

    ASSERT_GT (std::abs (echo), 0.05f) << "the response never came in";
    const float ramp = static_cast<float> (kEchoDelay + 1) / 2400.0f;
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (first.getSample (channel, kEchoDelay), echo * ramp, std::abs (echo * ramp) * 0.2f) << channel;
}

namespace
{
/** The voluntary context switches of each of this process's threads so far
    (how often each went to sleep), by thread id; with the threads' names. */
std::map<juce::String, long long> sleepsPerThread (juce::StringArray* names = nullptr)
{
    std::map<juce::String, long long> found;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        const auto task = entry.getFile();
        if (names != nullptr)
            names->add (task.getChildFile ("comm").loadFileAsString().trim());
        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                found[task.getFileName()] = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return found;
}

int countEntries (const char* folder)
{
    return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}

const juce::String kOwnLoop { "VeltraneMsgLoop" };

/** Over half a second: the framework's loop is not running (a third thread
    under the process's name, beside this one and the LV2 host's worker) and
    ours, which must run, wakes fewer than `maxWakes` times. */
void expectOurLoopAsleep (int maxWakes = 25)
{
    const auto processName = juce::File ("/proc/self/comm").loadFileAsString().trim();
    juce::StringArray names;
    const auto before = sleepsPerThread (&names);
    juce::Thread::sleep (500);
    const auto after = sleepsPerThread();

    int unnamed = 0;
    for (const auto& name : names)
        unnamed += name == processName ? 1 : 0;
    EXPECT_LE (unnamed, 2) << "the framework's loop runs: " << names.joinIntoString (", ");

    ASSERT_TRUE (names.contains (kOwnLoop)) << names.joinIntoString (", ");
    for (const auto& [task, count] : after)
        if (juce::File ("/proc/self/task/" + task + "/comm").loadFileAsString().trim() == kOwnLoop)
            EXPECT_LT (count - before.at (task), maxWakes) << "our loop woke " << count - before.at (task) << " times";
}

/** The test host's own message loop, for a while. */
void runHostLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (1);
    }
}
} // namespace

// An idle LV2 instance's message loop sleeps until there is work: the
// framework's own loop (a thread left with the process's name) wakes every
// millisecond whatever the instance does. (The VST3 build keeps the
// framework's loop: see PluginMessageLoop.)
// Nor does any instance keep a timer of its own running while nothing
// changes: sixteen idle instances wake it no more than one does (the
// parameter state's flush, twice a second each, alone would wake it 16 times
// in the half second).
TEST (LoadedLv2Plugin, IdleInstancesLeaveTheMessageLoopAsleep)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < 16; ++i)
    {
        plugins.push_back (loadPlugin ("LV2"));
        ASSERT_NE (plugins.back(), nullptr);
        plugins.back()->setRateAndBufferSizeDetails (48000.0, 512);
        plugins.back()->prepareToPlay (48000.0, 512);
    }
    juce::Thread::sleep (1000); // past the start-up work and the timers' first rounds
    expectOurLoopAsleep (4);
    plugins.clear();
}

// Instances come and go many times: every thread and descriptor they used
// goes with them, and our loop with the last.
TEST (LoadedLv2Plugin, AThousandInstancesComeAndGoLeavingNoThreadOrDescriptor)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::OwnedArray<juce::PluginDescription> descriptions;
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (auto* format = formats.getFormat (i); format->getName() == "LV2")
        {
            format->searchPathsForPlugins (juce::FileSearchPath (juce::File (VELTRANE_LV2_FOLDER).getFullPathName()),
                                           true, false);
            format->findAllTypesForFile (descriptions, VELTRANE_LV2_URI);
        }
    ASSERT_FALSE (descriptions.isEmpty());
    const auto description = *descriptions[0];
    {
        juce::String error; // one-time set-up (display, queues) stays
        ASSERT_NE (formats.createPluginInstance (description, 48000.0, 512, error), nullptr) << error;
    }
    juce::Thread::sleep (50);
    const int threads = countEntries ("/proc/self/task"), descriptors = countEntries ("/proc/self/fd");

    for (int cycle = 0; cycle < 1000; ++cycle)
    {
        juce::String error;
        const auto plugin = formats.createPluginInstance (description, 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << cycle << ": " << error;
    }
    juce::Thread::sleep (50);
    EXPECT_EQ (countEntries ("/proc/self/task"), threads);
    EXPECT_EQ (countEntries ("/proc/self/fd"), descriptors);
    juce::StringArray names;
    sleepsPerThread (&names);
    EXPECT_FALSE (names.contains (kOwnLoop)) << "our loop ends with the last instance";
}

// A host can take the loop and give it back without anything of ours
// running: an editor that fails to open (here, asked for without the
// features it needs) takes the loop for the host, and the framework
// restarts its own thread as it fails. The loop is ours again within our
// loop's once-a-second look, asleep.
TEST (LoadedLv2Plugin, AnEditorThatFailsToOpenLeavesTheLoopOurs)
{
    auto plugin = loadPlugin ("LV2");
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    juce::Thread::sleep (300);

    const auto binaries = juce::File (VELTRANE_LV2_FOLDER).findChildFiles (juce::File::findFiles, true, "*.so");
    ASSERT_EQ (binaries.size(), 1);
    // Already loaded by the host: this finds it, it loads nothing.
    void* binary = ::dlopen (binaries[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (binary, nullptr);
    using DescriptorFunction = const LV2UI_Descriptor* (*) (uint32_t);
    const auto descriptorOf = reinterpret_cast<DescriptorFunction> (::dlsym (binary, "lv2ui_descriptor"));
    ASSERT_NE (descriptorOf, nullptr);
    const auto* ui = descriptorOf (0);
    ASSERT_NE (ui, nullptr);
    LV2UI_Widget widget = nullptr;
    const LV2_Feature* const noFeatures[] = { nullptr };
    EXPECT_EQ (ui->instantiate (ui, VELTRANE_LV2_URI, binaries[0].getParentDirectory().getFullPathName().toRawUTF8(),
                                nullptr, nullptr, &widget, noFeatures),
               nullptr);
    ::dlclose (binary);

    juce::Thread::sleep (1200);
    expectOurLoopAsleep();
}

// The host shows the editor: its thread runs the messages meanwhile, and
// once the editor is gone the loop is ours again, asleep.
TEST (LoadedLv2Plugin, TheLoopGoesToTheHostForTheEditorAndComesBack)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display: run under xvfb-run";
    X11Errors::ignore();

    auto plugin = loadPlugin ("LV2");
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        runHostLoop (300); // the host's loop runs the editor for a while
    }
    runHostLoop (300);
    expectOurLoopAsleep();
}
