#include "group/SharedGroupMemory.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DepthGroup
{
int linkedIndexOf (const char* parameterId) noexcept
{
    for (int i = 0; i < kNumLinked; ++i)
        if (std::strcmp (kLinkedParams[static_cast<std::size_t> (i)], parameterId) == 0)
            return i;
    return -1;
}

const char* getShmFilePath()
{
    // A function-local static is initialised exactly once, even when hosts
    // construct instances on several threads at once.
    static const struct Path
    {
        char text[512];
        Path()
        {
            if (const char* home = std::getenv ("HOME"))
                std::snprintf (text, sizeof (text), "%s/.quillmar_depth_groups.shm", home);
            else
                std::snprintf (text, sizeof (text), "%s", "/tmp/quillmar_depth_groups.shm");
        }
    } path;
    return path.text;
}

std::uint64_t makeOwner() noexcept
{
    static std::atomic<std::uint32_t> instances { 0 };
    std::uint32_t instance = 0;
    while (instance == 0)
        instance = ++instances;
    return static_cast<std::uint64_t> (static_cast<std::uint32_t> (getpid())) << 32 | instance;
}

int ownerProcessId (std::uint64_t owner) noexcept
{
    const auto pid = owner >> 32;
    return pid <= static_cast<std::uint64_t> (INT_MAX) ? static_cast<int> (pid) : 0;
}

bool isOwnerProcessGone (std::uint64_t owner) noexcept
{
    // kill with 0 or a negative id would address process groups: only a
    // plain process id is ever checked.
    const int pid = ownerProcessId (owner);
    if (pid <= 0 || pid == getpid())
        return false;
    return kill (pid, 0) != 0 && errno == ESRCH;
}

namespace
{
    /** Opens the path without following a link and keeps it only when it is a
        regular file of this user; returns the descriptor or -1. Non-blocking,
        so that a FIFO in its place cannot hold the open up. */
    int openOwnRegularFile (const char* path, int flags, struct stat& info)
    {
        const int fd = ::open (path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0)
            return -1;

        if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != geteuid())
        {
            ::close (fd);
            return -1;
        }
        return fd;
    }

    /** The advisory lock only guards two openers initialising a fresh file at
        once, which takes microseconds. Whoever holds it longer is stuck or
        hostile, and construction must not wait for it: give up after ~20 ms. */
    bool lockBriefly (int fd) noexcept
    {
        constexpr int kAttempts = 10;
        constexpr useconds_t kPauseMicroseconds = 2000;
        for (int attempt = 0; attempt < kAttempts; ++attempt)
        {
            if (flock (fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            usleep (kPauseMicroseconds);
        }
        return false;
    }
} // namespace

SharedGroupMemory::~SharedGroupMemory() { close(); }

void SharedGroupMemory::close() noexcept
{
    if (mapping != nullptr)
        munmap (mapping, kGroupFileSize);
    mapping = nullptr;

    if (fd >= 0)
        ::close (fd);
    fd = -1;
    readOnly = false;
}

bool SharedGroupMemory::open (const char* path, Creation creation)
{
    close();

    // No symlink is followed, the descriptor does not leak into child
    // processes, and a new file is readable by its owner only.
    struct stat info
    {
    };
    fd = openOwnRegularFile (path, O_RDWR | (creation == Creation::createIfMissing ? O_CREAT : 0), info);
    if (fd < 0)
        return false;

    if (info.st_size < static_cast<off_t> (kGroupFileSize) && ftruncate (fd, static_cast<off_t> (kGroupFileSize)) != 0)
    {
        close();
        return false;
    }

    void* mapped = mmap (nullptr, kGroupFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
    {
        close();
        return false;
    }
    mapping = static_cast<GroupFile*> (mapped);

    // Two processes opening a fresh file at once must not both initialise
    // it; the advisory lock covers the version check and the writes.
    const bool locked = lockBriefly (fd);
    foundVersion = load (mapping->header.version);
    if (foundVersion != kLayoutVersion)
        initialise();
    if (locked)
        flock (fd, LOCK_UN);

    return true;
}

SharedGroupMemory::ReadStatus SharedGroupMemory::openForReading (const char* path)
{
    close();

    struct stat info
    {
    };
    fd = openOwnRegularFile (path, O_RDONLY, info);
    if (fd < 0)
        return ReadStatus::unusable;

    // Reading a mapping past the end of the file would fault.
    if (info.st_size < static_cast<off_t> (kGroupFileSize))
    {
        close();
        return ReadStatus::tooShort;
    }

    void* mapped = mmap (nullptr, kGroupFileSize, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
    {
        close();
        return ReadStatus::unusable;
    }
    mapping = static_cast<GroupFile*> (mapped);
    readOnly = true;

    foundVersion = load (mapping->header.version);
    if (foundVersion != kLayoutVersion)
    {
        close();
        return ReadStatus::otherVersion;
    }
    return ReadStatus::mapped;
}

void SharedGroupMemory::initialise() noexcept
{
    auto& f = *mapping;

    for (auto& slot : f.slots)
    {
        store (slot.active, 0u);
        store (slot.groupNumber, 0);
        for (auto& value : slot.values)
            store (value, 0.0f);
        store (slot.owner, std::uint64_t { 0 });
        store (slot.outputPeak, 0.0f);
        store (slot.inputChannels, 0u);
    }

    for (auto& group : f.commands)
        for (auto& command : group)
        {
            store (command.sequence, 0u);
            store (command.plainValue, 0.0f);
        }

    for (auto& settings : f.settings)
    {
        std::memset (settings.surfaceBytes, 0, sizeof (settings.surfaceBytes));
        store (settings.surfaceWords[0], 0u);
        store (settings.surfaceWords[1], 1u);
        store (settings.surfaceWords[2], 0u);
        store (settings.mute, 0u);
        store (settings.trimDb, 0.0f);
        store (settings.interactionAmount, 0.0f);
        store (settings.positionX, 0.5f);
        store (settings.positionY, 0.0f);
        store (settings.positionZ, 0.0f);
    }

    // Version and reserved word last, as one 8-byte store: an opener that
    // finds the version never sees a half-initialised file, nor has a claim
    // it made afterwards wiped by the rest of this.
    std::uint64_t header = kLayoutVersion;
    __atomic_store_n (reinterpret_cast<std::uint64_t*> (&f.header), header, __ATOMIC_SEQ_CST);
}
} // namespace DepthGroup
