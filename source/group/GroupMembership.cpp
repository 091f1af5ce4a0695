#include "GroupMembership.h"

#include "../dsp/GainStage.h"

#include <cmath>

namespace DepthGroup
{
namespace
{
    float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }
} // namespace

void GroupMembership::open (const char* path) { memory.open (path); }

void GroupMembership::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    for (std::size_t i = 0; i < linkedParameters.size(); ++i)
        linkedParameters[i] = state.getParameter (kLinkedParams[i]);
}

void GroupMembership::claimSlot (std::uint64_t owner, const LinkedValues& values) noexcept
{
    slotIndex = -1;
    if (! memory.isMapped())
        return;

    for (int i = 0; i < kNumSlots; ++i)
    {
        auto& slot = memory.file()->slots[i];
        if (! compareAndSwap (slot.active, 0u, 1u))
            continue;

        store (slot.owner, owner);
        slotIndex = i;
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

    auto& slot = memory.file()->slots[slotIndex];
    store (slot.active, 0u);
    store (slot.groupNumber, 0);
    store (slot.owner, std::uint64_t { 0 });
}

void GroupMembership::parameterChanged (const juce::String& parameterId, float newValue) noexcept
{
    if (parameterId == "group")
    {
        const int group = juce::roundToInt (newValue);
        info.currentGroup = group;
        if (hasValidSlot())
            store (memory.file()->slots[slotIndex].groupNumber, group);
        return;
    }

    if (info.applyingGroupValues.load() || ! isActiveGroup (info.currentGroup.load()))
        return;

    const int index = linkedIndexOf (parameterId.toRawUTF8());
    if (index >= 0 && hasValidSlot())
        store (memory.file()->slots[slotIndex].values[index], newValue);
}

void GroupMembership::publish (float rawGroup, const LinkedValues& values) noexcept
{
    const int group = juce::roundToInt (rawGroup);
    info.currentGroup = group;
    if (! hasValidSlot())
        return;

    auto& slot = memory.file()->slots[slotIndex];
    store (slot.groupNumber, group);
    for (std::size_t i = 0; i < values.size(); ++i)
        store (slot.values[i], values[i]);
}

void GroupMembership::pollSurfaceCommands()
{
    const int group = info.currentGroup.load();
    if (! isActiveGroup (group) || ! memory.isMapped())
        return;

    auto& commands = memory.file()->commands[group - 1];
    auto& seen = seenSequences[static_cast<std::size_t> (group - 1)];

    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        const auto sequence = load (commands[i].sequence);
        if (sequence == seen[i])
            continue;

        // Sequence first, value second: the surface writes them the other way round.
        seen[i] = sequence;
        const float value = load (commands[i].plainValue);
        auto* parameter = linkedParameters[i];
        if (parameter == nullptr || ! std::isfinite (value))
            continue;

        info.applyingGroupValues = true;
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (juce::jlimit (range.start, range.end, value)));
        info.applyingGroupValues = false;
    }
}

Settings GroupMembership::settingsOf (int group) const noexcept
{
    Settings settings;
    if (! isActiveGroup (group) || ! memory.isMapped())
        return settings;

    const auto& record = memory.file()->settings[group - 1];
    settings.mute = load (record.mute) != 0;
    settings.trimDb = finiteOr (load (record.trimDb), 0.0f);
    settings.interactionAmount = juce::jlimit (0.0f, 100.0f, finiteOr (load (record.interactionAmount), 0.0f));
    settings.x = finiteOr (load (record.positionX), 0.5f);
    settings.y = finiteOr (load (record.positionY), 0.0f);
    settings.z = finiteOr (load (record.positionZ), 0.0f);
    return settings;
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

DepthDSP::InteractionValues GroupMembership::interactionFor (int group) const noexcept
{
    DepthDSP::InteractionValues interaction;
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
        const float dx = place.x - own.x, dy = place.y - own.y, dz = place.z - own.z;
        const float distance = std::sqrt (dx * dx + dy * dy + dz * dz);
        const float weight = juce::jlimit (0.0f, 1.0f, distance < 0.01f ? 0.985f : 1.0f - 1.5f * distance);
        if (weight < 0.01f)
            continue;

        weightSum += weight;
        zSum += dz * weight;
    }

    if (weightSum <= 0.01f)
        return interaction;

    const float a = own.interactionAmount / 100.0f;
    const float v = zSum / weightSum * a;
    interaction.active = true;
    interaction.amount = a;
    interaction.highGain = DepthDSP::decibelsToGain (6.0f * v);
    interaction.lowGain = DepthDSP::decibelsToGain (-3.0f * v);
    interaction.coefficient = 0.35f * a + 0.05f;
    return interaction;
}

void GroupMembership::storeOutputPeak (float peak) noexcept
{
    if (hasValidSlot())
        store (memory.file()->slots[slotIndex].outputPeak, peak);
}

void GroupMembership::storeInputChannels (int channels) noexcept
{
    if (hasValidSlot())
        store (memory.file()->slots[slotIndex].inputChannels, static_cast<std::uint32_t> (channels));
}
} // namespace DepthGroup
