#include "group/GroupMembership.h"

#include "group/SurfaceAccess.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace DepthGroup
{
namespace
{
    /** For the fields published every block: leaves the field as a store
        would, but stores only when the bits differ. A sequentially
        consistent store is a full fence (some 8 ns); a load is not. */
    template <typename T>
    void storeChanged (T& field, T value) noexcept
    {
        const T current = load (field);
        if (std::memcmp (&current, &value, sizeof (T)) != 0)
            store (field, value);
    }

    bool takeFreeSlot (InstanceSlot& slot, std::uint64_t owner) noexcept
    {
        // A free slot's owner reads 0, unless an abandoned owner was left
        // behind with the slot marked free. Another claimer taking that owner
        // over at the same moment must not win as well, so the owner is
        // swapped too, from the value it had before the slot was taken:
        // whoever swaps it first wins. An owner that turned 0 meanwhile is a
        // release finishing (no one takes a slot over from 0): take it from 0.
        const auto previous = load (slot.owner);
        if (! compareAndSwap (slot.active, 0u, 1u))
            return false;

        return compareAndSwap (slot.owner, previous, owner) || compareAndSwap (slot.owner, std::uint64_t { 0 }, owner);
    }

    /** Takes over a claimed slot whose lock this claimer holds: its owner
        ended without releasing it (in whatever pid namespace it ran). The
        owner is swapped, not stored, and an owner of 0 (a claim half made) is
        left alone: a writer that takes no lock may be at the slot too. */
    bool takeOverAbandonedSlot (InstanceSlot& slot, std::uint64_t owner) noexcept
    {
        const auto previous = load (slot.owner);
        if (previous == 0 || ! compareAndSwap (slot.owner, previous, owner))
            return false;

        store (slot.active, 1u);
        return true;
    }
} // namespace

void GroupMembership::open (const char* path) { memory.open (path); }

void GroupMembership::claimSlot (const LinkedValues& values) noexcept
{
    slotIndex = -1;
    slotLocked = false;
    if (! memory.isMapped())
        return;

    if (owner == 0)
        owner = makeOwner();

    for (int i = 0; i < kNumSlots; ++i)
    {
        // The slot's lock first: held by a live owner (or a claimer), the
        // slot is skipped whatever it reads. Where the system offers no lock,
        // only free slots are taken.
        const auto lock = memory.lockSlot (i);
        if (lock == SharedGroupMemory::SlotLock::heldElsewhere)
            continue;

        const bool locked = lock == SharedGroupMemory::SlotLock::acquired;
        auto& slot = memory.file()->slots[i];
        const bool taken =
            load (slot.active) == 0 ? takeFreeSlot (slot, owner) : locked && takeOverAbandonedSlot (slot, owner);
        if (! taken)
        {
            if (locked)
                memory.unlockSlot (i);
            continue;
        }

        slotIndex = i;
        slotLocked = locked;
        store (slot.groupNumber, 0);
        for (std::size_t v = 0; v < values.size(); ++v)
            store (slot.values[v], values[v]);
        return;
    }
}

void GroupMembership::releaseSlot() noexcept
{
    if (! hasValidSlot())
        return;

    const int index = slotIndex;
    auto& slot = memory.file()->slots[index];
    slotIndex = -1;

    // A file initialised again since the claim may have handed the slot on.
    if (load (slot.owner) == owner)
    {
        // active goes last: until it reads 0 no claimer can take the slot, so
        // nothing stored here lands on a new owner's fields.
        store (slot.groupNumber, 0);
        if (compareAndSwap (slot.owner, owner, std::uint64_t { 0 }))
            store (slot.active, 0u);
    }

    // The lock goes after the slot reads free: a claimer holding it finds
    // the slot free, never a live slot it could take over.
    if (std::exchange (slotLocked, false))
        memory.unlockSlot (index);
}

void GroupMembership::groupChanged (float newValue) noexcept
{
    const int group = juce::roundToInt (newValue);
    info.currentGroup = group;
    if (hasValidSlot())
        store (memory.file()->slots[slotIndex].groupNumber, group);
}

void GroupMembership::linkedValueChanged (int linkedIndex, float newValue) noexcept
{
    if (info.applyingGroupValues.load() || ! isActiveGroup (info.currentGroup.load()))
        return;

    if (linkedIndex >= 0 && linkedIndex < kNumLinked && hasValidSlot())
        store (memory.file()->slots[slotIndex].values[linkedIndex], newValue);
}

void GroupMembership::publish (float rawGroup, const LinkedValues& values) noexcept
{
    const int group = juce::roundToInt (rawGroup);
    if (info.currentGroup.load() != group)
        info.currentGroup = group; // a store is a full fence: only when it changes
    if (! hasValidSlot())
        return;

    auto& slot = memory.file()->slots[slotIndex];
    storeChanged (slot.groupNumber, group);
    for (std::size_t i = 0; i < values.size(); ++i)
        storeChanged (slot.values[i], values[i]);
}

std::optional<float> GroupMembership::takeCommand (int group, int linkedIndex) noexcept
{
    const auto& command = memory.file()->commands[group - 1][linkedIndex];
    auto& seen = seenSequences[static_cast<std::size_t> (group - 1)][static_cast<std::size_t> (linkedIndex)];

    const auto sequence = load (command.sequence);
    if (sequence == seen)
        return std::nullopt;

    // Sequence first, value second: the surface writes them the other way round.
    seen = sequence;

    // 0 means never issued. A file initialised again reads 0 everywhere;
    // applying its zeros would move every linked parameter of a running
    // instance.
    if (sequence == 0)
        return std::nullopt;

    const float value = load (command.plainValue);
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

Settings GroupMembership::settingsOf (int group) const noexcept
{
    if (! isActiveGroup (group) || ! memory.isMapped())
        return {};
    return readSettings (memory.file()->settings[group - 1]);
}

std::uint32_t GroupMembership::groupsWithActiveSlots() const noexcept
{
    std::uint32_t groups = 0;
    for (const auto& slot : memory.file()->slots)
    {
        const int group = load (slot.groupNumber);
        if (isActiveGroup (group) && load (slot.active) != 0)
            groups |= 1u << group;
    }
    return groups;
}

Interaction GroupMembership::interactionFor (int group) const noexcept
{
    Interaction interaction;
    if (! isActiveGroup (group) || ! memory.isMapped())
        return interaction;

    const auto own = settingsOf (group);
    if (own.interactionAmount <= 0.5f)
        return interaction;

    // One pass over the slots finds the groups that have an instance.
    const auto occupied = groupsWithActiveSlots();
    float weightSum = 0.0f, zSum = 0.0f;
    for (int other = 1; other <= kNumGroups; ++other)
    {
        if (other == group || (occupied & (1u << other)) == 0)
            continue;

        const auto place = settingsOf (other);
        const float weight = interactionWeight (own, place);
        if (weight <= 0.0f)
            continue;

        weightSum += weight;
        zSum += (place.z - own.z) * weight;
    }

    if (weightSum <= 0.01f)
        return interaction;

    interaction.active = true;
    interaction.amount = own.interactionAmount / 100.0f;
    interaction.pull = zSum / weightSum * interaction.amount;
    return interaction;
}

void GroupMembership::storeOutputPeak (float peak) noexcept
{
    if (hasValidSlot())
        storeChanged (memory.file()->slots[slotIndex].outputPeak, peak);
}

void GroupMembership::storeInputChannels (int channels) noexcept
{
    if (hasValidSlot())
        store (memory.file()->slots[slotIndex].inputChannels, static_cast<std::uint32_t> (channels));
}
} // namespace DepthGroup
