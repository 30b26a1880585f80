// Factories and objects when memory runs out. This program replaces the global allocation
// functions with counting ones that can be told to fail, so it is a test binary of its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "host/Plugin.h"

#include "module/Factories.h"
#include "tests/module/ModuleIdentity.h"
#include "tests/module/TemporaryLog.h"

#include "module/Exports.h"

namespace {
// Allocations still to succeed before one fails (-1: none fails), for each kind of new.
int nothrowCountdown = -1;
int throwingCountdown = -1;
long liveBlocks = 0;
int failures = 0;

bool failNow(int& countdown) {
    if (countdown < 0) return false;
    if (countdown-- > 0) return false;
    ++failures;
    return true;
}

void* allocate(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (block) ++liveBlocks;
    return block;
}

void release(void* block) {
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

void disarm() {
    nothrowCountdown = -1;
    throwingCountdown = -1;
}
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

namespace {
// Every factory the module hands out, created while memory is plentiful.
class Factories : public ::testing::Test {
protected:
    void SetUp() override {
        for (const PlugIdentity& p : ExpectedPlugs()) {
            factories[p.index] = KeepFactory(CreateFactory(p.index));
            ASSERT_NE(factories[p.index], nullptr);
            // One object each first, so that whatever the process sets up once is in place.
            delete factories[p.index]->Create();
        }
    }
    void TearDown() override { disarm(); }

    class Plugin* factories[3] = {};
};
}  // namespace

TEST(AllocationFailure, PluginGivesNullWhenTheFactoryCannotBeAllocated) {
    for (const PlugIdentity& p : ExpectedPlugs()) {
        nothrowCountdown = 0;
        class Plugin* exported = Plugin(p.index);
        nothrowCountdown = 0;
        class Plugin* internal = CreateFactory(p.index);
        disarm();
        EXPECT_EQ(exported, nullptr) << p.index;
        EXPECT_EQ(internal, nullptr) << p.index;
    }
}

TEST_F(Factories, CreateGivesNullWhenTheObjectCannotBeAllocated) {
    for (const PlugIdentity& p : ExpectedPlugs()) {
        const long before = liveBlocks;
        nothrowCountdown = 0;
        Plugged* object = factories[p.index]->Create();
        disarm();
        EXPECT_EQ(object, nullptr) << p.index;
        EXPECT_EQ(liveBlocks, before) << p.index;
        delete object;
    }
}

// The object's block comes from the non-throwing new; a constructor that fails on any one of its
// own allocations throws, the block is given back and the exception reaches the caller. Every
// allocation of each constructor is made to fail in turn, and nothing may stay allocated.
TEST_F(Factories, AConstructorsExceptionReleasesTheObjectAndPassesToTheCaller) {
    constexpr int kMostAllocations = 100000;
    for (const PlugIdentity& p : ExpectedPlugs()) {
        SCOPED_TRACE(p.factoryTypeName);
        int failedAt = 0;
        for (; failedAt < kMostAllocations; ++failedAt) {
            const long before = liveBlocks;
            const int failuresBefore = failures;
            bool thrown = false;
            Plugged* object = nullptr;
            throwingCountdown = failedAt;
            try {
                object = factories[p.index]->Create();
            } catch (const std::bad_alloc&) {
                thrown = true;
            }
            disarm();
            if (failures == failuresBefore) {  // the constructor needed fewer allocations: done
                ASSERT_NE(object, nullptr);
                delete object;
                EXPECT_EQ(liveBlocks, before);
                break;
            }
            const bool sound = thrown && object == nullptr && liveBlocks == before;
            EXPECT_TRUE(thrown) << "allocation " << failedAt;
            EXPECT_EQ(object, nullptr) << "allocation " << failedAt;
            EXPECT_EQ(liveBlocks, before) << "allocation " << failedAt;
            delete object;
            if (!sound) break;  // the first fault is the one to show
        }
        EXPECT_GT(failedAt, 0);  // every constructor allocates something of its own
        EXPECT_LT(failedAt, kMostAllocations);
    }
}

// A clone copies parameters, curves and sub-plugs into a new object; running out of memory on
// any of those allocations throws and leaves nothing behind.
TEST_F(Factories, ACloneThatRunsOutOfMemoryLeavesNothingBehind) {
    constexpr int kMostAllocations = 100000;
    for (class Plugin* factory : factories) RegisterPlugin(factory);
    for (const PlugIdentity& p : ExpectedPlugs()) {
        SCOPED_TRACE(p.factoryTypeName);
        Plugged* original = factories[p.index]->Create();
        ASSERT_NE(original, nullptr);
        delete original->Clone(0, 0);  // whatever a first clone sets up once
        int failedAt = 0;
        for (; failedAt < kMostAllocations; ++failedAt) {
            const long before = liveBlocks;
            const int failuresBefore = failures;
            bool thrown = false;
            Plugged* clone = nullptr;
            throwingCountdown = failedAt;
            try {
                clone = original->Clone(0, 0);
            } catch (const std::bad_alloc&) {
                thrown = true;
            }
            disarm();
            if (failures == failuresBefore) {
                ASSERT_NE(clone, nullptr);
                delete clone;
                EXPECT_EQ(liveBlocks, before);
                break;
            }
            const bool sound = thrown && clone == nullptr && liveBlocks == before;
            EXPECT_TRUE(thrown) << "allocation " << failedAt;
            EXPECT_EQ(liveBlocks, before) << "allocation " << failedAt;
            delete clone;
            if (!sound) break;
        }
        EXPECT_GT(failedAt, 0);
        EXPECT_LT(failedAt, kMostAllocations);
        delete original;
    }
}
