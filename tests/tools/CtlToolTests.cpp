/*
 * Runs the control tool's OSC commands against a receiver bound in this process to a local
 * processor's parameters. ping expects a reply, param sets a normalised value, and both bad
 * arguments and help output are checked. Exit codes are 0 for success, 1 when no reply comes and 2
 * for refused arguments.
 */
#include "helpers/TestHelpers.h"
#include "remote/OscTestClient.h"

using namespace TestHelpers;

namespace
{
const juce::String kCtl { VELTRANE_CTL_PATH };

struct CtlFixture : ::testing::Test
{
    VeltraneProcessor processor;
    VXE_OSCReceiver receiver;
    int port = -1;

    void SetUp() override
    {
        // The receiver gets the parameter state before it starts listening, so any message that
        // arrives has parameters to reach.
        receiver.setParameterState (&processor.parameters);
        // Port 0 lets the system choose a free port; waitUntilBound returns the port it chose.
        receiver.startListening (0);
        port = OscTest::waitUntilBound (receiver);
    }

    CommandResult ctl (juce::StringArray arguments) const
    {
        arguments.insert (0, kCtl);
        return runCommand (arguments);
    }
};
} // namespace

TEST_F (CtlFixture, PingPrintsTheRoundTripAndTheReply)
{
    const auto result = ctl ({ "ping", "--port", juce::String (port) });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("pong from 127.0.0.1:" + juce::String (port) + " in ")) << result.output;
    EXPECT_TRUE (result.output.contains (R"("source": "veltrane")")) << result.output;
}

TEST_F (CtlFixture, ParamSetsANormalisedValue)
{
    const auto result = ctl ({ "param", "depth", "0.4", "--port", juce::String (port) });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    OscTest::Client (port).flush();
    // The normalised depth 0.4 reads back as 40 in plain units.
    EXPECT_NEAR (ParameterValues::getPlainValue (processor.parameters, "depth"), 40.0f, 1.0e-4f);
}

TEST_F (CtlFixture, PingWithoutAListenerTimesOut)
{
    // Nothing listens on this free loopback port, so the tool waits out its timeout and exits with
    // 1.
    const auto result = ctl ({ "ping", "--port", juce::String (OscTest::freeLoopbackPort()), "--timeout", "150" });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.contains ("no pong")) << result.output;
}

TEST_F (CtlFixture, BadArgumentsExitWithTwo)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };
    // The tool refuses: no command, an unknown command or parameter, a missing value, a value that
    // is not a number or lies outside 0 to 1, port 0, an option without a value, a bad timeout and
    // an unknown option.
    const Case cases[] = {
        { {}, "no command" },
        { { "jump" }, "unknown command 'jump'" },
        { { "param", "depth" }, "ID and VALUE" },
        { { "param", "loudness", "0.5" }, "unknown parameter id 'loudness'" },
        { { "param", "depth", "far" }, "normalised number" },
        { { "param", "depth", "1.5" }, "normalised number" },
        { { "ping", "--port", "0" }, "--port" },
        { { "ping", "--port" }, "needs a value" },
        { { "ping", "--timeout", "x" }, "--timeout" },
        { { "ping", "--verbose" }, "unknown option" },
    };

    for (const auto& c : cases)
    {
        const auto result = ctl (c.arguments);
        EXPECT_EQ (result.exitCode, 2) << c.arguments.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
    }

    // --help on its own succeeds and prints the usage.
    const auto help = ctl ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.contains ("Usage: veltrane-ctl"));
}

TEST_F (CtlFixture, GroupsAndSurfaceHelpExplainTheGroupFile)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* usage;
    };
    const Case cases[] = {
        { { "groups", "--help" }, "Usage: veltrane-ctl groups [--json]" },
        { { "surface", "-h" }, "Usage: veltrane-ctl surface GROUP" },
        { { "surface", "3", "--set", "depth=40", "--help" }, "Usage: veltrane-ctl surface GROUP" },
    };

    // Help takes precedence even after other arguments: it exits 0 and prints only that command's
    // usage with the group file note.
    for (const auto& c : cases)
    {
        const auto result = ctl (c.arguments);
        EXPECT_EQ (result.exitCode, 0) << c.arguments.joinIntoString (" ");
        EXPECT_TRUE (result.output.startsWith (c.usage)) << result.output;
        EXPECT_TRUE (result.output.contains ("The group file ~/.quillmar_depth_groups.shm holds one slot per"))
            << result.output;
        EXPECT_FALSE (result.output.contains ("veltrane-ctl ping")) << "the help of one command only";
    }
}
