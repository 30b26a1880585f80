// The free-space cache: spheres kept from one ray for the next, the scan order and the cap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "isosurface/FreeSpaceCache.h"

namespace {

FreeSpaceSample Sample(double x, float rayDistance, float radius) { return {Vec3d(x, 0, 0), rayDistance, radius}; }

// A cache whose read buffer holds the given samples, as a previous ray along +x left them.
struct PreparedCache {
    explicit PreparedCache(std::initializer_list<FreeSpaceSample> samples) {
        cache.BeginRay();
        for (const FreeSpaceSample& s : samples) cache.Store(s);
        cache.BeginRay();
    }
    int Written() const { return cache.counts[1 - cache.readBuffer]; }
    const FreeSpaceSample& WrittenAt(int i) const { return cache.buffers[1 - cache.readBuffer][i]; }
    FreeSpaceCache cache;
};

const Vec3d kAlongX(1, 0, 0);

TEST(FreeSpaceCache, StartsEmptyWithRoomReserved) {
    FreeSpaceCache cache;
    EXPECT_EQ(0, cache.readBuffer);
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(0, cache.counts[b]);
        EXPECT_GE(cache.buffers[b].capacity(), 4096u);
    }
    cache.BeginRay();
    double s = -1;
    EXPECT_FALSE(cache.Lookup(Vec3d(0, 0, 0), 0, kAlongX, &s));
    EXPECT_EQ(-1, s);
    static_assert(sizeof(FreeSpaceSample) == 32);
}

TEST(FreeSpaceCache, BeginRaySwapsTheBuffersAndEmptiesTheNewWriteBuffer) {
    FreeSpaceCache cache;
    cache.BeginRay();
    EXPECT_EQ(1, cache.readBuffer);
    cache.Store(Sample(0, 0, 1));
    cache.Store(Sample(5, 5, 1));
    EXPECT_EQ(2, cache.counts[0]);
    cache.readPositions[0] = 7;
    cache.BeginRay();
    EXPECT_EQ(0, cache.readBuffer);
    EXPECT_EQ(2, cache.counts[0]);
    EXPECT_EQ(0, cache.readPositions[0]);
    EXPECT_EQ(0, cache.counts[1]);
}

TEST(FreeSpaceCache, APointInsideAKeptSphereStepsToItsFarSide) {
    PreparedCache p({Sample(10, 10, 4)});
    double s = 0;
    ASSERT_TRUE(p.cache.Lookup(Vec3d(8, 0, 0), 8, kAlongX, &s));
    EXPECT_DOUBLE_EQ(6, s);                                   // from 8 to the sphere's far side at 14
    EXPECT_EQ(0, p.cache.readPositions[p.cache.readBuffer]);  // examined first next time
    // Off the sphere's centre line: leave where the line exits, b + sqrt(disc).
    ASSERT_TRUE(p.cache.Lookup(Vec3d(10, 3, 0), 10, kAlongX, &s));
    EXPECT_NEAR(std::sqrt(16.0 - 9.0), s, 1e-12);
}

TEST(FreeSpaceCache, AUsedSampleIsKeptForTheNextRayWithItsFirstDistance) {
    PreparedCache p({Sample(10, 10, 4), Sample(20, 20, 2)});
    double s = 0;
    ASSERT_TRUE(p.cache.Lookup(Vec3d(9, 0, 0), 9, kAlongX, &s));
    ASSERT_EQ(1, p.Written());
    EXPECT_EQ(10.0f, p.WrittenAt(0).rayDistance);
    EXPECT_EQ(4.0f, p.WrittenAt(0).radius);
    // The next point lies beyond the first sphere: passed over, not kept again.
    ASSERT_TRUE(p.cache.Lookup(Vec3d(19, 0, 0), 19, kAlongX, &s));
    EXPECT_EQ(1, p.cache.readPositions[p.cache.readBuffer]);
    ASSERT_EQ(2, p.Written());
    EXPECT_EQ(20.0f, p.WrittenAt(1).rayDistance);
}

TEST(FreeSpaceCache, ASphereBeginningFurtherAlongStopsTheScan) {
    // The first kept sphere begins at 10 - 1 = 9; a later one would contain the point.
    PreparedCache p({Sample(10, 10, 1), Sample(3, 3, 5)});
    double s = 0;
    EXPECT_FALSE(p.cache.Lookup(Vec3d(3, 0, 0), 3, kAlongX, &s));
    EXPECT_FALSE(p.cache.Lookup(Vec3d(3, 0, 0), 9, kAlongX, &s));  // d <= 9: still waiting
    EXPECT_EQ(0, p.cache.readPositions[p.cache.readBuffer]);
    EXPECT_EQ(0, p.Written());
}

TEST(FreeSpaceCache, APointOnASpheresSurfaceIsNotInside) {
    PreparedCache p({Sample(10, 10, 4)});
    double s = 0;
    EXPECT_FALSE(p.cache.Lookup(Vec3d(14, 0, 0), 14, kAlongX, &s));
    EXPECT_EQ(1, p.cache.readPositions[p.cache.readBuffer]);  // passed over for the rest of the ray
    EXPECT_EQ(0, p.Written());
}

TEST(FreeSpaceCache, ASampleInsideOnlyByRoundingIsNotExaminedAgainInTheSameLookup) {
    // A direction without a usable value makes the exit distance undefined, as rounding can
    // for a point on the sphere's surface: the lookup must move on rather than spin on it.
    PreparedCache p({Sample(10, 10, 4), Sample(12, 12, 4)});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double s = 0;
    EXPECT_FALSE(p.cache.Lookup(Vec3d(11, 0, 0), 11, Vec3d(nan, 0, 0), &s));
    EXPECT_EQ(2, p.cache.readPositions[p.cache.readBuffer]);
    EXPECT_EQ(2, p.Written());  // each stored once, valid spheres for the next ray
}

// The product's buffers double from 4096 samples eight times and so end exactly at their cap of
// 1048576 samples (32 MiB), every place of which is filled before samples are dropped.
TEST(FreeSpaceCache, TheProductCapIsReachedExactlyByDoublingTheReservation) {
    static_assert(FreeSpaceCache::kReservedSamples == 4096);
    static_assert(FreeSpaceCache::kMaxSamples == 1048576);
    static_assert(FreeSpaceCache::kReservedSamples << 8 == FreeSpaceCache::kMaxSamples);
    FreeSpaceCache cache;
    EXPECT_EQ(FreeSpaceCache::kMaxSamples, cache.MaxSamples());
    EXPECT_EQ(FreeSpaceCache::kMaxSamples * 32u, FreeSpaceCache::kMaxSamples * sizeof(FreeSpaceSample));
}

// The same rule at a small scale: a buffer fills up to its cap, then drops samples silently, and
// a buffer that once grew is overwritten in place by later rays.
struct CapCase {
    const char* name;
    std::size_t reserved;
    std::size_t cap;
    std::vector<std::size_t> capacities;  // after each growth
};

// Named in test lists and failure messages by what the case shows, not by its bytes.
void PrintTo(const CapCase& c, std::ostream* out) { *out << c.name; }

class FreeSpaceCacheCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(FreeSpaceCacheCap, AWriteBufferFillsUpToItsCapAndDropsTheRest) {
    const CapCase& c = GetParam();
    FreeSpaceCache cache(c.reserved, c.cap);
    EXPECT_EQ(c.cap, cache.MaxSamples());
    cache.BeginRay();
    std::vector<FreeSpaceSample>& written = cache.buffers[0];
    std::vector<std::size_t> capacities;
    for (std::size_t i = 0; i < c.cap + 5; ++i) {
        const std::size_t before = written.capacity();
        cache.Store(Sample(static_cast<double>(i), 0, 1));
        if (written.capacity() != before) capacities.push_back(written.capacity());
    }
    EXPECT_EQ(c.capacities, capacities);
    EXPECT_EQ(static_cast<std::int32_t>(c.cap), cache.counts[0]);
    EXPECT_EQ(c.cap, written.size());
    EXPECT_EQ(c.cap, written.capacity());
    EXPECT_EQ(Vec3d(static_cast<double>(c.cap - 1), 0, 0), written.back().centre);  // the last one kept
    // Two rays later the buffer is written again from its front, without growing.
    cache.BeginRay();
    cache.BeginRay();
    EXPECT_EQ(0, cache.counts[0]);
    for (int i = 0; i < 3; ++i) cache.Store(Sample(100 + i, 0, 1));
    EXPECT_EQ(3, cache.counts[0]);
    EXPECT_EQ(c.cap, written.size());
    EXPECT_EQ(Vec3d(102, 0, 0), written[2].centre);
    EXPECT_EQ(Vec3d(3, 0, 0), written[3].centre);  // beyond the count: old, no longer valid
}

INSTANTIATE_TEST_SUITE_P(Caps, FreeSpaceCacheCap,
                         ::testing::Values(CapCase{"DoublingLandsOnTheCap", 4, 16, {8, 16}},
                                           CapCase{"TheLastGrowthStopsAtTheCap", 4, 10, {8, 10}},
                                           CapCase{"FullFromTheStart", 4, 4, {}}),
                         [](const ::testing::TestParamInfo<CapCase>& info) { return std::string(info.param.name); });

TEST(FreeSpaceCache, TheArraysGrowByDoublingFromTheirReservation) {
    FreeSpaceCache cache;
    cache.BeginRay();
    for (int i = 0; i < 4097; ++i) cache.Store(Sample(0, 0, 1));
    EXPECT_EQ(8192u, cache.buffers[0].capacity());
}

}  // namespace
