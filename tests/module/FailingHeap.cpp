/*
 * Puts the program's global new and delete on malloc and free, counting live blocks and failing on
 * demand. The throwing and non-throwing forms of new each consult their own countdown through
 * failNow, and the forms of delete all end in release, so liveBlocks covers both kinds. A test
 * arms a countdown, runs the code under test and disarms before asserting, because the test
 * library allocates from this heap too. The loop at the end repeats this, failing a later throwing
 * allocation each time.
 */
#include "tests/module/FailingHeap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "host/Plugged.h"

namespace {
// Allocations still to succeed before one fails (-1: none fails), for each kind of new.
int nothrowCountdown = -1;
int throwingCountdown = -1;
long liveBlocks = 0;
int failures = 0;

// Disarms itself on the call that fails: armed with 2, two calls pass (2 to 1, 1 to 0), the third
// fails and leaves -1, so later calls pass again.
bool failNow(int& countdown) {
    if (countdown < 0) return false;
    if (countdown-- > 0) return false;
    ++failures;
    return true;
}

void* allocate(std::size_t size) {
    // malloc(0) may give null, which would pass for exhausted memory, so a zero-size request takes
    // one byte.
    void* block = std::malloc(size ? size : 1);
    if (block) ++liveBlocks;
    return block;
}

void release(void* block) {
    // Deleting null is legal and must not lower the count.
    if (!block) return;
    --liveBlocks;
    std::free(block);
}

void* allocateOrThrow(std::size_t size) {
    if (failNow(throwingCountdown)) throw std::bad_alloc();
    void* block = allocate(size);
    if (!block) throw std::bad_alloc();
    return block;
}

void* allocateOrNull(std::size_t size) { return failNow(nothrowCountdown) ? nullptr : allocate(size); }
}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

long LiveBlocks() { return liveBlocks; }

int Failures() { return failures; }

void FailNextNothrowAllocation() { nothrowCountdown = 0; }

void FailThrowingAllocationAfter(int count) { throwingCountdown = count; }

void DisarmFailures() {
    nothrowCountdown = -1;
    throwingCountdown = -1;
}

void ExpectEachAllocationFailureLeavesNothing(const std::function<Plugged*()>& make, int mostAllocations,
                                              int* allocations) {
    int& failedAt = *allocations;
    for (failedAt = 0; failedAt < mostAllocations; ++failedAt) {
        const long before = liveBlocks;
        const int failuresBefore = failures;
        bool thrown = false;
        Plugged* object = nullptr;
        FailThrowingAllocationAfter(failedAt);
        try {
            object = make();
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        DisarmFailures();
        if (failures == failuresBefore) {  // make() needed fewer allocations: done
            ASSERT_NE(object, nullptr);
            delete object;
            EXPECT_EQ(liveBlocks, before);
            return;
        }
        // Taken before the expectations: a failing one stores its message on this heap and would
        // raise liveBlocks.
        const bool sound = !thrown && object == nullptr && liveBlocks == before;
        EXPECT_FALSE(thrown) << "allocation " << failedAt;  // nothing thrown leaves the module
        EXPECT_EQ(object, nullptr) << "allocation " << failedAt;
        EXPECT_EQ(liveBlocks, before) << "allocation " << failedAt;
        delete object;
        if (!sound) return;  // the first fault is the one to show
    }
}
