#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "fog/SampleCache.h"

namespace {
SampleRecord record(const Vec3d& centre, float t, float radius, double sigma = 0.5, double source = 0.25) {
    SampleRecord r{};
    r.centre = centre;
    r.t = t;
    r.radius = radius;
    r.sigma = Color(sigma);
    r.source = Color(source);
    return r;
}

// A cache whose read array holds the given records, as after one eye ray that stored them.
SampleCache cacheReading(std::initializer_list<SampleRecord> records) {
    SampleCache cache;
    cache.BeginEyeRay();
    for (const SampleRecord& r : records) cache.Store(r);
    cache.BeginEyeRay();
    return cache;
}

const Vec3d kAlongX(1, 0, 0);
}  // namespace

TEST(SampleRecord, IsEightyBytesInTheFieldOrder) {
    EXPECT_EQ(sizeof(SampleRecord), 80u);
    EXPECT_EQ(offsetof(SampleRecord, centre), 0u);
    EXPECT_EQ(offsetof(SampleRecord, t), 24u);
    EXPECT_EQ(offsetof(SampleRecord, radius), 28u);
    EXPECT_EQ(offsetof(SampleRecord, sigma), 32u);
    EXPECT_EQ(offsetof(SampleRecord, source), 56u);
}

TEST(SampleCache, StartsEmptyWithBothArraysReserved) {
    SampleCache cache;
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(cache.buffers[i].capacity(), 4096u);
        EXPECT_EQ(cache.counts[i], 0u);
    }
    cache.BeginEyeRay();
    EXPECT_FALSE(cache.Lookup(Vec3d(), 0.0f, kAlongX));
}

TEST(SampleCache, HitGivesTheRecordAndTheDistanceToTheSpheresFarSide) {
    // Sphere of radius 2 about the origin; from x = 1 along +x the ray leaves it at x = 2.
    SampleCache cache = cacheReading({record(Vec3d(0, 0, 0), 0.0f, 2.0f, 0.75, 0.125)});
    const SampleCache::LookupResult hit = cache.Lookup(Vec3d(1, 0, 0), 1.0f, kAlongX);
    ASSERT_TRUE(hit);
    EXPECT_DOUBLE_EQ(hit.exitDistance, 1.0);
    EXPECT_EQ(hit.record.sigma, Color(0.75));
    EXPECT_EQ(hit.record.source, Color(0.125));
    // Stored again for the next eye ray; the cursor stays on the record.
    EXPECT_EQ(cache.counts[cache.writeBuffer()], 1u);
    EXPECT_EQ(cache.readPositions[cache.readBuffer], 0u);
    // Off the axis: from (0, 1, 0) along +x the far side is at x = sqrt(4 - 1).
    const SampleCache::LookupResult offAxis = cache.Lookup(Vec3d(0, 1, 0), 1.0f, kAlongX);
    ASSERT_TRUE(offAxis);
    EXPECT_DOUBLE_EQ(offAxis.exitDistance, std::sqrt(3.0));
}

TEST(SampleCache, ARecordPassedOverIsNeverLookedAtAgain) {
    SampleCache cache = cacheReading({record(Vec3d(10, 0, 0), 10.0f, 1.0f), record(Vec3d(20, 0, 0), 20.0f, 1.0f)});
    // Beside the first sphere: passed over; the second starts beyond t = 15 and ends the scan.
    EXPECT_FALSE(cache.Lookup(Vec3d(15, 5, 0), 15.0f, kAlongX));
    EXPECT_EQ(cache.readPositions[cache.readBuffer], 1u);
    // Inside the first sphere now, but the cursor does not go back.
    EXPECT_FALSE(cache.Lookup(Vec3d(10, 0, 0), 10.0f, kAlongX));
    EXPECT_TRUE(cache.Lookup(Vec3d(20, 0, 0), 19.5f, kAlongX));
}

TEST(SampleCache, ScanStopsAtASphereStartingAtOrBeyondTheDistance) {
    // t - radius = 5 is not below t = 5: the record is not examined although it holds the point.
    SampleCache cache = cacheReading({record(Vec3d(10, 0, 0), 10.0f, 5.0f)});
    EXPECT_FALSE(cache.Lookup(Vec3d(6, 0, 0), 5.0f, kAlongX));
    EXPECT_EQ(cache.readPositions[cache.readBuffer], 0u);
    EXPECT_TRUE(cache.Lookup(Vec3d(6, 0, 0), 5.5f, kAlongX));
}

TEST(SampleCache, RecordOfRadiusZeroNeverMatches) {
    SampleCache cache = cacheReading({record(Vec3d(5, 0, 0), 5.0f, 0.0f)});
    EXPECT_FALSE(cache.Lookup(Vec3d(5, 0, 0), 6.0f, kAlongX));
}

TEST(SampleCache, PointOnTheSpheresSkinIsPassedOverLikeOneOutside) {
    // (2, 0, 0) lies on the first sphere (radius 2), inside the second (centre x = 4, radius 3),
    // whose far side along +x is at x = 7.
    SampleCache cache = cacheReading({record(Vec3d(0, 0, 0), 0.0f, 2.0f), record(Vec3d(4, 0, 0), 4.0f, 3.0f)});
    const SampleCache::LookupResult r = cache.Lookup(Vec3d(2, 0, 0), 2.0f, kAlongX);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.record.centre, Vec3d(4, 0, 0));
    EXPECT_DOUBLE_EQ(r.exitDistance, 5.0);
    EXPECT_EQ(cache.readPositions[cache.readBuffer], 1u);
}

TEST(SampleCache, ExitDistanceIsFiniteAndOnTheSphereForEveryPointInside) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 2000; ++i) {
        const Vec3d centre(1e6 * unit(random), 1e6 * unit(random), 6.4e6 + 1e3 * unit(random));
        const float radius = static_cast<float>(1e-3 + 100 * std::fabs(unit(random)));
        Vec3d D(unit(random), unit(random), unit(random));
        D = D / D.Length();
        // A point at up to the full radius, skin included, in some direction.
        Vec3d offset(unit(random), unit(random), unit(random));
        offset = offset * (radius * std::fabs(unit(random)) / offset.Length());
        const Vec3d p = centre + offset;
        SampleCache cache = cacheReading({record(centre, 1000.0f, radius)});
        const SampleCache::LookupResult r = cache.Lookup(p, 1000.0f, D);
        if (!r) continue;
        ASSERT_TRUE(std::isfinite(r.exitDistance));
        EXPECT_GE(r.exitDistance, 0.0);
        const Vec3d exit = p + D * r.exitDistance;
        EXPECT_NEAR((exit - centre).Length(), radius, 1e-6 * radius + 1e-6);
    }
}

TEST(SampleCache, BeginEyeRayReadsWhatThePreviousRayWrote) {
    SampleCache cache;
    cache.BeginEyeRay();
    cache.Store(record(Vec3d(1, 0, 0), 1.0f, 1.0f));
    cache.Store(record(Vec3d(2, 0, 0), 2.0f, 1.0f));
    const int written = cache.writeBuffer();
    cache.BeginEyeRay();
    EXPECT_EQ(cache.readBuffer, written);
    EXPECT_EQ(cache.counts[cache.readBuffer], 2u);
    EXPECT_EQ(cache.counts[cache.writeBuffer()], 0u);
    EXPECT_EQ(cache.readPositions[cache.readBuffer], 0u);
}

TEST(SampleCache, ResetForgetsEverything) {
    SampleCache cache = cacheReading({record(Vec3d(1, 0, 0), 1.0f, 1.0f)});
    cache.Store(record(Vec3d(1, 0, 0), 1.0f, 1.0f));
    const int before = cache.readBuffer;
    cache.Reset();
    EXPECT_NE(cache.readBuffer, before);
    EXPECT_EQ(cache.counts[0], 0u);
    EXPECT_EQ(cache.counts[1], 0u);
    cache.BeginEyeRay();
    EXPECT_FALSE(cache.Lookup(Vec3d(1, 0, 0), 1.5f, kAlongX));
}

TEST(SampleCache, RaysWithinTheReservationAllocateNothing) {
    SampleCache cache;
    const SampleRecord* storage[2] = {cache.buffers[0].data(), cache.buffers[1].data()};
    for (int ray = 0; ray < 50; ++ray) {
        cache.BeginEyeRay();
        for (int i = 0; i < 4096; ++i) cache.Store(record(Vec3d(i, 0, 0), static_cast<float>(i), 0.5f));
    }
    EXPECT_EQ(cache.buffers[0].data(), storage[0]);
    EXPECT_EQ(cache.buffers[1].data(), storage[1]);
    // Beyond the reservation the arrays grow, keeping every record.
    cache.BeginEyeRay();
    for (int i = 0; i < 5000; ++i) cache.Store(record(Vec3d(i, 0, 0), static_cast<float>(i), 0.5f));
    EXPECT_EQ(cache.counts[cache.writeBuffer()], 5000u);
    EXPECT_EQ(cache.buffers[cache.writeBuffer()][4999].t, 4999.0f);
}

TEST(SampleCache, AnArrayStopsStoringAtItsCap) {
    EXPECT_EQ(SampleCache().MaxRecords(), 1048576u);  // as many as the surface's free-space cache
    // At a small scale: room for 4, a cap of 16, and one ray offering 40 records.
    SampleCache cache(4, 16);
    cache.BeginEyeRay();
    for (int i = 0; i < 40; ++i) cache.Store(record(Vec3d(i, 0, 0), static_cast<float>(i), 0.75f));
    const std::vector<SampleRecord>& written = cache.buffers[cache.writeBuffer()];
    EXPECT_EQ(cache.counts[cache.writeBuffer()], 16u);
    EXPECT_EQ(written.size(), 16u);
    EXPECT_LE(written.capacity(), 16u);
    // The records kept are the first 16, and the next ray finds them.
    cache.BeginEyeRay();
    const SampleCache::LookupResult hit = cache.Lookup(Vec3d(15, 0, 0), 15.0f, kAlongX);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.record.t, 15.0f);
    EXPECT_FALSE(cache.Lookup(Vec3d(30, 0, 0), 30.0f, kAlongX));
}

// A budget of 2000 bytes; records of 80 bytes, one reserved per array. The write array grows 1, 2,
// 4, 8, 16 records: 160 + 80 + 160 + 320 + 640 = 1360 bytes; growing to 32 (1280 more) would pass
// the budget, so the 17th record is dropped. What a cache took goes back with it.
TEST(SampleCache, CachesDrawOnTheirBudgetAndGiveItBack) {
    MemoryBudget budget(2000);
    {
        SampleCache cache(1, 1000, &budget);
        cache.BeginEyeRay();
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(cache.Store(record(Vec3d(i, 0, 0), static_cast<float>(i), 0.5f)));
        EXPECT_FALSE(cache.Store(record(Vec3d(16, 0, 0), 16.0f, 0.5f)));
        EXPECT_EQ(budget.Held(), 1360u);
    }
    EXPECT_EQ(budget.Held(), 0u);
}

// Every cache of the process, whatever made it, draws on one budget: two arrays of 4096 records.
TEST(SampleCache, EveryCacheDrawsOnTheProcessBudget) {
    const std::size_t before = SampleCache::ProcessBudget().Held();
    {
        SampleCache cache;
        EXPECT_EQ(SampleCache::ProcessBudget().Held() - before, 2u * 4096u * 80u);
    }
    EXPECT_EQ(SampleCache::ProcessBudget().Held(), before);
}
