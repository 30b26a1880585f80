/*
 * Replaces the global new and delete operators with malloc and free, so that allocations on any
 * thread raise one shared counter that a benchmark reads before and after its loop.
 */
#include "bench/HeapCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::uint64_t> allocations{0};

void* counted(std::size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which operator new would take for exhaustion and throw; a zero
    // size therefore asks for 1 byte.
    return std::malloc(size ? size : 1);
}

// Out of line, so that the compiler does not pair free() with a particular form of new.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

std::uint64_t HeapAllocations() { return allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
// Counts once, through the scalar form, which also throws on failure.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
