/*
 * Runs the command-line control tool against the group file. groups lists the file's slots and
 * groups as text or JSON and must neither create nor change the file. surface writes group
 * settings and commands, which instances in this process take on their next blocks. Exit codes
 * separate outcomes: 0 for success, 1 for a file that cannot be used, and 2 for refused arguments.
 * The cases cover missing, short, other-version and FIFO files, slots of killed processes, and the
 * ends of each range.
 */
#include "group/GroupTestSupport.h"

#include <sys/stat.h>

using namespace DepthGroup;
using namespace TestHelpers;

namespace
{
const juce::String kCtl { VELTRANE_CTL_PATH };

CommandResult ctl (juce::StringArray arguments)
{
    // The tool's path becomes argument zero of the command runCommand runs.
    arguments.insert (0, kCtl);
    return runCommand (arguments);
}

void runBlock (VeltraneProcessor& processor)
{
    auto block = makeNoise (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
}
} // namespace

TEST_F (GroupFixture, CtlGroupsWithoutAFileFailsClearly)
{
    const auto result = ctl ({ "groups" });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.contains ("cannot use the group file")) << result.output;
    // A failed listing leaves the file uncreated.
    EXPECT_FALSE (juce::File (DepthGroup::getShmFilePath()).exists()) << "listing never creates the file";
}

TEST_F (GroupFixture, CtlShowsTwoInstancesAndTheSurfaceMovesTheirDepth)
{
    VeltraneProcessor first, second;
    for (auto* processor : { &first, &second })
    {
        // Group and depth are set before prepare; the first block makes each instance join group 2
        // and publish.
        setPlain (*processor, { { "group", 2.0f }, { "depth", 10.0f } });
        prepare (*processor, 48000.0, 64);
        runBlock (*processor);
    }

    auto listing = ctl ({ "groups" });
    ASSERT_EQ (listing.exitCode, 0) << listing.output;
    EXPECT_TRUE (listing.output.contains ("group 2: mute off")) << listing.output;
    // Four lines: one before the slots, one per instance's slot, and one for group 2, the same
    // layout the stale test below reads.
    EXPECT_EQ (juce::StringArray::fromLines (listing.output.trim()).size(), 4) << listing.output;

    // One command sets two linked values, the trim, the interaction and the position of group 2
    // together.
    const auto result = ctl ({ "surface", "2", "--set", "depth=35", "--set", "pan=20", "--trim", "-3", "--interaction",
                               "40", "--position", "0.1,0.2,0.3" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // Each instance takes the commands in its next block.
    for (auto* processor : { &first, &second })
    {
        runBlock (*processor);
        EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (processor->parameters, "depth"), 35.0f);
        EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (processor->parameters, "pan"), 20.0f);
    }

    // A second command for the same parameter is a new sequence.
    ASSERT_EQ (ctl ({ "surface", "2", "--set", "depth=50" }).exitCode, 0);
    runBlock (first);
    EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (first.parameters, "depth"), 50.0f);

    runBlock (second); // takes the command
    runBlock (second); // publishes it
    listing = ctl ({ "groups", "--json" });
    ASSERT_EQ (listing.exitCode, 0) << listing.output;
    const auto json = juce::JSON::parse (listing.output);
    ASSERT_EQ (json["slots"].size(), 2);
    EXPECT_EQ (static_cast<int> (json["slots"][0]["group"]), 2);
    EXPECT_DOUBLE_EQ (static_cast<double> (json["slots"][1]["values"]["depth"]), 50.0);
    // Two input channels, from the stereo noise blocks.
    EXPECT_EQ (static_cast<int> (json["slots"][0]["input_channels"]), 2);
    const auto& group = json["groups"][0];
    EXPECT_DOUBLE_EQ (static_cast<double> (group["trim_db"]), -3.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (group["interaction"]), 40.0);
    // The position's third number, 0.3, is compared with a tolerance because it passed through a
    // float.
    EXPECT_NEAR (static_cast<double> (group["position"][2]), 0.3, 1.0e-6);
}

TEST_F (GroupFixture, CtlSurfaceRefusesBadArguments)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };
    // Groups must lie from 1 to 24, trim from -100 to 24 and interaction from 0 to 100. 1e39 is
    // beyond the largest 32-bit float, about 3.4e38, so it is refused instead of being stored as
    // infinity. mix is not linked, and position needs three numbers.
    const Case cases[] = {
        { { "surface" }, "one GROUP" },
        { { "surface", "0" }, "from 1 to 24" },
        { { "surface", "25" }, "from 1 to 24" },
        { { "surface", "2", "--set", "mix=50" }, "linked parameter" },
        { { "surface", "2", "--set", "depth=far" }, "not a number" },
        { { "surface", "2", "--set", "depth=nan" }, "not a number" },
        { { "surface", "2", "--mute", "maybe" }, "on or off" },
        { { "surface", "2", "--trim", "inf" }, "--trim" },
        { { "surface", "2", "--trim", "1e39" }, "--trim" },
        { { "surface", "2", "--trim", "24.5" }, "--trim" },
        { { "surface", "2", "--trim", "-101" }, "--trim" },
        { { "surface", "2", "--set", "room=1e39" }, "32-bit" },
        { { "surface", "2", "--set", "tilt=-1e39" }, "32-bit" },
        { { "surface", "2", "--position", "0,1e39,0" }, "32-bit" },
        { { "surface", "2", "--interaction", "1e39" }, "--interaction" },
        { { "surface", "2", "--interaction", "101" }, "--interaction" },
        { { "surface", "2", "--position", "1,2" }, "three numbers" },
        { { "groups", "--yaml" }, "unknown option" },
    };
    for (const auto& c : cases)
    {
        const auto result = ctl (c.arguments);
        EXPECT_EQ (result.exitCode, 2) << c.arguments.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
    }
    // None of the refused commands creates the file.
    EXPECT_FALSE (juce::File (DepthGroup::getShmFilePath()).exists()) << "refused commands write nothing";
}

TEST_F (GroupFixture, CtlSurfaceTakesEachRangeToItsEnds)
{
    struct Case
    {
        int group;
        const char* trimDb;
        const char* interaction;
    };
    // Group 1 takes the low ends, -100 dB and 0; group kNumGroups takes the high ends, 24 dB and
    // 100.
    for (const auto c : { Case { 1, "-100", "0" }, Case { kNumGroups, "24", "100" } })
    {
        const auto result =
            ctl ({ "surface", juce::String (c.group), "--trim", c.trimDb, "--interaction", c.interaction });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto& settings = surface().settings[c.group - 1];
        // The stored value must equal the argument parsed as a float, exactly.
        EXPECT_EQ (load (settings.trimDb), juce::String (c.trimDb).getFloatValue()) << c.group;
        EXPECT_EQ (load (settings.interactionAmount), juce::String (c.interaction).getFloatValue()) << c.group;
    }
}

TEST_F (GroupFixture, CtlGroupsNeverWritesTheFile)
{
    // A zeroed image with version 3 and one active slot, slot 4 in group 6 with first value 33.
    GroupFile valid {};
    valid.header.version = 3;
    valid.slots[4].active = 1;
    valid.slots[4].groupNumber = 6;
    valid.slots[4].values[0] = 33.0f;
    GroupFile otherVersion = valid;
    otherVersion.header.version = 2;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        int exitCode;
        const char* message;
    };
    // The other version fails with 1. A 100-byte prefix and an empty file both read as too short.
    // The valid image lists with exit 0 and prints its 33 as 33.0.
    const Case cases[] = {
        { "another layout version", { &otherVersion, sizeof (otherVersion) }, 1, "not initialised" },
        { "short", { &valid, 100 }, 1, "too short" },
        { "empty", {}, 1, "too short" },
        { "valid", { &valid, sizeof (valid) }, 0, "33.0" },
    };
    const juce::File path (getShmFilePath());
    for (const auto& c : cases)
        for (const char* json : { "", "--json" })
        {
            SCOPED_TRACE (juce::String (c.name) + " " + json);
            // Deleting and creating leaves an empty file, and the case's bytes are then appended
            // to it.
            ASSERT_TRUE (path.deleteFile() && path.create());
            ASSERT_TRUE (path.appendData (c.bytes.getData(), c.bytes.getSize()));
            const auto result = ctl (juce::String (json).isEmpty() ? juce::StringArray { "groups" }
                                                                   : juce::StringArray { "groups", json });
            EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;

            juce::MemoryBlock after;
            ASSERT_TRUE (path.loadFileAsData (after));
            // Compared as byte strings: an empty MemoryBlock holds no pointer to compare.
            const auto bytesOf = [] (const juce::MemoryBlock& block) {
                return block.isEmpty() ? std::string()
                                       : std::string (static_cast<const char*> (block.getData()), block.getSize());
            };
            // The file after the listing equals, byte for byte, what was written.
            EXPECT_EQ (bytesOf (after), bytesOf (c.bytes))
                << "a listing writes nothing (size " << after.getSize() << ")";
        }
}

TEST_F (GroupFixture, CtlGroupsMarksSlotsOfKilledProcessesStale)
{
    TemporaryFolder temp;
    VeltraneProcessor local;
    setPlain (local, "group", 3.0f);
    prepare (local, 48000.0, 64);
    runBlock (local);

    HeldInstance helper;
    ASSERT_TRUE (helper.start (9, 62.5f, temp.folder.getChildFile ("stop")));
    // The helper must take slot 1, so the order of the listing below is known.
    ASSERT_EQ (helper.slot, 1);
    helper.killAndReap();

    const auto text = ctl ({ "groups" });
    ASSERT_EQ (text.exitCode, 0) << text.output;
    // After trimming, the lines are: one before the slots, the local slot, the helper's stale slot
    // 1, and then group 3 alone.
    const auto lines = juce::StringArray::fromLines (text.output.trim());
    ASSERT_EQ (lines.size(), 4) << text.output;
    EXPECT_FALSE (lines[1].contains ("stale")) << text.output;
    EXPECT_TRUE (lines[2].trim().startsWith ("1") && lines[2].contains ("stale")) << text.output;
    EXPECT_TRUE (lines[3].startsWith ("group 3:")) << "a dead instance keeps no group in use: " << text.output;

    const auto listing = ctl ({ "groups", "--json" });
    ASSERT_EQ (listing.exitCode, 0) << listing.output;
    const auto json = juce::JSON::parse (listing.output);
    ASSERT_EQ (json["slots"].size(), 2) << listing.output;
    EXPECT_FALSE (static_cast<bool> (json["slots"][0]["stale"])) << listing.output;
    EXPECT_TRUE (static_cast<bool> (json["slots"][1]["stale"])) << listing.output;
    // owner_pid shows which process held each slot: the helper's pid for the stale slot and this
    // process's for the live one.
    EXPECT_EQ (static_cast<int> (json["slots"][1]["owner_pid"]), helper.pid);
    EXPECT_EQ (static_cast<int> (json["slots"][0]["owner_pid"]), static_cast<int> (::getpid()));
    // Group 9, whose only member is dead, is not listed.
    ASSERT_EQ (json["groups"].size(), 1) << listing.output;
    EXPECT_EQ (static_cast<int> (json["groups"][0]["group"]), 3);
}

TEST_F (GroupFixture, CtlGroupsNeverWaitsOnAFifo)
{
    // Opening a FIFO for reading would wait for a writer forever.
    ASSERT_EQ (::mkfifo (getShmFilePath(), 0600), 0);
    // /usr/bin/timeout ends the tool after 20 seconds, so a blocked open shows up as a wrong exit
    // code instead of a test that never finishes.
    const auto result = runCommand ({ "/usr/bin/timeout", "20", kCtl, "groups" });
    ::unlink (getShmFilePath());
    // A FIFO is refused with exit 1 and the same message as a missing file.
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("cannot use the group file")) << result.output;
}
