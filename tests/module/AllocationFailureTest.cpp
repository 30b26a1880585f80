// Factories and objects when memory runs out, on a heap that can be told to fail (FailingHeap),
// so this is a test binary of its own.
#include <gtest/gtest.h>

#include <new>

#include "host/Plugin.h"

#include "module/Factories.h"
#include "tests/module/FailingHeap.h"
#include "tests/module/ModuleIdentity.h"
#include "tests/module/TemporaryLog.h"

#include "module/Exports.h"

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
    void TearDown() override { DisarmFailures(); }

    class Plugin* factories[3] = {};
};
}  // namespace

TEST(AllocationFailure, PluginGivesNullWhenTheFactoryCannotBeAllocated) {
    for (const PlugIdentity& p : ExpectedPlugs()) {
        FailNextNothrowAllocation();
        class Plugin* exported = Plugin(p.index);
        FailNextNothrowAllocation();
        class Plugin* internal = CreateFactory(p.index);
        DisarmFailures();
        EXPECT_EQ(exported, nullptr) << p.index;
        EXPECT_EQ(internal, nullptr) << p.index;
    }
}

TEST_F(Factories, CreateGivesNullWhenTheObjectCannotBeAllocated) {
    for (const PlugIdentity& p : ExpectedPlugs()) {
        const long before = LiveBlocks();
        FailNextNothrowAllocation();
        Plugged* object = factories[p.index]->Create();
        DisarmFailures();
        EXPECT_EQ(object, nullptr) << p.index;
        EXPECT_EQ(LiveBlocks(), before) << p.index;
        delete object;
    }
}

// The object's block comes from the non-throwing new; a constructor that fails on any one of its
// own allocations throws, the block is given back and Create gives null: nothing thrown reaches
// the host. Every allocation of each constructor is made to fail in turn, and nothing may stay
// allocated.
TEST_F(Factories, AConstructorsExceptionReleasesTheObjectAndCreateGivesNull) {
    constexpr int kMostAllocations = 100000;
    for (const PlugIdentity& p : ExpectedPlugs()) {
        SCOPED_TRACE(p.factoryTypeName);
        int failedAt = 0;
        ExpectEachAllocationFailureLeavesNothing([&] { return factories[p.index]->Create(); }, kMostAllocations,
                                                 &failedAt);
        EXPECT_GT(failedAt, 0);  // every constructor allocates something of its own
        EXPECT_LT(failedAt, kMostAllocations);
    }
}

// A clone copies parameters, curves and sub-plugs into a new object; running out of memory on
// any of those allocations gives a null clone, throws nothing to the caller and leaves nothing
// behind.
TEST_F(Factories, ACloneThatRunsOutOfMemoryLeavesNothingBehind) {
    constexpr int kMostAllocations = 100000;
    for (class Plugin* factory : factories) RegisterPlugin(factory);
    for (const PlugIdentity& p : ExpectedPlugs()) {
        SCOPED_TRACE(p.factoryTypeName);
        Plugged* original = factories[p.index]->Create();
        ASSERT_NE(original, nullptr);
        delete original->Clone(0, 0);  // whatever a first clone sets up once
        int failedAt = 0;
        ExpectEachAllocationFailureLeavesNothing([&] { return original->Clone(0, 0); }, kMostAllocations, &failedAt);
        EXPECT_GT(failedAt, 0);
        EXPECT_LT(failedAt, kMostAllocations);
        delete original;
    }
}
