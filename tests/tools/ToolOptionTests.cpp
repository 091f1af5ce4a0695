// Every option spelling a tool's help lists is run once here and shown to do
// what the help says. The spellings are read from the help itself: one the
// help lists without a row below, or a row for one it no longer lists, fails.

#include "group/GroupTestSupport.h"
#include "presets/FactoryPresets.h"
#include "remote/OscTestClient.h"

#include <arpa/inet.h>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <sys/socket.h>

using namespace TestHelpers;

namespace
{
// Maps each tool name to its built executable. Every key is a tool whose help
// EverySpellingAHelpListsHasARowAndNoRowIsUnlisted reads, veltrane-screenshot included, so any
// option that help lists would also need a row.
const std::map<juce::String, juce::String> kToolPaths {
    { "veltrane-render", VELTRANE_RENDER_PATH },   { "veltrane-ctl", VELTRANE_CTL_PATH },
    { "veltrane-presets", VELTRANE_PRESETS_PATH }, { "veltrane-screenshot", VELTRANE_SCREENSHOT_PATH },
    { "veltrane-stage", VELTRANE_STAGE_PATH },
};

CommandResult run (const juce::String& tool, juce::StringArray arguments)
{
    // at() throws for a tool name not in kToolPaths instead of running an empty path.
    arguments.insert (0, kToolPaths.at (tool));
    return runCommand (arguments);
}

/** The option spellings a help text lists: words that start with one or two
    dashes and a letter ("-o", "--save-state"), not "plug-in" or "-3". */
std::set<juce::String> spellingsIn (const juce::String& help)
{
    // Group 1 is the spelling. The match must follow the start of the text, whitespace, '[', '(',
    // ',' or '|', so "[--port P]" gives "--port" and "-o|--output" gives both. Only lowercase
    // letters can follow the dashes, so "-3" and capitalised spellings are never collected.
    static const std::regex option (R"((?:^|[\s\[(,|])(--?[a-z][a-z0-9-]*))");
    const auto text = help.toStdString();
    std::set<juce::String> spellings;
    for (std::sregex_iterator it (text.begin(), text.end(), option), end; it != end; ++it)
        spellings.insert (juce::String ((*it)[1].str()));
    return spellings;
}

/** A loopback UDP port held the way another program holds one. */
struct HeldPort
{
    // The socket is created when the object is constructed; if creation or bind fails, port stays
    // -1, which SetUp rejects.
    int socket = ::socket (AF_INET, SOCK_DGRAM, 0);
    int port = -1;

    HeldPort()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        // The address has port 0, so the kernel picks a free loopback port and getsockname reads
        // back which one. The socket stays bound until destruction, so a tool asked to listen on
        // this port fails.
        if (::bind (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 &&
            ::getsockname (socket, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            port = ntohs (address.sin_port);
    }
    ~HeldPort() { ::close (socket); }
};

// Reads the depth or room value from a saved plug-in state; -1.0 means the file is missing, does
// not parse, or has no top-level child whose id matches.
double savedValue (const juce::File& stateFile, const char* id)
{
    juce::MemoryBlock block;
    stateFile.loadFileAsData (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    const auto* param = xml != nullptr ? xml->getChildByAttribute ("id", id) : nullptr;
    return param != nullptr ? param->getDoubleAttribute ("value") : -1.0;
}

/** One run of a tool with one documented spelling, and what it must do. */
struct Row
{
    juce::String tool;
    juce::String spelling;
    juce::StringArray arguments;
    // The exit status the tool must return; runRowsOf checks it before calling check.
    int exitCode;
    // Called even when the exit status differs, because the status is compared with EXPECT_EQ, not
    // ASSERT_EQ.
    std::function<void (const CommandResult&)> check;
};

struct ToolOptionFixture : GroupFixture
{
    // temp is declared before input, so temp.folder already exists when input calls file(); moving
    // it below input would make input name a file in an unset folder.
    TemporaryFolder temp;
    juce::File input = file ("in.wav");
    juce::AudioBuffer<float> inputAudio = makeNoise (2, 480);
    // Bound on construction and held for the whole test, so its port is taken while the rows run.
    HeldPort held;

    // A running instance in group 2, its receiver on a port of its own.
    std::unique_ptr<VeltraneProcessor> instance;
    int port = -1;

    void SetUp() override
    {
        GroupFixture::SetUp();
        writeWav (input, inputAudio, 48000.0);
        ASSERT_GT (held.port, 0);

        ProcessorEnvironment environment;
        environment.presetFolder = file ("presets");
        // With receiver port 0, the port actually used is learned afterwards from waitUntilBound
        // and kept in `port`.
        environment.receiverPort = 0;
        instance = std::make_unique<VeltraneProcessor> (environment);
        // The veltrane-ctl rows rely on this order: group 2 is set, the instance is prepared at 48
        // kHz with 64-frame blocks and processes one block, and only then is the receiver's port
        // read. "groups --json" expects this instance as its only slot, in group 2.
        setPlain (*instance, "group", 2.0f);
        prepare (*instance, 48000.0, 64);
        runBlock();
        port = OscTest::waitUntilBound (instance->getOscReceiver());
    }

    juce::File file (const char* name) const { return temp.folder.getChildFile (name); }
    juce::String path (const char* name) const { return file (name).getFullPathName(); }
    // Reads the instance's current plain value, not a normalised one: depth 0.4 sent over OSC
    // reads here as 40.
    float plain (const char* id) const { return ParameterValues::getPlainValue (instance->parameters, id); }

    void runBlock()
    {
        auto block = makeNoise (2, 64);
        juce::MidiBuffer midi;
        instance->processBlock (block, midi);
    }

    /** A saved state of an instance with depth 33 whose receiver port is `statePort`. */
    juce::File stateFile (const char* name, int statePort) const
    {
        // The isolated environment keeps this source processor's files in "scratch", apart from
        // the running instance's preset folder.
        VeltraneProcessor source { ProcessorEnvironment::isolated (file ("scratch")) };
        setPlain (source, "depth", 33.0f);
        juce::MemoryBlock block;
        source.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        // Only the receiver port is rewritten; depth stays 33. The code assumes the state has an
        // OSCConfig child.
        xml->getChildByName ("OSCConfig")->setAttribute ("port", statePort);
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        file (name).replaceWithData (block.getData(), block.getSize());
        return file (name);
    }

    /** Checks the render of `in.wav` written to `name`: its length, and that
        it is the input scaled by `gain` (default settings change nothing). */
    void expectRenderOfInput (const char* name, int tailFrames, float gain = 1.0f) const
    {
        const auto rendered = readAudio (file (name));
        ASSERT_EQ (rendered.buffer.getNumChannels(), 2) << name;
        // 480 is the length of in.wav; tailFrames counts the extra frames after it.
        ASSERT_EQ (rendered.buffer.getNumSamples(), 480 + tailFrames) << name;
        // Every render must be a 32-bit floating-point file.
        EXPECT_TRUE (rendered.usesFloatingPoint && rendered.bitsPerSample == 32);
        // Only the first 480 frames are compared with the input times gain, within 1e-5; the tail
        // is checked for length only.
        juce::AudioBuffer<float> head (2, 480), expected (inputAudio);
        for (int channel = 0; channel < 2; ++channel)
            head.copyFrom (channel, 0, rendered.buffer, channel, 0, 480);
        expected.applyGain (gain);
        EXPECT_LT (maxAbsDifference (head, expected), 1.0e-5f) << name;
    }

    // Builds every row and writes echo.wav and mine.xml each time it is called, so each test that
    // calls it gets the files in its own temporary folder.
    std::vector<Row> rows()
    {
        const auto in = input.getFullPathName();
        // usage builds a check that the output starts with the given text; says builds one that
        // the output contains it anywhere.
        const auto usage = [] (const char* start)
        { return [start] (const CommandResult& r) { EXPECT_TRUE (r.output.startsWith (start)) << r.output; }; };
        const auto says = [] (const juce::String& text)
        { return [text] (const CommandResult& r) { EXPECT_TRUE (r.output.contains (text)) << r.output; }; };

        // An impulse response with an echo: at IR Mix 100 the render is no copy of the input.
        juce::AudioBuffer<float> response (2, 400);
        // Taps at frames 0 (0.8) and 200 (0.6) on both channels, so the --ir row's output, at
        // irMix 100, differs from the input by more than 0.05.
        response.clear();
        for (int channel = 0; channel < 2; ++channel)
        {
            response.setSample (channel, 0, 0.8f);
            response.setSample (channel, 200, 0.6f);
        }
        writeWav (file ("echo.wav"), response, 48000.0);
        // A user preset file with only depth 42, read by the second --preset row.
        file ("mine.xml")
            .replaceWithText (R"(<Parameters presetName="Mine"><PARAM id="depth" value="42.0"/></Parameters>)");
        // The held port as text, used both as the --listen argument and in the expected error
        // message.
        const auto heldPort = juce::String (held.port);

        // Rows run in this order, which matters for "--mute on" before "--mute off". Render
        // lengths at 48 kHz: without --tail, 4800 frames are added after the 480 input frames;
        // "--tail 0.25" gives 0.25 * 48000 = 12000; "--tail 0" gives none. The --set row expects a
        // gain of 0.501187, which is 10^(-6/20), so inputGain=-6 is taken as decibels.
        return {
            // veltrane-render
            { "veltrane-render",
              "-o",
              { in, "-o", path ("o.wav") },
              0,
              [this] (auto&) { expectRenderOfInput ("o.wav", 4800); } },
            { "veltrane-render",
              "--output",
              { in, "--output", path ("output.wav") },
              0,
              [this] (auto&) { expectRenderOfInput ("output.wav", 4800); } },
            { "veltrane-render",
              "--set",
              { in, "-o", path ("set.wav"), "--set", "inputGain=-6", "--tail", "0" },
              0,
              [this] (auto&) { expectRenderOfInput ("set.wav", 0, 0.501187f); } },
            { "veltrane-render",
              "--block",
              { in, "-o", path ("block.wav"), "--block", "1", "--tail", "0" },
              0,
              [this] (auto&) { expectRenderOfInput ("block.wav", 0); } },
            { "veltrane-render",
              "--tail",
              { in, "-o", path ("tail.wav"), "--tail", "0.25" },
              0,
              [this] (auto&) { expectRenderOfInput ("tail.wav", 12000); } },
            { "veltrane-render",
              "--rate",
              { "-o", path ("rate.wav"), "--rate", "8000", "--tail", "0" },
              0,
              [this] (auto&)
              {
                  // Without an input file, the tool renders a demo signal at the --rate given;
                  // between 4 and 6 seconds of it at 8000 Hz is accepted.
                  const auto demo = readAudio (file ("rate.wav"));
                  EXPECT_EQ (demo.sampleRate, 8000.0);
                  EXPECT_GT (demo.buffer.getNumSamples(), 4 * 8000);
                  EXPECT_LT (demo.buffer.getNumSamples(), 6 * 8000);
              } },
            { "veltrane-render",
              "--rate",
              { in, "-o", path ("input-rate.wav"), "--rate", "8000", "--tail", "0" },
              0,
              [this] (auto& r)
              {
                  // With an input file, --rate only warns and the render keeps the input's 48000
                  // Hz.
                  EXPECT_TRUE (r.output.contains ("--rate applies to the demo signal only")) << r.output;
                  EXPECT_EQ (readAudio (file ("input-rate.wav")).sampleRate, 48000.0);
              } },
            { "veltrane-render",
              "--ir",
              { in, "-o", path ("ir.wav"), "--ir", path ("echo.wav"), "--set", "irMix=100", "--tail", "0" },
              0,
              [this] (auto&)
              {
                  // With --tail 0, the output has exactly the input's 480 frames, and irMix=100
                  // makes it differ from a copy of the input.
                  const auto rendered = readAudio (file ("ir.wav")).buffer;
                  ASSERT_EQ (rendered.getNumSamples(), 480);
                  EXPECT_GT (maxAbsDifference (rendered, inputAudio), 0.05f);
              } },
            { "veltrane-render",
              "--preset",
              { in, "-o", path ("p.wav"), "--preset", "Cinematic Far Field", "--save-state", path ("p.state") },
              0,
              [this] (auto&) { EXPECT_DOUBLE_EQ (savedValue (file ("p.state"), "depth"), 75.0); } },
            { "veltrane-render",
              "--preset",
              { in, "-o", path ("pf.wav"), "--preset", path ("mine.xml"), "--save-state", path ("pf.state") },
              0,
              [this] (auto&) { EXPECT_DOUBLE_EQ (savedValue (file ("pf.state"), "depth"), 42.0); } },
            { "veltrane-render",
              "--state",
              { in, "-o", path ("s.wav"), "--state", stateFile ("33.state", held.port).getFullPathName(),
                "--save-state", path ("s.state") },
              0,
              [this] (auto&) { EXPECT_DOUBLE_EQ (savedValue (file ("s.state"), "depth"), 33.0); } },
            { "veltrane-render",
              "--save-state",
              { in, "-o", path ("ss.wav"), "--set", "room=12", "--save-state", path ("ss.state") },
              0,
              [this] (auto&) { EXPECT_DOUBLE_EQ (savedValue (file ("ss.state"), "room"), 12.0); } },
            // The port is taken, so listening on it fails: proof that it was asked for.
            { "veltrane-render",
              "--listen",
              { in, "-o", path ("l.wav"), "--listen", heldPort },
              2,
              says ("cannot listen on 127.0.0.1:" + heldPort) },
            // Without a port, a --state file's port replaces the default one.
            { "veltrane-render",
              "--listen",
              { in, "--state", stateFile ("held.state", held.port).getFullPathName(), "--listen", "-o",
                path ("ls.wav") },
              2,
              says ("cannot listen on 127.0.0.1:" + heldPort) },
            { "veltrane-render",
              "--list-presets",
              { "--list-presets" },
              0,
              [] (auto& r)
              {
                  // Eight presets, one per line; "Cinematic Far Field\n" checks that a name ends
                  // its own line.
                  EXPECT_EQ (juce::StringArray::fromLines (r.output.trim()).size(), 8) << r.output;
                  EXPECT_TRUE (r.output.contains ("Cinematic Far Field\n")) << r.output;
              } },
            { "veltrane-render", "-h", { in, "-h" }, 0, usage ("Usage: veltrane-render [INPUT] -o OUTPUT.wav") },
            { "veltrane-render", "--help", { "--help" }, 0, usage ("Usage: veltrane-render [INPUT] -o OUTPUT.wav") },

            // veltrane-ctl
            { "veltrane-ctl",
              "--port",
              { "ping", "--port", juce::String (port) },
              0,
              says ("pong from 127.0.0.1:" + juce::String (port) + " in ") },
            { "veltrane-ctl",
              "--timeout",
              { "ping", "--port", juce::String (OscTest::freeLoopbackPort()), "--timeout", "150" },
              1,
              says ("within 150 ms") },
            { "veltrane-ctl",
              "--port",
              { "param", "depth", "0.4", "--port", juce::String (port) },
              0,
              [this] (auto&)
              {
                  OscTest::Client (port).flush();
                  EXPECT_NEAR (plain ("depth"), 40.0f, 1.0e-4f);
              } },
            { "veltrane-ctl",
              "--json",
              { "groups", "--json" },
              0,
              [] (auto& r)
              {
                  // Exactly one slot is expected, the fixture's instance, reporting group 2.
                  const auto json = juce::JSON::parse (r.output);
                  ASSERT_EQ (json["slots"].size(), 1) << r.output;
                  EXPECT_EQ (static_cast<int> (json["slots"][0]["group"]), 2);
              } },
            { "veltrane-ctl",
              "--set",
              { "surface", "2", "--set", "depth=35" },
              0,
              [this] (auto&)
              {
                  // A block is processed before depth is read, and the value is read from the
                  // instance, not from the surface.
                  runBlock();
                  EXPECT_FLOAT_EQ (plain ("depth"), 35.0f);
              } },
            // On, then off again.
            { "veltrane-ctl",
              "--mute",
              { "surface", "2", "--mute", "on" },
              0,
              [this] (auto&) { EXPECT_EQ (DepthGroup::load (surface().settings[1].mute), 1u); } },
            { "veltrane-ctl",
              "--mute",
              { "surface", "2", "--mute", "off" },
              0,
              [this] (auto&) { EXPECT_EQ (DepthGroup::load (surface().settings[1].mute), 0u); } },
            { "veltrane-ctl",
              "--trim",
              { "surface", "2", "--trim", "-7.5" },
              0,
              [this] (auto&) { EXPECT_EQ (DepthGroup::load (surface().settings[1].trimDb), -7.5f); } },
            { "veltrane-ctl",
              "--interaction",
              { "surface", "2", "--interaction", "33" },
              0,
              [this] (auto&) { EXPECT_EQ (DepthGroup::load (surface().settings[1].interactionAmount), 33.0f); } },
            { "veltrane-ctl",
              "--position",
              { "surface", "2", "--position", "0.25,-0.5,1" },
              0,
              [this] (auto&)
              {
                  // Group 2's settings sit at index 1, and "0.25,-0.5,1" is read as x, y, z in
                  // that order.
                  const auto& settings = surface().settings[1];
                  EXPECT_EQ (DepthGroup::load (settings.positionX), 0.25f);
                  EXPECT_EQ (DepthGroup::load (settings.positionY), -0.5f);
                  EXPECT_EQ (DepthGroup::load (settings.positionZ), 1.0f);
              } },
            { "veltrane-ctl", "-h", { "-h" }, 0, usage ("Usage: veltrane-ctl ping [--port P]") },
            { "veltrane-ctl", "--help", { "param", "--help" }, 0, usage ("Usage: veltrane-ctl ping [--port P]") },

            // veltrane-presets, the two folders in either order
            { "veltrane-presets",
              "--lv2",
              { "--lv2", path ("a.lv2"), "--vst3", path ("a-vst3") },
              0,
              [this] (auto&)
              {
                  // Every factory preset's name must appear as an rdfs:label in the LV2 manifest.
                  const auto manifest = file ("a.lv2").getChildFile ("manifest.ttl").loadFileAsString();
                  for (const auto& preset : FactoryPresets::kPresets)
                      EXPECT_TRUE (manifest.contains ("rdfs:label \"" + juce::String (preset.name) + "\""))
                          << preset.name;
              } },
            { "veltrane-presets",
              "--vst3",
              { "--vst3", path ("b-vst3"), "--lv2", path ("b.lv2") },
              0,
              [this] (auto&)
              {
                  // The same eight presets as --list-presets, one .vstpreset file each, named
                  // after the preset.
                  EXPECT_EQ (file ("b-vst3").getNumberOfChildFiles (juce::File::findFiles, "*.vstpreset"), 8);
                  EXPECT_TRUE (file ("b-vst3").getChildFile ("Cinematic Far Field.vstpreset").existsAsFile());
                  EXPECT_TRUE (file ("b.lv2").getChildFile ("manifest.ttl").existsAsFile());
              } },

            // veltrane-stage opens a window; its help is all that runs here.
            { "veltrane-stage", "-h", { "-h" }, 0, usage ("Usage: veltrane-stage") },
            { "veltrane-stage", "--help", { "--help" }, 0, usage ("Usage: veltrane-stage") },
        };
    }

    // Runs, in order, every row of one tool, from a fresh rows() call.
    void runRowsOf (const juce::String& tool)
    {
        int count = 0;
        for (const auto& row : rows())
        {
            if (row.tool != tool)
                continue;
            // Labels any failure with the tool and its arguments.
            SCOPED_TRACE ((tool + " " + row.arguments.joinIntoString (" ")).toStdString());
            const auto result = run (tool, row.arguments);
            EXPECT_EQ (result.exitCode, row.exitCode) << result.output;
            row.check (result);
            ++count;
        }
        // Fails when no row names `tool`, so a misspelt tool name cannot pass with nothing run.
        EXPECT_GT (count, 0);
    }
};
} // namespace

TEST_F (ToolOptionFixture, EverySpellingAHelpListsHasARowAndNoRowIsUnlisted)
{
    struct Help
    {
        juce::String tool;
        juce::StringArray arguments;
    };
    // Every tool's help, and the commands of veltrane-ctl that have their own.
    std::vector<Help> helps { { "veltrane-ctl", { "groups", "--help" } }, { "veltrane-ctl", { "surface", "--help" } } };
    // Each tool's top-level --help is read, including veltrane-screenshot, which has no rows, so
    // its help must list no option spellings.
    for (const auto& tool : kToolPaths)
        helps.push_back ({ tool.first, { "--help" } });

    // Spellings per tool, merged across all of that tool's help texts, so an option shown only
    // under "surface --help" still counts for veltrane-ctl.
    std::map<juce::String, std::set<juce::String>> listed;
    for (const auto& help : helps)
    {
        const auto result = run (help.tool, help.arguments);
        ASSERT_EQ (result.exitCode, 0) << help.tool;
        // Each help must succeed and start with "Usage: " and the tool's name, so a wrong path or
        // crash fails here before any spellings are read.
        ASSERT_TRUE (result.output.startsWith ("Usage: " + help.tool)) << result.output;
        const auto spellings = spellingsIn (result.output);
        listed[help.tool].insert (spellings.begin(), spellings.end());
    }

    // Several rows may share one spelling (two --rate, --preset, --listen, --port and --mute
    // rows); the set keeps each spelling once.
    std::map<juce::String, std::set<juce::String>> tested;
    for (const auto& row : rows())
        tested[row.tool].insert (row.spelling);

    // Every listed spelling needs at least one row.
    for (const auto& [tool, spellings] : listed)
        for (const auto& spelling : spellings)
            EXPECT_EQ (tested[tool].count (spelling), 1u) << tool << " " << spelling << " has no row";
    // Every spelling a row names must still appear in that tool's help.
    for (const auto& [tool, spellings] : tested)
        for (const auto& spelling : spellings)
            EXPECT_EQ (listed[tool].count (spelling), 1u) << tool << " " << spelling << " is not in its help";
}

TEST_F (ToolOptionFixture, RenderOptionsDoWhatTheHelpSays) { runRowsOf ("veltrane-render"); }

TEST_F (ToolOptionFixture, CtlOptionsDoWhatTheHelpSays) { runRowsOf ("veltrane-ctl"); }

TEST_F (ToolOptionFixture, PresetsOptionsDoWhatTheHelpSays) { runRowsOf ("veltrane-presets"); }

// Only -h and --help are run for veltrane-stage, since it otherwise opens a window.
TEST_F (ToolOptionFixture, StageHelpIsTheUsage) { runRowsOf ("veltrane-stage"); }

TEST_F (ToolOptionFixture, ScreenshotWritesTheWindowItsSettingsPanelAndTheStage)
{
    // The folder does not exist beforehand, and the tool is expected to create it.
    const auto folder = file ("shots");
    const auto result = run ("veltrane-screenshot", { folder.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto plain = juce::ImageFileFormat::loadFrom (folder.getChildFile ("editor.png"));
    const auto settings = juce::ImageFileFormat::loadFrom (folder.getChildFile ("editor-settings.png"));
    ASSERT_TRUE (plain.isValid() && settings.isValid());
    // Both editor images are 720 x 540, and the tool prints the path of each file it wrote.
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (720, 540));
    EXPECT_EQ (settings.getBounds(), juce::Rectangle<int> (720, 540));
    // The settings card (162430) covers the middle of the window; without
    // it, this point lies in the Depth panel.
    EXPECT_EQ (settings.getPixelAt (210, 200), juce::Colour (0xff162430));
    // The same point in the plain editor image must not have the card's colour, which shows the
    // two images differ.
    EXPECT_NE (plain.getPixelAt (210, 200), juce::Colour (0xff162430));
    EXPECT_TRUE (result.output.contains (folder.getChildFile ("editor-settings.png").getFullPathName()));

    // Veltrane Stage on its fixture: group 3's marker (nodeOrange) where
    // the fixture places it, in a 1280 x 800 window.
    const auto stage = juce::ImageFileFormat::loadFrom (folder.getChildFile ("stage.png"));
    // The stage image is 1280 x 800, and the marker pixel is checked at one fixed point.
    ASSERT_TRUE (stage.isValid());
    EXPECT_EQ (stage.getBounds(), juce::Rectangle<int> (1280, 800));
    EXPECT_EQ (stage.getPixelAt (284, 352), juce::Colour (0xffcf8a5a));
    EXPECT_TRUE (result.output.contains (folder.getChildFile ("stage.png").getFullPathName()));
}

TEST_F (ToolOptionFixture, ErrorsExitWithTheirStatusAndSayWhy)
{
    // Three channels, which render rejects as unusable input.
    juce::AudioBuffer<float> threeChannels (3, 64);
    threeChannels.clear();
    writeWav (file ("three.wav"), threeChannels, 48000.0);
    // A plain file where a folder must go, so paths under "blocker/" can be neither written nor
    // created.
    file ("blocker").replaceWithText ("a file where a folder should go");

    struct Case
    {
        juce::String tool;
        juce::StringArray arguments;
        int exitCode;
        juce::String message;
    };
    // Exit 1 means the work failed (presets cannot write) and exit 2 means a bad command line or
    // unusable input (three channels, no folder, a folder that cannot be created, port 65536, one
    // past the highest allowed).
    const Case cases[] = {
        { "veltrane-render", { path ("three.wav"), "-o", path ("x.wav") }, 2, "only mono and stereo files" },
        { "veltrane-presets",
          { "--lv2", path ("blocker") + "/b.lv2", "--vst3", path ("v") },
          1,
          "veltrane-presets: error: cannot write" },
        { "veltrane-screenshot", {}, 2, "Usage: veltrane-screenshot OUTPUT_FOLDER" },
        { "veltrane-screenshot", { path ("blocker") + "/shots" }, 2, "veltrane-screenshot: error: cannot create" },
        { "veltrane-ctl", { "ping", "--port", "65536" }, 2, "--port must be a port number from 1 to 65535" },
    };
    // Every case is run; a failing one is reported without stopping the others.
    for (const auto& c : cases)
    {
        const auto result = run (c.tool, c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode) << c.tool << " " << c.arguments.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
    }
}
