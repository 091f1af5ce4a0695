/*
 * Exercises the stage's model of the shared group file. StageModel reads the file on each refresh,
 * given the current time in seconds, into a Snapshot of groups and their members, and writes
 * edits, names and commands back into the same file. The fixture's look() advances the clock and
 * refreshes before each reading. memberOf makes live instances in this process, while abandonSlot
 * writes a claimed slot with no live owner. Further tests cover unusable files, files replaced
 * under the model, the distance weight between groups and the peak meter's ballistics.
 */
#include "group/GroupTestSupport.h"
#include "stage/PeakMeter.h"
#include "stage/StageModel.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace DepthGroup;

namespace
{
/** The stage's model on the process's group file, refreshed as if a
    second had passed since the last look, so owners are checked again. */
struct StageFixture : GroupFixture
{
    StageModel model { getShmFilePath() };
    // Seconds on the model's clock; only look() and the tests move it forward, so refresh sees
    // time pass exactly as each test sets it.
    double now = 0.0;

    // Returns a reference into the model; callers read it before they refresh again.
    const StageModel::Snapshot& look()
    {
        now += 1.0;
        model.refresh (now);
        return model.getSnapshot();
    }

    /** A claimed slot as an instance leaves it, without the lock a live
        owner holds: its owner has ended. */
    void abandonSlot (int index, int group)
    {
        auto& slot = surface().slots[index];
        // The stores go straight into the mapped slot: active marks it claimed, and the owner
        // value is one that no member in this process holds a lock for.
        store (slot.active, 1u);
        store (slot.owner, std::uint64_t { 0x7fff0000'00000001ull });
        store (slot.groupNumber, group);
    }

    static off_t sizeOf (const char* path)
    {
        // stat fills info only on success; a missing path gives -1, which no real size equals.
        struct stat info
        {
        };
        return ::stat (path, &info) == 0 ? info.st_size : -1;
    }
};

/** An instance in a group, in this process: holds its slot's lock. */
std::unique_ptr<GroupMembership> memberOf (int group, float depth = 0.0f)
{
    auto member = std::make_unique<GroupMembership>();
    // Order matters: the file is mapped, the slot claimed with its values, then the group is set
    // and published; values[0] is the depth, which the snapshot later reports as linked[0].
    member->open();
    LinkedValues values {};
    values[0] = depth;
    member->claimSlot (values);
    member->groupChanged (static_cast<float> (group));
    member->publish (static_cast<float> (group), values);
    // The caller keeps the instance, and with it the slot's lock, for as long as it holds this
    // pointer.
    return member;
}
} // namespace

TEST_F (StageFixture, ShowsGroupsMembersAndStaleOwners)
{
    const auto first = memberOf (3, 40.0f);
    const auto second = memberOf (3, 10.0f);
    // Group 0 counts as outside every group.
    const auto loner = memberOf (0);
    abandonSlot (10, 3);
    abandonSlot (11, 9);
    auto& slots = surface().slots;
    // A NaN peak and, below, an infinite value and a NaN trim go into the file so the snapshot can
    // be checked for defaults instead of what it read.
    store (slots[first->getSlotIndex()].outputPeak, std::numeric_limits<float>::quiet_NaN());
    store (slots[second->getSlotIndex()].outputPeak, 0.5f);
    store (slots[second->getSlotIndex()].values[1], std::numeric_limits<float>::infinity());
    store (slots[second->getSlotIndex()].inputChannels, 2u);
    // Settings are indexed by group minus one, so settings[8] is group 9's record.
    store (surface().settings[8].trimDb, std::numeric_limits<float>::quiet_NaN());

    const auto& snapshot = look();
    ASSERT_EQ (snapshot.status, StageModel::FileStatus::ok);
    const auto& three = snapshot.group (3);
    EXPECT_TRUE (three.isInUse());
    // members lists 3 while liveMembers counts 2: the stale slot 10 is listed but not counted as
    // live.
    EXPECT_EQ (three.liveMembers, 2);
    ASSERT_EQ (three.members.size(), 3u);
    EXPECT_FLOAT_EQ (three.linked[0], 40.0f) << "the first live member's values";
    // The stale slot follows both live members in the list.
    EXPECT_EQ (three.members[2].slot, 10);
    EXPECT_TRUE (three.members[2].stale);
    EXPECT_FALSE (three.members[0].stale);

    const auto& second3 = three.members[1];
    EXPECT_EQ (second3.peak, 0.5f);
    EXPECT_EQ (second3.inputChannels, 2);
    // Infinity counts as not a number here too.
    EXPECT_FLOAT_EQ (second3.values[1], 0.0f) << "a value that is not a number shows the default";
    EXPECT_EQ (three.members[0].peak, 0.0f) << "a peak that is not a number shows silence";

    const auto& nine = snapshot.group (9);
    EXPECT_FALSE (nine.isInUse()) << "only a stale member";
    EXPECT_EQ (nine.members.size(), 1u);
    EXPECT_EQ (nine.settings.trimDb, 0.0f);
    // Only loner counts, since every other instance or slot belongs to group 3 or 9.
    EXPECT_EQ (snapshot.instancesOutsideGroups, 1);
}

TEST_F (StageFixture, ALookAtAFileThatHasNotChangedChangesNothing)
{
    const auto member = memberOf (2);
    abandonSlot (20, 2);
    // The first look takes in the live member and the abandoned slot; the later refreshes find the
    // same contents.
    look();
    // Three refreshes 0.6 s apart span 1.8 s, long enough for owners to be checked again, yet each
    // returns false because the snapshot has not changed.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (model.refresh (now += 0.6)) << "the window would be painted again for nothing";

    // A write to group 2's record, settings[1], is seen by a refresh only 0.01 s later.
    store (surface().settings[1].positionX, 0.25f);
    EXPECT_TRUE (model.refresh (now += 0.01));
}

TEST_F (StageFixture, EditsStayInTheRangesInstancesApplyAndCommandsCarryANewSequence)
{
    const auto member = memberOf (4);
    look();
    ASSERT_TRUE (model.isWritable());

    // Out-of-range values are clamped: x -0.5 to 0 and z 7 to 1, as the loads below show, with
    // trim 60 to kMaxTrimDb and interaction -3 to 0.
    model.setPosition (4, -0.5f, 0.25f, 7.0f);
    model.setTrim (4, 60.0f);
    model.setInteraction (4, -3.0f);
    model.setMute (4, true);
    // A command lands in the group's row at the linked parameter's index; tilt's 250 is stored as
    // 100.
    model.command (4, linkedIndexOf ("tilt"), 250.0f);
    model.command (4, linkedIndexOf ("depth"), std::numeric_limits<float>::quiet_NaN());

    // Group 4's record is settings[3].
    const auto& record = surface().settings[3];
    EXPECT_EQ (load (record.positionX), 0.0f);
    EXPECT_EQ (load (record.positionY), 0.25f);
    EXPECT_EQ (load (record.positionZ), 1.0f);
    EXPECT_EQ (load (record.trimDb), kMaxTrimDb);
    EXPECT_EQ (load (record.interactionAmount), 0.0f);
    EXPECT_EQ (load (record.mute), 1u);

    const auto& tilt = surface().commands[3][linkedIndexOf ("tilt")];
    EXPECT_EQ (load (tilt.plainValue), 100.0f);
    // Each issued command raises its entry's sequence; depth's entry at index 0 stays at 0.
    EXPECT_EQ (load (tilt.sequence), 1u);
    EXPECT_EQ (load (surface().commands[3][0].sequence), 0u) << "a value that is not a number is never issued";

    // The instance follows from its next poll, exactly as from veltrane-ctl surface.
    std::vector<std::pair<int, float>> applied;
    member->pollSurfaceCommands ([&] (int index, float value) { applied.emplace_back (index, value); });
    EXPECT_EQ (applied, (std::vector<std::pair<int, float>> { { linkedIndexOf ("tilt"), 100.0f } }));

    // A second command on the same entry moves its sequence to 2, so a poller can tell it from the
    // one already applied.
    model.command (4, linkedIndexOf ("tilt"), -20.0f);
    EXPECT_EQ (load (tilt.sequence), 2u);
    // The snapshot shows the commanded -20 at once, before the member polls.
    EXPECT_EQ (look().group (4).linked[static_cast<size_t> (linkedIndexOf ("tilt"))], -20.0f)
        << "before the member has taken it";
}

TEST_F (StageFixture, NamesAreUtf8CutAtACharacterInTheSurfaceBytes)
{
    look();
    struct Case
    {
        juce::String name, stored;
    };
    const auto thirtyOne = juce::String::repeatedString ("a", 31);
    // The name field holds 32 bytes. A name with a multi-byte character that fits is kept whole.
    // 31 one-byte characters plus a two-byte one would need 33 bytes, so that character is dropped
    // entirely. 40 b's are cut to 32, and an empty name stays empty.
    const Case cases[] = {
        { juce::CharPointer_UTF8 ("Str\xc3\xa4nge"), juce::CharPointer_UTF8 ("Str\xc3\xa4nge") },
        { thirtyOne + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")),
          thirtyOne }, // the two-byte character would pass 32
        { juce::String::repeatedString ("b", 40), juce::String::repeatedString ("b", 32) },
        { {}, {} },
    };
    for (const auto& c : cases)
    {
        // Group 2's name lives in settings[1]; it is read back both as raw bytes via readName and
        // through a refresh.
        model.setName (2, c.name);
        EXPECT_EQ (StageModel::readName (surface().settings[1]), c.stored) << c.name;
        EXPECT_EQ (look().group (2).name, c.stored);
    }

    // Bytes another program left that are not UTF-8 show no name, never garbage.
    surface().settings[1].surfaceBytes[0] = 0xc0;
    surface().settings[1].surfaceBytes[1] = 0x80;
    EXPECT_EQ (look().group (2).name, "");
}

TEST_F (StageFixture, TwoStagesShowTheSameFileAndTheLastWriteWins)
{
    const auto member = memberOf (6);
    StageModel other { getShmFilePath() };
    look();
    // Both models refresh at the same time, so their snapshots can be compared later.
    other.refresh (now);

    model.setPosition (6, 0.2f, 0.0f, 0.3f);
    // The second write overwrites the first in the file; the first model's look shows 0.9, not its
    // own 0.2.
    other.setPosition (6, 0.9f, 0.1f, 0.8f);
    EXPECT_EQ (look().group (6).settings.x, 0.9f);
    other.refresh (now);
    // Both snapshots match because each holds only what the file holds.
    EXPECT_TRUE (other.getSnapshot() == model.getSnapshot());
}

TEST_F (StageFixture, AFileThatIsNotUsableIsReportedUntouchedUntilItIsUsableAgain)
{
    const char* path = getShmFilePath();
    struct Case
    {
        const char* name;
        std::function<void()> make;
        StageModel::FileStatus status;
    };
    // The cases cover text shorter than the layout, a full-size file of zeros with its first byte
    // set, a FIFO, and a symbolic link to a full-size file, which the model reports as unusable
    // instead of following.
    const Case cases[] = {
        { "short", [path] { juce::File (path).replaceWithText ("short"); }, StageModel::FileStatus::tooShort },
        { "other version",
          [path]
          {
              juce::MemoryBlock bytes (kGroupFileSize, true);
              bytes[0] = 2;
              juce::File (path).replaceWithData (bytes.getData(), bytes.getSize());
          },
          StageModel::FileStatus::otherVersion },
        { "FIFO", [path] { ::mkfifo (path, 0600); }, StageModel::FileStatus::unusable },
        { "link",
          [path]
          {
              const auto target = juce::File (path).getSiblingFile ("elsewhere.shm");
              juce::MemoryBlock bytes (kGroupFileSize, true);
              target.replaceWithData (bytes.getData(), bytes.getSize());
              ::symlink (target.getFullPathName().toRawUTF8(), path);
          },
          StageModel::FileStatus::unusable },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ::unlink (path);
        // The path was unlinked first, so each case starts from nothing, even after the previous
        // case's member created a file.
        c.make();
        // Read only what cannot block the reader: not the FIFO.
        const bool regular = c.status != StageModel::FileStatus::unusable;
        // A baseline for regular files only, which the refresh must leave unchanged.
        const auto before = regular ? juce::File (path).loadFileAsString() : juce::String();
        StageModel stage { path };
        stage.refresh (0.0);
        EXPECT_EQ (stage.getSnapshot().status, c.status);
        // Each failure yields a problem text and leaves the model not writable.
        EXPECT_TRUE (stage.describeProblem().isNotEmpty());
        EXPECT_FALSE (stage.isWritable());
        if (regular)
        {
            EXPECT_EQ (juce::File (path).loadFileAsString(), before) << "neither extended nor initialised";
        }

        // An instance makes the file usable; the stage follows at its next try.
        ::unlink (path);
        // The member creates a fresh, usable file at the path.
        const auto member = memberOf (1);
        // kRetrySeconds after the first try at time 0, the model tries the file again.
        stage.refresh (StageModel::kRetrySeconds);
        EXPECT_EQ (stage.getSnapshot().status, StageModel::FileStatus::ok);
        EXPECT_TRUE (stage.getSnapshot().group (1).isInUse());
    }
    // The unlink calls remove only the link, so the target beside it is deleted here.
    juce::File (path).getSiblingFile ("elsewhere.shm").deleteFile();
}

TEST_F (StageFixture, FollowsAFileInitialisedReplacedOrCreatedUnderIt)
{
    const char* path = getShmFilePath();
    // The file is missing at first; this look creates it at full size.
    look();
    ASSERT_EQ (sizeOf (path), static_cast<off_t> (kGroupFileSize)) << "a missing file is made as instances make it";
    {
        SharedGroupMemory other;
        // A second mapping of the same file, opened without creating it, writes to the file as
        // another program would.
        ASSERT_TRUE (other.open (path, SharedGroupMemory::Creation::openExisting));
        EXPECT_EQ (load (other.file()->header.version), kLayoutVersion);
        EXPECT_EQ (load (other.file()->settings[0].surfaceWords[1]), 1u);

        // Another program writes another layout version over it.
        store (other.file()->header.version, 9u);
        // After the version is changed to 9, the next look reports otherVersion.
        EXPECT_EQ (look().status, StageModel::FileStatus::otherVersion);
    }

    // The file is removed and made afresh by a new instance.
    ::unlink (path);
    // The inner scope has already closed the second mapping; the new member creates a fresh file
    // at the same path, and the model follows it.
    const auto member = memberOf (12);
    EXPECT_EQ (look().status, StageModel::FileStatus::ok);
    EXPECT_TRUE (model.getSnapshot().group (12).isInUse());
}

TEST (StageGroups, InteractionWeightFollowsDistance)
{
    struct Case
    {
        float dx, dz, weight;
    };
    // Offsets of the other group along x and z. (0.3, 0.4) lies 0.5 away and weighs 0.25. The
    // weight holds at 0.985 up to 0.005, falls to 0.1 at 0.6 and reaches 0 by 0.665.
    const Case cases[] = {
        { 0.0f, 0.0f, 0.985f }, { 0.005f, 0.0f, 0.985f }, { 0.3f, 0.4f, 0.25f },
        { 0.0f, 0.6f, 0.1f },   { 0.0f, 0.665f, 0.0f },   { 1.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        // Both start from default Settings, so only the offsets differ.
        Settings own, other;
        other.x += c.dx;
        other.z += c.dz;
        EXPECT_NEAR (interactionWeight (own, other), c.weight, 1.0e-5f) << c.dx << ", " << c.dz;
    }
}

TEST (StageMeter, AttacksAtOnceReleasesAtTwentyDecibelsASecondAndHoldsItsPeak)
{
    PeakMeter meter;
    // update takes a linear level and the seconds since the previous update; 1.0 reads as 0 dB.
    meter.update (1.0f, 0.0);
    EXPECT_FLOAT_EQ (meter.getLevelDb(), 0.0f);

    // Half a second of silence releases 20 dB/s × 0.5 = 10 dB.
    meter.update (0.0f, 0.5);
    EXPECT_FLOAT_EQ (meter.getLevelDb(), -10.0f);
    EXPECT_FLOAT_EQ (meter.getHoldDb(), 0.0f) << "held";
    meter.update (0.0f, 0.5);
    meter.update (0.0f, 0.6); // 1.6 s after the peak: the hold falls too
    // The three silent updates add up to 0.5 + 0.5 + 0.6 = 1.6 s, and 20 × 1.6 = 32 dB below the
    // peak.
    EXPECT_FLOAT_EQ (meter.getLevelDb(), -32.0f);
    EXPECT_LT (meter.getHoldDb(), 0.0f);
    // The falling hold never drops below the level.
    EXPECT_GE (meter.getHoldDb(), meter.getLevelDb());

    // After ten seconds with an infinite input, the meter sits at its floor and has stopped
    // moving.
    meter.update (std::numeric_limits<float>::infinity(), 10.0);
    EXPECT_FLOAT_EQ (meter.getLevelDb(), PeakMeter::kFloorDb) << "not a number: silence";
    EXPECT_FALSE (meter.isMoving());
}
