#include "GroupTestSupport.h"

#include <sys/stat.h>

using namespace DepthGroup;
using namespace TestHelpers;

namespace
{
juce::File groupFile() { return juce::File (getShmFilePath()); }

const juce::String kHelper { VELTRANE_GROUP_HELPER_PATH };
} // namespace

TEST_F (GroupFixture, FirstInstanceCreatesAndInitialisesTheFile)
{
    VeltraneProcessor processor;
    ASSERT_TRUE (processor.getGroupMembership().isMapped());
    EXPECT_EQ (groupFile().getSize(), 8552);
    EXPECT_EQ (processor.getGroupMembership().getSlotIndex(), 0);

    struct stat info
    {
    };
    ASSERT_EQ (::stat (getShmFilePath(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u) << "readable by its owner only";

    auto& file = surface();
    EXPECT_EQ (load (file.header.version), 3u);
    EXPECT_EQ (load (file.slots[0].active), 1u);
    EXPECT_NE (load (file.slots[0].owner), 0u);
    EXPECT_EQ (load (file.slots[1].active), 0u);
    for (const auto& settings : file.settings)
    {
        EXPECT_EQ (load (settings.positionX), 0.5f);
        EXPECT_EQ (load (settings.surfaceWords[1]), 1u);
        EXPECT_EQ (load (settings.interactionAmount), 0.0f);
    }

    // Byte offsets as another program sees them.
    const auto* bytes = reinterpret_cast<const unsigned char*> (&file);
    EXPECT_EQ (bytes[0], 3);
    EXPECT_EQ (bytes[8], 1) << "slot 0 active";
    float x;
    std::memcpy (&x, bytes + 6920 + 56, 4);
    EXPECT_EQ (x, 0.5f) << "group 1 positionX";
    EXPECT_EQ (bytes[6920 + 36], 1);
}

TEST_F (GroupFixture, FilesAreSizedAndKeptAsFound)
{
    TemporaryFolder temp;
    struct Case
    {
        const char* name;
        std::size_t initialSize;
        bool version3;
        std::size_t expectedSize;
    };
    for (const auto c : { Case { "short", 100, false, 8552 }, Case { "long", 10000, false, 10000 },
                          Case { "kept", 8552, true, 8552 } })
    {
        SCOPED_TRACE (c.name);
        const auto path = temp.folder.getChildFile (c.name);
        juce::MemoryBlock initial (c.initialSize, true);
        if (c.version3)
        {
            GroupFile image {};
            image.header.version = 3;
            image.slots[0].active = image.slots[1].active = 1;
            image.commands[2][0] = { 7, 40.0f };
            image.settings[4].trimDb = -3.0f;
            initial.replaceAll (&image, sizeof (image));
        }
        path.replaceWithData (initial.getData(), initial.getSize());

        SharedGroupMemory memory;
        ASSERT_TRUE (memory.open (path.getFullPathName().toRawUTF8()));
        EXPECT_EQ (static_cast<std::size_t> (path.getSize()), c.expectedSize);
        auto& file = *memory.file();
        EXPECT_EQ (load (file.header.version), 3u);

        if (c.version3)
        {
            EXPECT_EQ (load (file.commands[2][0].sequence), 7u);
            EXPECT_EQ (load (file.settings[4].trimDb), -3.0f);
            EXPECT_EQ (load (file.settings[0].positionX), 0.0f) << "a version-3 file is not re-initialised";
        }
        else
        {
            EXPECT_EQ (load (file.settings[23].positionX), 0.5f);
        }
    }
}

TEST_F (GroupFixture, UnsafeOrUnusablePathsLeaveTheInstanceWithoutGroups)
{
    TemporaryFolder temp;
    const auto target = temp.folder.getChildFile ("real.shm");
    target.replaceWithText ("");
    const auto link = temp.folder.getChildFile ("link.shm");
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    const auto folder = temp.folder.getChildFile ("folder.shm");
    folder.createDirectory();

    std::vector<juce::File> refused { link, folder, temp.folder.getChildFile ("missing/dir.shm") };
    if (geteuid() == 0)
    {
        const auto foreign = temp.folder.getChildFile ("foreign.shm");
        foreign.replaceWithText ("");
        ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        refused.push_back (foreign);
    }

    for (const auto& path : refused)
    {
        SharedGroupMemory memory;
        EXPECT_FALSE (memory.open (path.getFullPathName().toRawUTF8())) << path.getFullPathName();
        EXPECT_FALSE (memory.isMapped());
        EXPECT_EQ (memory.fd, -1);
    }
    EXPECT_EQ (target.getSize(), 0) << "the symlink's target was not touched";

    // An instance whose group path is unusable still works in full.
    ASSERT_TRUE (juce::File (getShmFilePath()).createDirectory());
    VeltraneProcessor processor;
    EXPECT_FALSE (processor.getGroupMembership().isMapped());
    EXPECT_EQ (processor.getGroupMembership().getSlotIndex(), -1);
    setPlain (processor, { { "group", 3.0f }, { "depth", 50.0f } });
    prepare (processor, 48000.0, 256);
    auto block = makeNoise (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    EXPECT_GT (block.getMagnitude (0, 256), 0.0f);
    juce::File (getShmFilePath()).deleteRecursively();
}

TEST_F (GroupFixture, SlotsAreClaimedLowestFirstAndReleased)
{
    auto first = std::make_unique<VeltraneProcessor>();
    auto second = std::make_unique<VeltraneProcessor>();
    auto third = std::make_unique<VeltraneProcessor>();
    EXPECT_EQ (second->getGroupMembership().getSlotIndex(), 1);
    EXPECT_EQ (third->getGroupMembership().getSlotIndex(), 2);

    setPlain (*second, { { "group", 4.0f }, { "depth", 25.0f } });
    prepare (*second, 48000.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    second->processBlock (block, midi);
    second.reset();

    auto& slot = surface().slots[1];
    EXPECT_EQ (load (slot.active), 0u);
    EXPECT_EQ (load (slot.groupNumber), 0);
    EXPECT_EQ (load (slot.owner), 0u);
    EXPECT_EQ (load (slot.values[0]), 25.0f) << "values stay for the next owner to overwrite";
    EXPECT_EQ (load (slot.inputChannels), 2u);

    VeltraneProcessor fourth;
    EXPECT_EQ (fourth.getGroupMembership().getSlotIndex(), 1);
}

TEST_F (GroupFixture, WithAllSlotsTakenAnInstanceStillObeysItsGroup)
{
    for (auto& slot : surface().slots)
        store (slot.active, 1u);

    VeltraneProcessor processor;
    EXPECT_EQ (processor.getGroupMembership().getSlotIndex(), -1);

    command (6, "depth", 70.0f, 1);
    setPlain (processor, "group", 6.0f);
    prepare (processor, 48000.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (processor.parameters, "depth"), 70.0f);
}

TEST_F (GroupFixture, WithoutHomeTheFileLivesInTmp)
{
    const auto withHome = runCommand ({ kHelper, "path" });
    EXPECT_EQ (withHome.output.trim(), juce::String (getShmFilePath()));
    EXPECT_TRUE (withHome.output.trim().endsWith ("/.quillmar_depth_groups.shm"));

    const auto withoutHome = runCommand ({ "/usr/bin/env", "-u", "HOME", kHelper, "path" });
    EXPECT_EQ (withoutHome.exitCode, 0);
    EXPECT_EQ (withoutHome.output.trim(), "/tmp/quillmar_depth_groups.shm");
}

TEST_F (GroupFixture, TwoProcessesShareTheFile)
{
    TemporaryFolder temp;
    const auto stopFile = temp.folder.getChildFile ("stop");
    VeltraneProcessor local;
    ASSERT_EQ (local.getGroupMembership().getSlotIndex(), 0);

    juce::ChildProcess helper;
    ASSERT_TRUE (helper.start (juce::StringArray { kHelper, "hold", "9", "62.5", stopFile.getFullPathName() }));

    // One byte at a time: a read waits until it has all it asked for.
    juce::String output;
    char byte = 0;
    while (! output.endsWith ("\n") && helper.readProcessOutput (&byte, 1) == 1)
        output += juce::String::charToString (byte);
    ASSERT_EQ (output.trim(), "slot 1") << "the other process takes the next free slot";

    auto& remote = surface().slots[1];
    EXPECT_EQ (load (remote.active), 1u);
    EXPECT_EQ (load (remote.groupNumber), 9);
    EXPECT_EQ (load (remote.values[0]), 62.5f);

    stopFile.create();
    EXPECT_TRUE (helper.waitForProcessToFinish (20000));
    EXPECT_EQ (load (remote.active), 0u) << "released on the way out";
}
