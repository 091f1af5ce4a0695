#pragma once

#include <cstddef>

/** Counts heap allocations made on the current thread while it is alive.
    The test binary replaces the global operator new to feed it. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t count() const;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};

/** Blocks allocated with operator new and not yet deleted, on every thread. */
long long liveHeapAllocations();
