/*
 * When VELTRANE_COUNTS_ALLOCATIONS is set, replaces the global allocation and deallocation
 * operators. Every operator new then goes through allocate or allocateAligned, and every operator
 * delete through release. The per-thread flag and count feed ScopedAllocationCounter, which counts
 * only on the thread that built it. The shared atomic live total rises on each allocation and
 * falls on each non-null release, and liveHeapAllocations reports it.
 */
#include "helpers/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Thread-local, so allocations on other threads never reach a counter.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
// Shared by all threads, hence atomic.
std::atomic<long long> live { 0 };

[[maybe_unused]] void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    ++live;

    // malloc(0) may return null, which would look like failure; asking for one byte keeps a
    // zero-size new returning a real block.
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

[[maybe_unused]] void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;
    ++live;

    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: size 10 with alignment 64
    // rounds to 64, while size 0 rounds to 0, so the alignment itself is requested instead.
    const auto rounded = (size + align - 1) / align * align;
    if (void* memory = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return memory;

    throw std::bad_alloc();
}
} // namespace

ScopedAllocationCounter::ScopedAllocationCounter()
{
    // The thread's count is reset before counting is enabled, so count() covers only this
    // counter's lifetime.
    allocations = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }

std::size_t ScopedAllocationCounter::count() const { return allocations; }

long long liveHeapAllocations() { return live.load(); }

namespace
{
[[maybe_unused]] void release (void* memory) noexcept
{
    // Deleting null matches no allocation, so it leaves live unchanged.
    if (memory != nullptr)
        --live;
    std::free (memory);
}
} // namespace

#if VELTRANE_COUNTS_ALLOCATIONS
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn allocate's bad_alloc into a null return.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

#if ! defined(__cpp_sized_deallocation)
// Without sized deallocation (clang's default) <new> does not declare these.
void operator delete (void* memory, std::size_t) noexcept;
void operator delete[] (void* memory, std::size_t) noexcept;
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept;
#endif

void operator delete (void* memory) noexcept { release (memory); }
void operator delete[] (void* memory) noexcept { release (memory); }
void operator delete (void* memory, std::size_t) noexcept { release (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { release (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { release (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { release (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { release (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { release (memory); }
#endif
