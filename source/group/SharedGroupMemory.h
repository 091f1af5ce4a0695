#pragma once

#include "GroupFileLayout.h"

namespace DepthGroup
{
/** The group file's path: "$HOME/.quillmar_depth_groups.shm", or
    "/tmp/quillmar_depth_groups.shm" without HOME. Computed once per
    process, on first use, safely from any thread. */
const char* getShmFilePath();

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

    SharedGroupMemory() = default;
    ~SharedGroupMemory();

    /** Opens, sizes and maps the file, initialising it unless it already
        carries the current layout version. Returns whether it is mapped. */
    bool open (const char* path, Creation creation = Creation::createIfMissing);

    bool isMapped() const noexcept { return mapping != nullptr; }
    GroupFile* file() const noexcept { return mapping; }

    int fd = -1;

private:
    void initialise() noexcept;
    void close() noexcept;

    GroupFile* mapping = nullptr;

    SharedGroupMemory (const SharedGroupMemory&) = delete;
    SharedGroupMemory& operator= (const SharedGroupMemory&) = delete;
};
} // namespace DepthGroup
