/*
 * Maps the shared group file, turns it into Snapshots for the window, and writes the surface's
 * edits back into it. refresh is the entry point. It detects a missing, detached or replaced
 * mapping and reopens it, with a retry delay while nothing is mapped. Otherwise it reads a new
 * Snapshot and reports whether it differs from the last one. read copies each group's settings and
 * name, gathers every active slot as a member of its group, marks stale owners at a limited rate
 * and overlays commanded linked values. The setters write only while the file is open and
 * writable, clamping values to their ranges.
 */
#include "stage/StageModel.h"

#include "processor/ParameterLayout.h"

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

using namespace DepthGroup;

namespace
{
// Group names live in surfaceBytes, so that field's size is the name's byte limit.
constexpr size_t kNameBytes = sizeof (GroupSettings::surfaceBytes);

/** A published value as the window may show it: within the parameter's
    range, and its default when it is not a number at all. */
float shownValue (int linkedIndex, float value) noexcept
{
    const auto& row = ParameterLayout::rowOf (ParameterLayout::kLinkedParameters[static_cast<size_t> (linkedIndex)]);
    // For example, a published NaN shows the parameter's default, and a value past the maximum
    // shows the maximum.
    return std::isfinite (value) ? juce::jlimit (row.minimum, row.maximum, value) : row.defaultValue;
}

// Non-finite or non-positive peaks show as silence.
float shownPeak (float peak) noexcept { return std::isfinite (peak) && peak > 0.0f ? peak : 0.0f; }
} // namespace

bool StageModel::Member::operator== (const Member& other) const noexcept
{
    // Floats are compared exactly, so any change in a published value or peak counts as a change
    // and leads to a repaint.
    return slot == other.slot && inputChannels == other.inputChannels && values == other.values && peak == other.peak &&
           stale == other.stale;
}

bool StageModel::Group::operator== (const Group& other) const noexcept
{
    return number == other.number && name == other.name && settings.mute == other.settings.mute &&
           settings.trimDb == other.settings.trimDb && settings.interactionAmount == other.settings.interactionAmount &&
           settings.x == other.settings.x && settings.y == other.settings.y && settings.z == other.settings.z &&
           members == other.members && liveMembers == other.liveMembers && linked == other.linked;
}

bool StageModel::Snapshot::operator== (const Snapshot& other) const noexcept
{
    return status == other.status && groups == other.groups && instancesOutsideGroups == other.instancesOutsideGroups;
}

StageModel::StageModel (std::string filePath)
    : path (std::move (filePath))
{
    // Group numbers start at 1, so index 0 holds group 1; every fresh Snapshot repeats this
    // numbering.
    for (int g = 1; g <= kNumGroups; ++g)
        snapshot.groups[static_cast<size_t> (g - 1)].number = g;
}

juce::String StageModel::describeProblem() const
{
    switch (snapshot.status)
    {
        case FileStatus::ok:
            return {};
        case FileStatus::noPath:
            // Each status maps to a one-line explanation for the stage view; ok maps to an empty
            // string.
            return "No group file: HOME is too long for its path, so instances use none either.";
        case FileStatus::unusable:
            return "Cannot use the group file " + juce::String (path) +
                   ": it is not a regular file of yours, or cannot be read or created.";
        case FileStatus::tooShort:
            return "The group file " + juce::String (path) + " is cut short (under " +
                   juce::String (static_cast<int> (kGroupFileSize)) +
                   " bytes). The next instance to start restores it.";
        case FileStatus::otherVersion:
            return "The group file " + juce::String (path) + " holds layout version " + juce::String (foundVersion) +
                   ", not " + juce::String (kLayoutVersion) + ". The next instance to start initialises it.";
    }
    return {};
}

bool StageModel::fileWasReplaced() const
{
    struct stat onDisk
    {
    }, mapped {};
    // If either stat fails, the mapping is treated as replaced, so refresh reopens it.
    if (::stat (path.c_str(), &onDisk) != 0 || ::fstat (memory->fd, &mapped) != 0)
        return true;
    // The mapping counts as replaced when the path now names another file (device or inode differ)
    // or the mapped file has been cut below the layout size.
    return onDisk.st_dev != mapped.st_dev || onDisk.st_ino != mapped.st_ino ||
           mapped.st_size < static_cast<off_t> (kGroupFileSize);
}

bool StageModel::reopen (double now)
{
    memory.reset();
    // Every attempt, successful or not, restarts the retry delay.
    lastAttempt = now;
    if (path.empty())
    {
        snapshot.status = FileStatus::noPath;
        return false;
    }

    auto candidate = std::make_unique<SharedGroupMemory>();
    struct stat info
    {
    };
    // Only a path that does not exist at all is created. lstat does not follow a symbolic link, so
    // anything present at the path, a link included, goes to openForWriting instead.
    if (::lstat (path.c_str(), &info) != 0 && errno == ENOENT)
    {
        // No file yet: made and initialised exactly as an instance makes it.
        if (! candidate->open (path.c_str(), SharedGroupMemory::Creation::createIfMissing))
        {
            snapshot.status = FileStatus::unusable;
            return false;
        }
        memory = std::move (candidate);
        snapshot.status = FileStatus::ok;
        return true;
    }

    // An existing file is used only when it is whole and in this layout:
    // the stage neither extends nor initialises it, in one step, so nothing
    // can change it between a check and the mapping.
    switch (candidate->openForWriting (path.c_str()))
    {
        case SharedGroupMemory::ReadStatus::mapped:
            break;
        case SharedGroupMemory::ReadStatus::unusable:
            snapshot.status = FileStatus::unusable;
            return false;
        case SharedGroupMemory::ReadStatus::tooShort:
            snapshot.status = FileStatus::tooShort;
            return false;
        case SharedGroupMemory::ReadStatus::otherVersion:
            // The version found is kept for describeProblem.
            foundVersion = candidate->foundVersion;
            snapshot.status = FileStatus::otherVersion;
            return false;
    }

    memory = std::move (candidate);
    snapshot.status = FileStatus::ok;
    return true;
}

bool StageModel::refresh (double now)
{
    const bool broken = memory == nullptr || memory->isDetached() || fileWasReplaced();
    if (broken)
    {
        // With nothing mapped, reopening is tried at most once per kRetrySeconds; a mapping that
        // became detached or replaced is reopened at once.
        if (memory == nullptr && now - lastAttempt < kRetrySeconds)
            return false;
        if (! reopen (now))
        {
            // On failure the snapshot becomes empty numbered groups carrying the failure status,
            // so the views drop everything read before.
            Snapshot failed;
            failed.status = snapshot.status;
            for (int g = 1; g <= kNumGroups; ++g)
                failed.groups[static_cast<size_t> (g - 1)].number = g;
            // True only on the first failing refresh or when the failure status changes, so
            // repeated identical failures report nothing new.
            const bool changed = ! (failed == snapshot);
            snapshot = failed;
            return changed;
        }
        lastLivenessCheck = -1.0e9; // owners are checked at once in a new file
    }

    auto next = read (now);
    const bool changed = ! (next == snapshot);
    snapshot = std::move (next);
    return changed;
}

StageModel::Snapshot StageModel::read (double now)
{
    Snapshot next;
    for (int g = 1; g <= kNumGroups; ++g)
        next.groups[static_cast<size_t> (g - 1)].number = g;

    const auto& file = *memory->view();
    // Dropping the mapping here sends the next refresh through the retry delay before it tries
    // again.
    if (const auto version = load (file.header.version); version != kLayoutVersion)
    {
        // Initialised into another layout since it was opened.
        foundVersion = version;
        memory.reset();
        lastAttempt = now;
        next.status = FileStatus::otherVersion;
        return next;
    }
    next.status = FileStatus::ok;

    // Whether an owner lives takes a system call per slot: not every frame.
    const bool checkOwners = now - lastLivenessCheck >= kLivenessSeconds;
    // Between checks, each slot keeps the stale flag it got at the last check in staleSlots.
    if (checkOwners)
        lastLivenessCheck = now;

    for (int g = 1; g <= kNumGroups; ++g)
    {
        auto& group = next.groups[static_cast<size_t> (g - 1)];
        const auto& record = file.settings[g - 1];
        group.name = readName (record);
        group.settings = readSettings (record);
    }

    std::array<bool, kNumGroups> hasLinked {};
    for (int i = 0; i < kNumSlots; ++i)
    {
        const auto& slot = file.slots[i];
        if (load (slot.active) == 0)
        {
            // An inactive slot clears its flag, so an instance that later takes the slot counts as
            // live until the next check.
            staleSlots[static_cast<size_t> (i)] = false;
            continue;
        }
        if (checkOwners)
            staleSlots[static_cast<size_t> (i)] =
                load (slot.owner) != 0 && memory->probeSlot (i) == SharedGroupMemory::SlotLock::free;

        Member member;
        member.slot = i;
        member.stale = staleSlots[static_cast<size_t> (i)];
        // Channel counts are capped at 1024 before conversion to int.
        member.inputChannels = static_cast<int> (juce::jmin (load (slot.inputChannels), 1024u));
        member.peak = shownPeak (load (slot.outputPeak));
        for (int v = 0; v < kNumLinked; ++v)
            member.values[static_cast<size_t> (v)] = shownValue (v, load (slot.values[v]));

        const int number = load (slot.groupNumber);
        // Active slots outside any active group are only counted, and only when live.
        if (! GroupMembership::isActiveGroup (number))
        {
            next.instancesOutsideGroups += member.stale ? 0 : 1;
            continue;
        }

        auto& group = next.groups[static_cast<size_t> (number - 1)];
        auto& linkedTaken = hasLinked[static_cast<size_t> (number - 1)];
        // The group's linked values come from its first member in slot order, except that a stale
        // first member's values stand only until the first live member replaces them. For example,
        // with slot 2 stale and slot 5 live in group 3, linked is taken from slot 2 and then from
        // slot 5; later live members change nothing.
        if (! member.stale && group.liveMembers == 0)
            linkedTaken = false; // a live member's values win over a stale one's
        if (! linkedTaken)
        {
            group.linked = member.values;
            linkedTaken = true;
        }
        group.liveMembers += member.stale ? 0 : 1;
        group.members.push_back (member);
    }

    // What the surface commanded is what every member takes at its next
    // block: shown from the moment it is issued, whether or not a host is
    // running the members now.
    for (int g = 1; g <= kNumGroups; ++g)
        for (int i = 0; i < kNumLinked; ++i)
        {
            const auto& command = file.commands[g - 1][i];
            // A sequence of zero means no command was ever issued for that value.
            if (load (command.sequence) != 0)
                next.groups[static_cast<size_t> (g - 1)].linked[static_cast<size_t> (i)] =
                    shownValue (i, load (command.plainValue));
        }
    return next;
}

GroupSettings* StageModel::settingsFor (int group) const noexcept
{
    // Null unless the file is open for writing and the group is active, so each setter quietly
    // ignores any other call.
    if (! isWritable() || ! GroupMembership::isActiveGroup (group))
        return nullptr;
    return &memory->file()->settings[group - 1];
}

void StageModel::setPosition (int group, float x, float y, float z)
{
    auto* settings = settingsFor (group);
    // Non-finite coordinates leave the position unchanged; finite ones are clamped to the position
    // range, each axis on its own.
    if (settings == nullptr || ! std::isfinite (x) || ! std::isfinite (y) || ! std::isfinite (z))
        return;
    store (settings->positionX, juce::jlimit (kMinPosition, kMaxPosition, x));
    store (settings->positionY, juce::jlimit (kMinPosition, kMaxPosition, y));
    store (settings->positionZ, juce::jlimit (kMinPosition, kMaxPosition, z));
}

void StageModel::setMute (int group, bool mute)
{
    if (auto* settings = settingsFor (group))
        store (settings->mute, mute ? 1u : 0u);
}

void StageModel::setTrim (int group, float trimDb)
{
    // Non-finite trims are ignored, and others are clamped to kMinTrimDb..kMaxTrimDb.
    if (auto* settings = settingsFor (group); settings != nullptr && std::isfinite (trimDb))
        store (settings->trimDb, juce::jlimit (kMinTrimDb, kMaxTrimDb, trimDb));
}

void StageModel::setInteraction (int group, float amount)
{
    // Interaction is stored as a percentage clamped to 0..100.
    if (auto* settings = settingsFor (group); settings != nullptr && std::isfinite (amount))
        store (settings->interactionAmount, juce::jlimit (0.0f, 100.0f, amount));
}

void StageModel::setName (int group, const juce::String& name)
{
    auto* settings = settingsFor (group);
    if (settings == nullptr)
        return;

    // Cut at a character boundary: never half a character in the file.
    auto text = name.toUTF8();
    // length ends as the byte count of the longest prefix of whole characters that fits in
    // kNameBytes; a multi-byte character that would cross the limit is left out entirely.
    size_t length = 0;
    for (auto next = text; ! next.isEmpty();)
    {
        auto after = next;
        after.getAndAdvance();
        const auto end = static_cast<size_t> (after.getAddress() - text.getAddress());
        if (end > kNameBytes)
            break;
        length = end;
        next = after;
    }

    // Every byte of the field is written, with zeros after the name, so a shorter name leaves no
    // tail of the previous one. readName rejects invalid UTF-8, so a byte mix seen while this runs
    // shows as an empty name.
    for (size_t i = 0; i < kNameBytes; ++i)
    {
        const auto byte = i < length ? static_cast<std::uint8_t> (text.getAddress()[i]) : std::uint8_t { 0 };
        __atomic_store_n (&settings->surfaceBytes[i], byte, __ATOMIC_RELAXED);
    }
}

juce::String StageModel::readName (const GroupSettings& record)
{
    char bytes[kNameBytes + 1] = {};
    size_t length = 0;
    // Reads up to the first zero byte or the whole field; a full field without a zero still ends
    // at the extra byte of bytes, which stays zero.
    while (length < kNameBytes)
    {
        bytes[length] = static_cast<char> (__atomic_load_n (&record.surfaceBytes[length], __ATOMIC_RELAXED));
        if (bytes[length] == 0)
            break;
        ++length;
    }

    // Invalid UTF-8 yields an empty name.
    if (! juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (length)))
        return {};
    return juce::String::fromUTF8 (bytes, static_cast<int> (length));
}

void StageModel::command (int group, int linkedIndex, float plainValue)
{
    // Inactive groups, out-of-range indices and non-finite values are dropped; any other value is
    // clamped to the parameter's range before issueCommand.
    if (! isWritable() || ! GroupMembership::isActiveGroup (group) || linkedIndex < 0 || linkedIndex >= kNumLinked ||
        ! std::isfinite (plainValue))
        return;

    const auto& row = ParameterLayout::rowOf (ParameterLayout::kLinkedParameters[static_cast<size_t> (linkedIndex)]);
    issueCommand (memory->file()->commands[group - 1][linkedIndex],
                  juce::jlimit (row.minimum, row.maximum, plainValue));
}
