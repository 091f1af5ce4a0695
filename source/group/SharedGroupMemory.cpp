#include "SharedGroupMemory.h"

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

SharedGroupMemory::~SharedGroupMemory() { close(); }

void SharedGroupMemory::close() noexcept
{
    if (mapping != nullptr)
        munmap (mapping, kGroupFileSize);
    mapping = nullptr;

    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

bool SharedGroupMemory::open (const char* path, Creation creation)
{
    close();

    // No symlink is followed, the descriptor does not leak into child
    // processes, and a new file is readable by its owner only.
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (creation == Creation::createIfMissing ? O_CREAT : 0);
    fd = ::open (path, flags, 0600);
    if (fd < 0)
        return false;

    struct stat info
    {
    };
    if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != geteuid())
    {
        close();
        return false;
    }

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
    const bool locked = flock (fd, LOCK_EX) == 0;
    if (load (mapping->header.version) != kLayoutVersion)
        initialise();
    if (locked)
        flock (fd, LOCK_UN);

    return true;
}

void SharedGroupMemory::initialise() noexcept
{
    auto& f = *mapping;

    // Version and reserved word as one 8-byte store.
    std::uint64_t header = kLayoutVersion;
    __atomic_store_n (reinterpret_cast<std::uint64_t*> (&f.header), header, __ATOMIC_SEQ_CST);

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
}
} // namespace DepthGroup
