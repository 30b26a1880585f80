/*
 * Replaces the global operator new and delete with versions that count. Each new form goes through
 * allocate, which stores the requested size ahead of the block, and each delete form through
 * release, which reads it back. Both update the calling thread's counts without a lock. A caller
 * takes ThreadHeapCounts before and after some work and subtracts the two.
 */
#include "validate/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// Each block carries its size in front, so that release can account for it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

thread_local HeapCounts counts;

void* allocate(std::size_t size) {
    // Where max_align_t aligns to 16, a request for 100 bytes takes 116: the size at the front,
    // the caller's pointer 16 bytes in and still aligned for ordinary types.
    void* block = std::malloc(size + kHeader);
    if (!block) return nullptr;
    *static_cast<std::size_t*>(block) = size;
    counts.allocations += 1;
    counts.liveBytes += static_cast<std::int64_t>(size);
    counts.allocatedBytes += static_cast<std::int64_t>(size);
    return static_cast<char*>(block) + kHeader;
}

void release(void* p) {
    // Deleting null is legal C++ and counts as no release.
    if (!p) return;
    void* block = static_cast<char*>(p) - kHeader;
    counts.releases += 1;
    // The release counts on the thread that makes it, so a thread that frees another's blocks can
    // show negative liveBytes.
    counts.liveBytes -= static_cast<std::int64_t>(*static_cast<std::size_t*>(block));
    std::free(block);
}

void* allocateOrThrow(std::size_t size) {
    void* p = allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

HeapCounts ThreadHeapCounts() { return counts; }

HeapCounts operator-(const HeapCounts& later, const HeapCounts& earlier) {
    HeapCounts d;
    d.allocations = later.allocations - earlier.allocations;
    d.releases = later.releases - earlier.releases;
    d.liveBytes = later.liveBytes - earlier.liveBytes;
    d.allocatedBytes = later.allocatedBytes - earlier.allocatedBytes;
    return d;
}

// Over-aligned requests keep the default operators: nothing in the plug-in interface asks for them.
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
