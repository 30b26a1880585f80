#pragma once
// Counts the heap blocks the process allocates and releases through operator new and delete. The
// validator replaces the global operators; a module that uses the process's C++ runtime (on
// Linux, every module linked against the shared one) allocates through them too.
#include <cstddef>
#include <cstdint>

struct HeapCounts {
    std::int64_t allocations = 0;     // blocks allocated
    std::int64_t releases = 0;        // blocks released
    std::int64_t liveBytes = 0;       // bytes allocated and not yet released
    std::int64_t allocatedBytes = 0;  // bytes allocated, released or not

    std::int64_t LiveBlocks() const { return allocations - releases; }
};

// The counts of the calling thread so far: a thread's own work shows in its counts alone, however
// many other threads allocate meanwhile.
HeapCounts ThreadHeapCounts();

HeapCounts operator-(const HeapCounts& later, const HeapCounts& earlier);
