#pragma once

#include "group/GroupFileLayout.h"

namespace DepthGroup
{
/** The group file's path: "$HOME/.quillmar_depth_groups.shm", or
    "/tmp/quillmar_depth_groups.shm" without HOME. Computed once per
    process, on first use, safely from any thread. */
const char* getShmFilePath();

/** A new identity for a slot's owner: this process's id in the upper 32 bits
    and a per-process instance count, never 0, in the lower 32. */
std::uint64_t makeOwner() noexcept;

/** The process id an owner names, or 0 when it names none (a free slot, an
    owner written without a process id, or a value no process id can have). */
int ownerProcessId (std::uint64_t owner) noexcept;

/** True only when the owner names a process that no longer exists, so its
    slot can be taken over. Owners naming no process, this process or a
    process that cannot be checked count as alive. Makes a system call. */
bool isOwnerProcessGone (std::uint64_t owner) noexcept;

/** One process's mapping of the group file. Opening never follows a symbolic
    link and uses the file only when it is a regular file owned by this user;
    anything else leaves the mapping empty and the instance without groups. */
class SharedGroupMemory
{
public:
    enum class Creation
    {
        createIfMissing,
        openExisting
    };

    enum class ReadStatus
    {
        mapped,
        unusable,    // missing, not a regular file of this user, or unreadable
        tooShort,    // shorter than the layout
        otherVersion // not initialised in this layout
    };

    SharedGroupMemory() = default;
    ~SharedGroupMemory();

    /** Opens, sizes and maps the file, initialising it unless it already
        carries the current layout version. Returns whether it is mapped.
        Never waits long for another opener: without the lock it goes on. */
    bool open (const char* path, Creation creation = Creation::createIfMissing);

    /** Maps an existing file for reading only: nothing is created, extended or
        initialised. Anything but a complete file in the current layout is
        left unmapped, with the version found kept in foundVersion. */
    ReadStatus openForReading (const char* path);

    bool isMapped() const noexcept { return mapping != nullptr; }
    /** The writable mapping; null when nothing is mapped or it is read-only. */
    GroupFile* file() const noexcept { return readOnly ? nullptr : mapping; }
    const GroupFile* view() const noexcept { return mapping; }

    int fd = -1;
    std::uint32_t foundVersion = 0;

private:
    void initialise() noexcept;
    void close() noexcept;

    GroupFile* mapping = nullptr;
    bool readOnly = false;

    SharedGroupMemory (const SharedGroupMemory&) = delete;
    SharedGroupMemory& operator= (const SharedGroupMemory&) = delete;
};
} // namespace DepthGroup
