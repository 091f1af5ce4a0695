/*
 * Tests for the shared group file, driving VeltraneProcessor, SharedGroupMemory and
 * GroupMembership against the path from getShmFilePath and inspecting the mapped layout through
 * surface(), load, store and compareAndSwap. They cover how the file is created, sized and
 * initialised, which paths are refused, how slots are claimed, released and taken over from ended
 * owners, and how per-open slot locks behave. Races are checked with threads that claim or release
 * the same slots at once. A helper program at kHelper acts as a second process, through its path,
 * hold and probe subcommands. Later tests cover a file truncated under a running instance and HOME
 * values too long for the full path.
 */
#include "group/GroupTestSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

using namespace DepthGroup;
using namespace TestHelpers;

namespace
{
// A fresh File is built on each call, so it follows whatever path getShmFilePath returns at that
// moment.
juce::File groupFile() { return juce::File (getShmFilePath()); }

// The helper program's path is fixed at build time; its subcommands path, hold and probe let a
// test act as another process.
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
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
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
    // These raw offsets pin the layout another program reads: the version at byte 0, slot 0's
    // active flag at byte 8 and group 1's positionX at 6920 + 56, so any shift in the struct
    // layout fails here.
    EXPECT_EQ (bytes[0], 3);
    EXPECT_EQ (bytes[8], 1) << "slot 0 active";
    float x;
    std::memcpy (&x, bytes + 6920 + 56, 4);
    EXPECT_EQ (x, 0.5f) << "group 1 positionX";
    EXPECT_EQ (bytes[6920 + 36], 1);
}

// A 100-byte file is extended to 8552 and initialised, a 10000-byte file keeps its size, and a
// full-size version-3 file keeps its contents.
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
            // The version-3 image carries markers (command sequence 7, trim -3) and leaves
            // settings[0].positionX at 0, not the 0.5 that initialisation writes, so a
            // re-initialisation would show.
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
            // The zero-filled files have version 0, so they are initialised; the last group, index
            // 23, reading 0.5 shows the whole settings array was written.
            EXPECT_EQ (load (file.settings[23].positionX), 0.5f);
        }
    }
}

// Each refused path, a symlink, a directory, a path in a missing folder and, as root, a file owned
// by another user, must fail to open, leaving no mapping and fd at -1.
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
    // Only root can chown a file to another user, so the foreign-owner case runs only there.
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
    // The target still being 0 bytes long shows that open did not follow the link and size the
    // file behind it.
    EXPECT_EQ (target.getSize(), 0) << "the symlink's target was not touched";

    // An instance whose group path is unusable still works in full.
    ASSERT_TRUE (juce::File (getShmFilePath()).createDirectory());
    VeltraneProcessor processor;
    EXPECT_FALSE (processor.getGroupMembership().isMapped());
    EXPECT_EQ (processor.getGroupMembership().getSlotIndex(), -1);
    setPlain (processor, { { "group", 3.0f }, { "depth", 50.0f } });
    // With the group path a directory, the instance's own open fails; the block below must still
    // carry sound with group 3 and depth set.
    prepare (processor, 48000.0, 256);
    auto block = makeNoise (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    EXPECT_GT (block.getMagnitude (0, 256), 0.0f);
    // Removing the directory frees the group path again.
    juce::File (getShmFilePath()).deleteRecursively();
}

// Three instances take slots 0, 1 and 2 in order; destroying the middle one clears its active
// flag, group and owner but leaves its values, and the next instance takes slot 1, the lowest
// free.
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
    // This one block publishes group 4 and depth 25 into slot 1, which is why values[0] reads 25
    // after the release.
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

// With every slot marked active the instance gets no slot (index -1), yet a command sent to group
// 6 still sets its depth to 70 in the next block.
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

// The helper prints the group path it would use: with HOME set it matches this process's, and with
// HOME removed by env -u it falls back to /tmp.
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
    // The helper holds group 9 with value 62.5 in the next free slot until the stop file exists.
    ASSERT_TRUE (helper.start (juce::StringArray { kHelper, "hold", "9", "62.5", stopFile.getFullPathName() }));

    // One byte at a time: a read waits until it has all it asked for.
    juce::String output;
    char byte = 0;
    // Reading one byte at a time stops at the first newline, instead of waiting for output the
    // helper never writes while it holds its slot.
    while (! output.endsWith ("\n") && helper.readProcessOutput (&byte, 1) == 1)
        output += juce::String::charToString (byte);
    ASSERT_EQ (output.trim(), "slot 1") << "the other process takes the next free slot";

    auto& remote = surface().slots[1];
    EXPECT_EQ (load (remote.active), 1u);
    EXPECT_EQ (load (remote.groupNumber), 9);
    EXPECT_EQ (load (remote.values[0]), 62.5f);

    // Creating the stop file lets the helper release and exit; the 20 s wait keeps a stuck helper
    // from hanging the test.
    stopFile.create();
    EXPECT_TRUE (helper.waitForProcessToFinish (20000));
    EXPECT_EQ (load (remote.active), 0u) << "released on the way out";
}

TEST_F (GroupFixture, ConstructionNeverWaitsForAnotherHoldersLock)
{
    // Another opener holds the file's advisory lock (a second open file
    // description conflicts like another process) until we are done, at most 3 s.
    const int holder = ::open (getShmFilePath(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (holder, 0);
    ASSERT_EQ (::flock (holder, LOCK_EX), 0);
    // The promise tells the unlocker that construction has ended; if construction waited on the
    // lock, the unlocker's 3 s timeout frees it and the 1 s check below fails instead of hanging.
    std::promise<void> constructed;
    std::thread unlocker (
        [holder, done = constructed.get_future()]
        {
            done.wait_for (std::chrono::seconds (3));
            ::flock (holder, LOCK_UN);
        });

    const auto started = std::chrono::steady_clock::now();
    auto processor = std::make_unique<VeltraneProcessor>();
    const auto waited = std::chrono::steady_clock::now() - started;
    constructed.set_value();
    unlocker.join();
    ::close (holder);

    EXPECT_LT (waited, std::chrono::milliseconds (1000));
    ASSERT_TRUE (processor->getGroupMembership().isMapped());
    EXPECT_EQ (processor->getGroupMembership().getSlotIndex(), 0);
    EXPECT_EQ (load (surface().header.version), 3u) << "initialised without the lock";
    EXPECT_EQ (load (surface().settings[0].positionX), 0.5f);
}

TEST_F (GroupFixture, SlotOfAKilledProcessIsTakenOver)
{
    TemporaryFolder temp;
    VeltraneProcessor local;
    HeldInstance helper;
    ASSERT_TRUE (helper.start (9, 62.5f, temp.folder.getChildFile ("stop")));
    ASSERT_EQ (helper.slot, 1);

    auto& file = surface();
    auto& slot = file.slots[1];
    // The owner word carries the process id in its upper 32 bits and a non-zero value in its lower
    // 32.
    EXPECT_EQ (load (slot.owner) >> 32, static_cast<std::uint64_t> (helper.pid)) << "the owner names its process";
    EXPECT_NE (load (slot.owner) & 0xffffffffu, 0u);
    EXPECT_EQ (load (file.slots[0].owner), local.getGroupMembership().getOwner());
    EXPECT_EQ (load (file.slots[0].owner) >> 32, static_cast<std::uint64_t> (::getpid()));

    // A killed helper runs no release, so its slot stays active with group 9 until the next
    // claimer finds its owner gone.
    helper.killAndReap();
    ASSERT_EQ (load (slot.active), 1u) << "a killed process releases nothing";
    ASSERT_EQ (load (slot.groupNumber), 9);

    VeltraneProcessor next;
    EXPECT_EQ (next.getGroupMembership().getSlotIndex(), 1) << "the dead process's slot is taken over";
    EXPECT_EQ (load (slot.active), 1u);
    EXPECT_EQ (load (slot.owner), next.getGroupMembership().getOwner());
    // The taken-over slot gets a new owner value distinct from local's, and its group is reset to
    // 0; a third instance goes to slot 2, as slots 0 and 1 have live owners.
    EXPECT_NE (next.getGroupMembership().getOwner(), local.getGroupMembership().getOwner());
    EXPECT_EQ (load (slot.groupNumber), 0) << "no longer in the dead instance's group";

    VeltraneProcessor third;
    EXPECT_EQ (third.getGroupMembership().getSlotIndex(), 2) << "live owners keep their slots";
}

TEST_F (GroupFixture, LiveOwnerKeepsItsSlotWhateverProcessIdItNames)
{
    // An instance in another pid namespace writes an id that names no
    // process here, or another process: only its slot lock tells it is alive.
    TemporaryFolder temp;
    VeltraneProcessor local;
    HeldInstance helper;
    // The final true makes the helper write an owner whose process id differs from its own and
    // names no process here.
    ASSERT_TRUE (helper.start (9, 62.5f, temp.folder.getChildFile ("stop"), true));
    ASSERT_EQ (helper.slot, 1);
    auto& slot = surface().slots[1];
    const auto foreign = load (slot.owner);
    ASSERT_NE (ownerProcessId (foreign), helper.pid);
    // kill with signal 0 sends nothing and only checks the id; a non-zero result shows that no
    // process here has it.
    ASSERT_NE (::kill (ownerProcessId (foreign), 0), 0) << "the owner names no process here";

    {
        // next is destroyed at the end of this scope, so when after is built only local holds a
        // slot besides the ended helper's, and after takes slot 1.
        VeltraneProcessor next;
        EXPECT_EQ (next.getGroupMembership().getSlotIndex(), 2) << "a live instance's slot is not taken";
        EXPECT_EQ (load (slot.owner), foreign);
        EXPECT_EQ (load (slot.groupNumber), 9);
    }

    helper.killAndReap();
    VeltraneProcessor after;
    EXPECT_EQ (after.getGroupMembership().getSlotIndex(), 1) << "taken over once its holder has ended";
    EXPECT_EQ (load (slot.owner), after.getGroupMembership().getOwner());
}

TEST_F (GroupFixture, SlotLocksBelongToEachOpenOfTheFile)
{
    SharedGroupMemory first, second, reader;
    ASSERT_TRUE (first.open (getShmFilePath()));
    ASSERT_TRUE (second.open (getShmFilePath()));
    ASSERT_EQ (reader.openForReading (getShmFilePath()), SharedGroupMemory::ReadStatus::mapped);

    using Lock = SharedGroupMemory::SlotLock;
    // Locks belong to each open: the same open can relock, a second open in this process
    // conflicts, a read-only probe sees the lock, a read-only mapping takes none, neighbouring
    // slots are independent and kNumSlots is out of range.
    ASSERT_EQ (first.lockSlot (3), Lock::acquired);
    EXPECT_EQ (first.lockSlot (3), Lock::acquired) << "its own lock again";
    EXPECT_EQ (second.lockSlot (3), Lock::heldElsewhere) << "two opens in one process conflict";
    EXPECT_EQ (reader.probeSlot (3), Lock::heldElsewhere) << "a read-only probe sees it";
    EXPECT_EQ (reader.lockSlot (3), Lock::unavailable) << "a read-only mapping takes no lock";
    EXPECT_EQ (second.lockSlot (2), Lock::acquired) << "one slot's bytes only";
    EXPECT_EQ (second.lockSlot (4), Lock::acquired);
    EXPECT_EQ (second.lockSlot (kNumSlots), Lock::unavailable);

    first.unlockSlot (3);
    EXPECT_EQ (reader.probeSlot (3), Lock::free);
    EXPECT_EQ (second.lockSlot (3), Lock::acquired);

    // Reopening second closes its old file description, and with it its locks on slots 2 and 3.
    second.open (getShmFilePath()); // closing the old description drops its locks
    EXPECT_EQ (reader.probeSlot (2), Lock::free);
    EXPECT_EQ (reader.probeSlot (3), Lock::free);
}

TEST_F (GroupFixture, ConcurrentClaimersTakeEachDeadSlotOnce)
{
    // Every slot gets an owner naming an ended process (its id shifted to the upper 32 bits, low
    // word 1), so every slot is open to takeover.
    const auto dead = static_cast<std::uint64_t> (endedProcessId()) << 32 | 1u;
    for (auto& slot : surface().slots)
    {
        store (slot.active, 1u);
        store (slot.owner, dead);
    }

    // More claimers than slots, racing from several threads, each with its own mapping.
    constexpr int kThreads = 4, kPerThread = 24;
    std::vector<std::unique_ptr<GroupMembership>> members;
    for (int i = 0; i < kThreads * kPerThread; ++i)
    {
        members.push_back (std::make_unique<GroupMembership>());
        members.back()->open (getShmFilePath());
        ASSERT_TRUE (members.back()->isMapped());
    }

    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back (
            [&, t]
            {
                // Spinning on go holds each thread until all are started, so their claims overlap.
                while (! go.load())
                    std::this_thread::yield();
                for (int i = 0; i < kPerThread; ++i)
                    members[static_cast<std::size_t> (t * kPerThread + i)]->claimSlot ({});
            });
    go = true;
    for (auto& thread : threads)
        thread.join();

    std::array<int, kNumSlots> winners {};
    for (const auto& member : members)
    {
        const int index = member->getSlotIndex();
        if (index < 0)
            continue;
        ++winners[static_cast<std::size_t> (index)];
        EXPECT_EQ (load (surface().slots[index].owner), member->getOwner()) << "slot " << index;
    }
    for (int i = 0; i < kNumSlots; ++i)
        EXPECT_EQ (winners[static_cast<std::size_t> (i)], 1) << "slot " << i;
}

TEST_F (GroupFixture, ReleasingNeverOverwritesTheNextClaimer)
{
    // Every slot but the last is held by a live owner; a claimer in another
    // process spins on the last one while this instance releases it.
    auto& file = surface();
    for (auto& slot : file.slots)
        store (slot.active, 1u);
    auto& contested = file.slots[kNumSlots - 1];
    store (contested.active, 0u);

    // Before the release was reordered, about a fifth of the rounds lost the new claim.
    constexpr int kRounds = 400;
    constexpr std::uint64_t kOtherOwner = 0x5eed;
    // The phases pass each round between the two threads: armed lets the claimer start, spinning
    // says it is in its compare-and-swap loop, claimed says it wrote its owner and group, and
    // stopped ends it early.
    enum Phase : int
    {
        idle,
        armed,
        spinning,
        claimed,
        stopped
    };
    std::atomic<int> phase { idle };
    std::thread claimer (
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                while (phase.load() != armed)
                {
                    if (phase.load() == stopped)
                        return;
                    std::this_thread::yield();
                }
                phase = spinning;
                // This busy loop retries until the release sets active back to 0, then takes the
                // slot exactly as a claimer elsewhere would.
                while (! compareAndSwap (contested.active, 0u, 1u))
                {
                }
                store (contested.owner, kOtherOwner);
                store (contested.groupNumber, 7);
                phase = claimed;
            }
        });

    GroupMembership member;
    member.open (getShmFilePath());
    int overwritten = 0, unclaimed = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        member.claimSlot ({});
        // Every other slot is active, so a claim that does not land on the last slot means the
        // round cannot run; it is counted and the loop stops.
        if (member.getSlotIndex() != kNumSlots - 1)
        {
            ++unclaimed;
            break;
        }
        // The release starts only once the claimer is spinning, so its writes race the claimer's;
        // a round counts as overwritten when the owner or group afterwards is not the claimer's.
        phase = armed;
        while (phase.load() != spinning)
            std::this_thread::yield();
        member.releaseSlot();
        while (phase.load() != claimed)
            std::this_thread::yield();

        if (load (contested.owner) != kOtherOwner || load (contested.groupNumber) != 7)
            ++overwritten;
        // Resetting the contested slot to free and zeroed lets the next round's claimSlot land on
        // it again.
        store (contested.groupNumber, 0);
        store (contested.owner, std::uint64_t { 0 });
        store (contested.active, 0u);
        phase = idle;
    }
    phase = stopped;
    claimer.join();
    EXPECT_EQ (unclaimed, 0);
    EXPECT_EQ (overwritten, 0) << "of " << kRounds << " rounds";
}

namespace
{
/** Polls until the condition holds, for at most the given time. */
template <typename Condition>
bool waitUntil (Condition&& condition, double seconds = 10.0)
{
    // The deadline is in milliseconds, 10 s by default, checked between 1 ms sleeps.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

// Truncating to 0 bytes through a separate open leaves the instance's mapping pointing past the
// end of the file.
void cutGroupFile()
{
    const int other = ::open (getShmFilePath(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (other, 0);
    ASSERT_EQ (::ftruncate (other, 0), 0);
    ::close (other);
}
} // namespace

// After the cut the instance must detach within 10 s and keep producing finite audio; a new opener
// then re-extends the file, and the detached instance must neither write to slot 0 nor release the
// newcomer's slot.
TEST_F (GroupFixture, FileCutShortUnderAnInstanceNeverFaultsIt)
{
    // Without the replacement, the first block after the cut dies of SIGBUS.
    auto processor = std::make_unique<VeltraneProcessor>();
    const auto& membership = processor->getGroupMembership();
    setPlain (*processor, { { "group", 3.0f }, { "depth", 30.0f } });
    prepare (*processor, 48000.0, 64);
    auto block = makeNoise (2, 64);
    juce::MidiBuffer midi;
    processor->processBlock (block, midi);
    ASSERT_EQ (membership.getSlotIndex(), 0);

    cutGroupFile();
    ASSERT_TRUE (waitUntil ([&] { return membership.isDetachedFromFile(); })) << "the mapping was never replaced";
    for (int i = 0; i < 3; ++i)
    {
        block = makeNoise (2, 64);
        processor->processBlock (block, midi);
    }
    EXPECT_TRUE (allFinite (block));
    // Non-zero output shows that no group settings reach the detached instance, so it is not
    // muted.
    EXPECT_GT (block.getMagnitude (0, 64), 0.0f) << "no group settings: not muted";

    // The next opener extends and initialises the file; the detached instance
    // stays off it and no longer holds its slot.
    SharedGroupMemory next;
    ASSERT_TRUE (next.open (getShmFilePath()));
    // A block processed after next has re-initialised the file checks that the detached instance
    // writes nothing into it: slot 0 stays inactive with group 0.
    processor->processBlock (block, midi);
    EXPECT_EQ (load (next.file()->slots[0].active), 0u);
    EXPECT_EQ (load (next.file()->slots[0].groupNumber), 0);
    VeltraneProcessor newcomer;
    EXPECT_EQ (newcomer.getGroupMembership().getSlotIndex(), 0);
    EXPECT_FALSE (newcomer.getGroupMembership().isDetachedFromFile());

    processor.reset();
    EXPECT_EQ (load (next.file()->slots[0].owner), newcomer.getGroupMembership().getOwner())
        << "the detached instance's release reaches no one";
}

TEST_F (GroupFixture, HomeTooLongForTheFullPathGivesNoGroupFile)
{
    const std::string name = "/.quillmar_depth_groups.shm";
    // fits is kMaxGroupFilePathBytes minus the name's length, so fits + name is exactly
    // kMaxGroupFilePathBytes bytes long, and one more byte gives no path rather than a shortened
    // one.
    const std::string fits (kMaxGroupFilePathBytes - name.size(), 'h');
    struct Case
    {
        const char* name;
        const char* home;
        std::optional<std::string> expected;
    };
    const std::string longer = fits + "h", muchLonger (4000, 'h');
    const Case cases[] = {
        { "no HOME", nullptr, "/tmp/quillmar_depth_groups.shm" },
        { "short", "/home/a", "/home/a" + name },
        { "fits exactly", fits.c_str(), fits + name },
        { "one byte too long", longer.c_str(), std::nullopt },
        { "far too long", muchLonger.c_str(), std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = groupFilePathFor (c.home);
        EXPECT_EQ (path, c.expected);
        EXPECT_LE (path.value_or ("").size(), kMaxGroupFilePathBytes);
    }

    // An instance whose HOME is one byte too long maps nothing, and leaves
    // alone the file the shortened path would name.
    TemporaryFolder temp;
    auto home = temp.folder.getFullPathName().toStdString();
    // Appends "/" plus min(200, remaining - 1) d characters per step until HOME has exactly
    // longer.size() bytes; with 250 bytes to go, one step adds 201 and the next adds the last 49.
    while (home.size() < longer.size())
        home += "/" + std::string (std::min<std::size_t> (200, longer.size() - home.size() - 1), 'd');
    ASSERT_EQ (home.size(), longer.size());
    ASSERT_TRUE (juce::File (home).createDirectory());
    // The shortened path is what truncating the full path would name; giving it known text lets
    // the test see that the instance left it alone.
    const juce::File shortened ((home + name).substr (0, kMaxGroupFilePathBytes));
    ASSERT_TRUE (shortened.replaceWithText ("someone else's file"));

    const auto probe = runCommand ({ "/usr/bin/env", juce::String ("HOME=") + home, kHelper, "probe" });
    EXPECT_EQ (probe.exitCode, 0) << probe.output;
    // "mapped 0" is the helper's report that it mapped nothing.
    EXPECT_EQ (probe.output.trim(), "mapped 0");
    EXPECT_EQ (shortened.loadFileAsString(), "someone else's file");
    EXPECT_FALSE (juce::File (home + name).exists());

    SharedGroupMemory memory;
    // An empty path is refused by both open and openForReading.
    EXPECT_FALSE (memory.open (""));
    EXPECT_EQ (memory.openForReading (""), SharedGroupMemory::ReadStatus::unusable);
}
