#pragma once

#include <cstddef>

#if defined(__SANITIZE_THREAD__)
#define VELTRANE_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELTRANE_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef VELTRANE_COUNTS_ALLOCATIONS
// ThreadSanitizer's runtime owns operator new, so it cannot be replaced there.
#define VELTRANE_COUNTS_ALLOCATIONS 1
#endif

/** Skips the calling test where allocations cannot be counted. */
#define SKIP_WITHOUT_ALLOCATION_COUNTING()                                                                             \
    if (! VELTRANE_COUNTS_ALLOCATIONS)                                                                                 \
    GTEST_SKIP() << "allocations are not counted under ThreadSanitizer"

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
