#pragma once

#include "group/SurfaceAccess.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

/** The control surface's view of the shared group file: which instances sit
    in which group, where the groups stand and what they are set to; and the
    edits the surface writes back. Knows nothing of windows, so that it can
    be tested and fuzzed on its own.

    The file is read, never trusted: a missing, foreign, short, re-initialised
    or replaced file is reported and the model keeps trying, so the stage
    works again as soon as the file does. It writes only what a control
    surface owns (commands and group settings), and creates a missing file
    only the way an instance does. */
class StageModel
{
public:
    enum class FileStatus
    {
        ok,
        noPath,       // HOME is too long for the file's path
        unusable,     // not a regular file of this user, unreadable, or not creatable
        tooShort,     // shorter than the layout
        otherVersion, // not initialised in this layout
    };

    struct Member
    {
        int slot = 0;
        int inputChannels = 0;
        DepthGroup::LinkedValues values {}; // finite, as published
        float peak = 0.0f;                  // linear, finite, 0 or more
        bool stale = false;                 // claimed by an owner that has ended

        bool operator== (const Member& other) const noexcept;
    };

    struct Group
    {
        int number = 0; // 1..24
        juce::String name;
        DepthGroup::Settings settings;
        std::vector<Member> members; // every claimed slot carrying the group, live or stale
        int liveMembers = 0;
        /** The group's linked values: the last value the surface commanded
            for each, which every member takes at its next block; for one
            never commanded, the value its first live member publishes (its
            first member's, stale or not, when none is live). */
        DepthGroup::LinkedValues linked {};

        bool isInUse() const noexcept { return liveMembers > 0; }
        bool operator== (const Group& other) const noexcept;
    };

    struct Snapshot
    {
        FileStatus status = FileStatus::unusable;
        std::array<Group, DepthGroup::kNumGroups> groups;
        int instancesOutsideGroups = 0; // live instances in no group

        const Group& group (int number) const { return groups[static_cast<size_t> (number - 1)]; }
        bool operator== (const Snapshot& other) const noexcept;
    };

    /** path: the group file; empty when there is none (HOME too long). */
    explicit StageModel (std::string path);

    /** Reads the file again, first opening it again when it is not usable
        (at most every kRetrySeconds) or has been replaced on disk. `now`
        is a time in seconds, for those retries and for how often owners are
        checked for life. True when anything the snapshot shows changed. */
    bool refresh (double now);

    const Snapshot& getSnapshot() const noexcept { return snapshot; }
    const std::string& getPath() const noexcept { return path; }
    /** What is wrong with the file, in words for the window; empty when all is well. */
    juce::String describeProblem() const;
    bool isWritable() const noexcept { return snapshot.status == FileStatus::ok && memory != nullptr; }

    // Edits: each limited to the range instances apply, then stored with
    // atomic stores. Ignored while the file is not usable.
    void setPosition (int group, float x, float y, float z);
    void setMute (int group, bool mute);
    void setTrim (int group, float trimDb);
    void setInteraction (int group, float amount);
    /** Up to 32 bytes of UTF-8 (cut at a character boundary), NUL-padded. */
    void setName (int group, const juce::String& name);
    /** A surface command for one linked parameter of the group, limited to
        the parameter's range: every member follows from its next block. */
    void command (int group, int linkedIndex, float plainValue);

    /** The group name held by the 32 surface-owned bytes of a settings
        record: UTF-8 up to the first NUL; bytes that are not UTF-8 give "". */
    static juce::String readName (const DepthGroup::GroupSettings& record);
    static constexpr double kRetrySeconds = 0.5;
    static constexpr double kLivenessSeconds = 0.5;

private:
    bool reopen (double now);
    bool fileWasReplaced() const;
    Snapshot read (double now);
    DepthGroup::GroupSettings* settingsFor (int group) const noexcept;

    const std::string path;
    std::unique_ptr<DepthGroup::SharedGroupMemory> memory;
    Snapshot snapshot;
    juce::uint32 foundVersion = 0;
    double lastAttempt = -1.0e9;
    double lastLivenessCheck = -1.0e9;
    std::array<bool, DepthGroup::kNumSlots> staleSlots {};
};
