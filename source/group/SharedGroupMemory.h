#pragma once

#include "group/GroupFileLayout.h"

#include <atomic>
#include <optional>
#include <string>

namespace DepthGroup
{
/** The longest group file path used, in bytes (without the terminating NUL). */
constexpr std::size_t kMaxGroupFilePathBytes = 511;

/** The group file's path for a value of HOME (null: HOME is unset):
    "HOME/.quillmar_depth_groups.shm", or "/tmp/quillmar_depth_groups.shm"
    without HOME. None when the path would be longer than
    kMaxGroupFilePathBytes: a shortened path could name any other file. */
std::optional<std::string> groupFilePathFor (const char* home);

/** groupFilePathFor (HOME), computed once per process, on first use, safely
    from any thread. Empty when there is none: no file has that name, so every
    instance runs without the group file. */
const char* getShmFilePath();

/** A new identity for a slot's owner: this process's id in the upper 32 bits
    and a per-process instance count, never 0, in the lower 32. The id is
    for people (veltrane-ctl shows it): in another pid namespace it names
    another process or none. Whether an owner lives, its slot's lock tells. */
std::uint64_t makeOwner() noexcept;

/** The process id an owner names, or 0 when it names none (a free slot, an
    owner written without a process id, or a value no process id can have). */
int ownerProcessId (std::uint64_t owner) noexcept;

struct MappingWatcher;

/** One process's mapping of the group file. Opening never follows a symbolic
    link and uses the file only when it is a regular file owned by this user;
    anything else leaves the mapping empty and the instance without groups.

    Every SharedGroupMemory opens the file itself, so each has its own open
    file description: the slot locks below conflict between any two of them,
    in one process or in two.

    A file cut shorter than the layout while mapped would make the next access
    to its missing pages fault (SIGBUS). A process-wide watcher thread, woken
    by the kernel only when a mapped file's size or attributes change, puts
    private zero pages in place of such a mapping, at the same address: from
    then on this mapping is detached from the file for good (it reads as a
    file with no slots, commands or settings, and writes reach no one) and its
    slot lock is dropped. Between the cut and the replacement, an access can
    still fault: nothing in the file can prevent that. */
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

    /** A slot's lock: a write lock on the slot's 72 bytes of the file, held
        through this mapping's open file description for as long as the slot
        is owned. The kernel drops it when its holder ends, whatever pid
        namespace the holder ran in: it is how a claimer tells a live owner
        from one that ended without releasing. */
    enum class SlotLock
    {
        acquired,      // lockSlot: taken (or already held) through this mapping
        free,          // probeSlot: no other open of the file holds it
        heldElsewhere, // another open of the file holds it
        unavailable    // the system cannot lock or test it (nothing mapped, or no lock support)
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

    /** The same for a control surface that writes commands and settings: a
        complete file in the current layout is mapped writable; anything else
        is left as it is, never created, extended or initialised. */
    ReadStatus openForWriting (const char* path);

    bool isMapped() const noexcept { return mapping != nullptr; }
    /** The writable mapping; null when nothing is mapped or it is read-only. */
    GroupFile* file() const noexcept { return readOnly ? nullptr : mapping; }
    const GroupFile* view() const noexcept { return mapping; }

    /** True once the file was found cut short and the mapping replaced by
        zero pages (see above). */
    bool isDetached() const noexcept { return detached.load(); }

    /** Takes slot index's lock without waiting; writable mappings only. */
    SlotLock lockSlot (int index) noexcept;
    void unlockSlot (int index) noexcept;
    /** Whether another open of the file holds slot index's lock; works on a
        read-only mapping too and takes nothing. */
    SlotLock probeSlot (int index) const noexcept;

    int fd = -1;
    std::uint32_t foundVersion = 0;

private:
    friend struct MappingWatcher;

    ReadStatus openWhole (const char* path, bool writable);
    void initialise() noexcept;
    void close() noexcept;
    /** Under the watcher's lock (its thread, or an opener registering):
        replaces the mapping when the file is shorter than the layout. */
    void detachIfCut() noexcept;

    GroupFile* mapping = nullptr;
    bool readOnly = false;
    std::atomic<bool> detached { false };

    SharedGroupMemory (const SharedGroupMemory&) = delete;
    SharedGroupMemory& operator= (const SharedGroupMemory&) = delete;
};
} // namespace DepthGroup
