#include "group/SharedGroupMemory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace DepthGroup
{
int linkedIndexOf (const char* parameterId) noexcept
{
    for (int i = 0; i < kNumLinked; ++i)
        if (std::strcmp (kLinkedParams[static_cast<std::size_t> (i)], parameterId) == 0)
            return i;
    return -1;
}

std::optional<std::string> groupFilePathFor (const char* home)
{
    if (home == nullptr)
        return std::string ("/tmp/quillmar_depth_groups.shm");

    // Never shortened: a path cut anywhere may name an unrelated file, which
    // opening would extend to the layout's size and overwrite.
    auto path = std::string (home) + "/.quillmar_depth_groups.shm";
    if (path.size() > kMaxGroupFilePathBytes)
        return std::nullopt;
    return path;
}

const char* getShmFilePath()
{
    // A function-local static is initialised exactly once, even when hosts
    // construct instances on several threads at once.
    static const struct Path
    {
        char text[kMaxGroupFilePathBytes + 1] {};
        Path()
        {
            if (const auto path = groupFilePathFor (std::getenv ("HOME")))
                std::memcpy (text, path->c_str(), path->size() + 1);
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

/** The process's one watcher of mapped group files. Its thread sleeps in
    poll() until the kernel reports a change to the size or attributes of a
    watched file (inotify; stores through a mapping report nothing) or until
    it is told to end; then it checks every registered mapping's file size.
    It runs from the first registration to the last one's removal, so a
    process without mappings has neither the thread nor its descriptors. The
    audio thread never takes its lock: only opening and closing do. */
struct MappingWatcher
{
    static MappingWatcher& get()
    {
        // Never destroyed: no teardown races a late close at exit.
        static auto* watcher = new MappingWatcher();
        return *watcher;
    }

    /** Registers a mapping just made, and detaches it at once if its file is
        already cut short. Without a watcher (no inotify, no thread) nothing
        is registered and the mapping goes unguarded, as it would anyway. */
    void add (SharedGroupMemory& memory) noexcept
    {
        Running unused;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (entries.empty() && ! running.start())
            {
                memory.detachIfCut();
                return;
            }

            // Through the descriptor's own link: the watch is on the file
            // this mapping has, whatever its path names now.
            char link[32];
            std::snprintf (link, sizeof (link), "/proc/self/fd/%d", memory.fd);
            const int watch = inotify_add_watch (running.notifyFd, link, IN_MODIFY | IN_ATTRIB);
            if (watch >= 0)
                entries.push_back ({ &memory, watch });
            else if (entries.empty())
                unused = std::move (running);

            // A cut before the watch was in place raised no event.
            memory.detachIfCut();
        }
        unused.finish();
    }

    /** Removes a mapping before it is unmapped; stops the thread with the last. */
    void remove (SharedGroupMemory& memory) noexcept
    {
        Running finished;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto entry =
                std::find_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.memory == &memory; });
            if (entry == entries.end())
                return;

            const int watch = entry->watch;
            entries.erase (entry);
            if (entries.empty())
                finished = std::move (running);
            else if (std::none_of (entries.begin(), entries.end(), [&] (const Entry& e) { return e.watch == watch; }))
                inotify_rm_watch (running.notifyFd, watch); // one watch per file, shared by its mappings
        }
        finished.finish();
    }

private:
    struct Entry
    {
        SharedGroupMemory* memory;
        int watch;
    };

    /** One run of the thread with its own descriptors, so that a thread that
        is ending never shares them with the next one. */
    struct Running
    {
        std::thread thread;
        int notifyFd = -1;
        int wakeFd = -1;
        pid_t startedBy = 0; // a child forked since has the object but not the thread

        Running() = default;
        Running (Running&& other) noexcept { *this = std::move (other); }
        Running& operator= (Running&& other) noexcept
        {
            finish();
            thread = std::move (other.thread);
            startedBy = other.startedBy;
            notifyFd = std::exchange (other.notifyFd, -1);
            wakeFd = std::exchange (other.wakeFd, -1);
            return *this;
        }
        ~Running() { finish(); }

        bool start() noexcept
        {
            notifyFd = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
            wakeFd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (notifyFd >= 0 && wakeFd >= 0)
            {
                // The thread takes none of the host's signals.
                sigset_t all, previous;
                sigfillset (&all);
                pthread_sigmask (SIG_SETMASK, &all, &previous);
                try
                {
                    startedBy = getpid();
                    thread = std::thread (watchLoop, notifyFd, wakeFd);
                    pthread_setname_np (thread.native_handle(), "VXE_GroupWatch");
                    // The lowest real-time priority where the process may
                    // have one: woken by a cut, the thread races the next
                    // access, and a busy machine would otherwise keep it
                    // waiting for a scheduler tick (milliseconds). It runs
                    // for microseconds, and only on such an event.
                    sched_param priority {};
                    priority.sched_priority = sched_get_priority_min (SCHED_FIFO);
                    pthread_setschedparam (thread.native_handle(), SCHED_FIFO, &priority);
                }
                catch (...)
                {
                }
                pthread_sigmask (SIG_SETMASK, &previous, nullptr);
            }
            if (thread.joinable())
                return true;
            finish();
            return false;
        }

        void finish() noexcept
        {
            if (thread.joinable() && startedBy != getpid())
                thread.detach(); // forgotten: it runs only in the parent
            if (thread.joinable())
            {
                const std::uint64_t one = 1;
                while (write (wakeFd, &one, sizeof (one)) < 0 && errno == EINTR)
                {
                }
                thread.join();
            }
            for (int* descriptor : { &notifyFd, &wakeFd })
                if (*descriptor >= 0)
                    ::close (std::exchange (*descriptor, -1));
        }
    };

    static void watchLoop (int notifyFd, int wakeFd)
    {
        alignas (inotify_event) char events[4096];
        for (;;)
        {
            pollfd descriptors[2] { { notifyFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
            if (poll (descriptors, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (descriptors[1].revents != 0 || (descriptors[0].revents & POLLIN) == 0)
                return;

            // Which file changed does not matter: every mapping is checked.
            while (read (notifyFd, events, sizeof (events)) > 0)
            {
            }
            get().checkAll();
        }
    }

    void checkAll() noexcept
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (const auto& entry : entries)
            entry.memory->detachIfCut();
    }

    std::mutex mutex;
    std::vector<Entry> entries;
    Running running;
};

SharedGroupMemory::~SharedGroupMemory() { close(); }

void SharedGroupMemory::detachIfCut() noexcept
{
    if (mapping == nullptr || detached.load())
        return;

    struct stat info
    {
    };
    if (fstat (fd, &info) != 0 || info.st_size >= static_cast<off_t> (kGroupFileSize))
        return;

    // Zero pages at the same address, in one step: an access on another
    // thread meets either the old pages or the new ones, and the new ones
    // are populated now, so that no later access even takes a page fault.
    const int protection = readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    if (mmap (mapping, kGroupFileSize, protection, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0) ==
        MAP_FAILED)
        return;

    // The slot lock would keep others from a slot this mapping no longer reaches.
    if (! readOnly)
    {
        struct flock all
        {
        };
        all.l_type = F_UNLCK;
        all.l_whence = SEEK_SET;
        fcntl (fd, F_OFD_SETLK, &all);
    }
    detached = true;
}

namespace
{
    bool lockCommand (int fd, int command, short type, int index, struct flock& lock) noexcept
    {
        lock = {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start =
            static_cast<off_t> (offsetof (GroupFile, slots) + sizeof (InstanceSlot) * static_cast<std::size_t> (index));
        lock.l_len = static_cast<off_t> (sizeof (InstanceSlot));
        return fcntl (fd, command, &lock) == 0;
    }
} // namespace

SharedGroupMemory::SlotLock SharedGroupMemory::lockSlot (int index) noexcept
{
    if (mapping == nullptr || readOnly || index < 0 || index >= kNumSlots)
        return SlotLock::unavailable;

    struct flock lock;
    if (lockCommand (fd, F_OFD_SETLK, F_WRLCK, index, lock))
        return SlotLock::acquired;
    return errno == EAGAIN || errno == EACCES ? SlotLock::heldElsewhere : SlotLock::unavailable;
}

void SharedGroupMemory::unlockSlot (int index) noexcept
{
    struct flock lock;
    if (mapping != nullptr && ! readOnly && index >= 0 && index < kNumSlots)
        lockCommand (fd, F_OFD_SETLK, F_UNLCK, index, lock);
}

SharedGroupMemory::SlotLock SharedGroupMemory::probeSlot (int index) const noexcept
{
    // F_OFD_GETLK asks whether a write lock could be taken; it takes none,
    // so a read-only descriptor can ask too.
    struct flock lock;
    if (mapping == nullptr || index < 0 || index >= kNumSlots || ! lockCommand (fd, F_OFD_GETLK, F_WRLCK, index, lock))
        return SlotLock::unavailable;
    return lock.l_type == F_UNLCK ? SlotLock::free : SlotLock::heldElsewhere;
}

void SharedGroupMemory::close() noexcept
{
    if (mapping != nullptr)
    {
        // Off the watcher's list before the address can be handed out again.
        MappingWatcher::get().remove (*this);
        munmap (mapping, kGroupFileSize);
    }
    mapping = nullptr;
    detached = false;

    if (fd >= 0)
        ::close (fd);
    fd = -1;
    readOnly = false;
}

bool SharedGroupMemory::open (const char* path, Creation creation)
{
    close();
    if (path == nullptr || *path == '\0')
        return false;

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
    MappingWatcher::get().add (*this);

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

SharedGroupMemory::ReadStatus SharedGroupMemory::openForReading (const char* path) { return openWhole (path, false); }

SharedGroupMemory::ReadStatus SharedGroupMemory::openForWriting (const char* path) { return openWhole (path, true); }

SharedGroupMemory::ReadStatus SharedGroupMemory::openWhole (const char* path, bool writable)
{
    close();
    if (path == nullptr || *path == '\0')
        return ReadStatus::unusable;

    struct stat info
    {
    };
    fd = openOwnRegularFile (path, writable ? O_RDWR : O_RDONLY, info);
    if (fd < 0)
        return ReadStatus::unusable;

    // Reading a mapping past the end of the file would fault.
    if (info.st_size < static_cast<off_t> (kGroupFileSize))
    {
        close();
        return ReadStatus::tooShort;
    }

    void* mapped = mmap (nullptr, kGroupFileSize, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
    {
        close();
        return ReadStatus::unusable;
    }
    mapping = static_cast<GroupFile*> (mapped);
    readOnly = ! writable;
    MappingWatcher::get().add (*this);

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
