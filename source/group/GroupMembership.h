#pragma once

#include "group/SharedGroupMemory.h"

#include <atomic>
#include <optional>

namespace DepthGroup
{
/** This instance's group state, shared by every thread that changes a
    parameter and by the audio thread. */
struct InstanceInfo
{
    std::atomic<bool> applyingGroupValues { false }; // set while a surface command is applied
    std::atomic<int> currentGroup { 0 };             // 1..24 active, anything else no group
};

/** A group's settings as instances use them: values that are not finite
    numbers read as the initial ones, the trim is limited to the range the
    control surface writes and the interaction amount to 0..100, so no writer
    of the file can make the output non-finite or blow it up. */
struct Settings
{
    bool mute = false;
    float trimDb = 0.0f;
    float interactionAmount = 0.0f;
    float x = 0.5f, y = 0.0f, z = 0.0f;
};

/** Where the other active groups pull this one's sound, for one block:
    the filter that turns this into gains belongs to the audio chain. */
struct Interaction
{
    bool active = false;
    float amount = 0.0f; // a: the group's interaction amount, 0..1
    float pull = 0.0f;   // v: the weighted mean z offset of the other groups, times a
};

using LinkedValues = std::array<float, kNumLinked>;

/** One instance's side of the group file: its slot, publishing its group and
    linked values, and applying the control surface's commands for its group. */
class GroupMembership
{
public:
    /** Maps the group file at its usual path; without it the instance simply
        has no group behaviour. */
    void open (const char* path = getShmFilePath());

    /** Claims the lowest slot that is free or whose owner ended without
        releasing it, and publishes the starting values. A claimed slot's
        lock (SharedGroupMemory::lockSlot) is held until the release; a slot
        that reads claimed is taken over only when its lock can be had, so a
        live owner keeps its slot whatever process id its owner field names. */
    void claimSlot (const LinkedValues& values) noexcept;
    /** Frees the slot, unless the file has meanwhile given it to another
        owner, then drops its lock. */
    void releaseSlot() noexcept;

    bool isMapped() const noexcept { return memory.isMapped(); }
    /** True once the file was cut short under the mapping and the mapping
        replaced by zero pages: the instance then acts as if it had no file. */
    bool isDetachedFromFile() const noexcept { return memory.isDetached(); }
    int getSlotIndex() const noexcept { return slotIndex; }
    /** The identity this instance writes into its slot's owner field (0 until it claims). */
    std::uint64_t getOwner() const noexcept { return owner; }
    bool hasValidSlot() const noexcept { return memory.isMapped() && slotIndex >= 0 && slotIndex < kNumSlots; }
    static bool isActiveGroup (int group) noexcept { return group >= 1 && group <= kNumGroups; }

    int getCurrentGroup() const noexcept { return info.currentGroup.load(); }
    /** True only while a surface command is being applied. */
    bool isApplyingGroupValues() const noexcept { return info.applyingGroupValues.load(); }

    /** Any thread: the group parameter moved the instance; the slot shows it at once. */
    void groupChanged (float newValue) noexcept;
    /** Any thread: a linked parameter reaches the slot at once while in a
        group, unless a surface command set it. */
    void linkedValueChanged (int linkedIndex, float newValue) noexcept;

    // Audio thread.
    void publish (float rawGroup, const LinkedValues& values) noexcept;

    /** Hands every command of the current group not taken before to
        apply (linkedIndex, plainValue), in list order. The change it makes is
        not published as this instance's own: applyingGroupValues is set
        around the call. Nothing happens outside a group or without the file. */
    template <typename ApplyCommand>
    void pollSurfaceCommands (ApplyCommand&& apply)
    {
        const int group = getCurrentGroup();
        if (! isActiveGroup (group) || ! memory.isMapped())
            return;

        for (int i = 0; i < kNumLinked; ++i)
        {
            if (const auto value = takeCommand (group, i))
            {
                info.applyingGroupValues = true;
                apply (i, *value);
                info.applyingGroupValues = false;
            }
        }
    }

    Settings settingsOf (int group) const noexcept;
    Interaction interactionFor (int group) const noexcept;
    void storeOutputPeak (float peak) noexcept;
    void storeInputChannels (int channels) noexcept;

private:
    /** The value of a command with a new sequence, marking it taken; none
        when the sequence is not new, was never issued or the value is not a
        finite number. */
    std::optional<float> takeCommand (int group, int linkedIndex) noexcept;

    /** Bit g set for every group g that an active slot carries. */
    std::uint32_t groupsWithActiveSlots() const noexcept;

    SharedGroupMemory memory;
    int slotIndex = -1;
    bool slotLocked = false; // the slot's lock is held (not where the system offers none)
    std::uint64_t owner = 0;
    // Sequences of the commands already taken, per group and linked parameter.
    std::array<std::array<std::uint32_t, kNumLinked>, kNumGroups> seenSequences {};
    InstanceInfo info;
};
} // namespace DepthGroup
