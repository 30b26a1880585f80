#include "fog/SampleCache.h"

#include <cmath>

#include "common/RecordBuffer.h"

SampleCache::SampleCache(std::size_t reservedRecords, std::size_t maxRecords_) : maxRecords(maxRecords_) {
    records[0].reserve(reservedRecords);
    records[1].reserve(reservedRecords);
}

void SampleCache::BeginEyeRay() {
    readArray = writeArray();
    fillCount[writeArray()] = 0;
    readCursor[readArray] = 0;
}

void SampleCache::Reset() {
    readArray = writeArray();
    fillCount[0] = 0;
    fillCount[1] = 0;
}

SampleCache::LookupResult SampleCache::Lookup(const Vec3d& p, float t, const Vec3d& D) {
    const std::vector<SampleRecord>& read = records[readArray];
    std::size_t& cursor = readCursor[readArray];
    const std::size_t count = fillCount[readArray];
    LookupResult result;
    // Records lie in increasing t, so a sphere that starts beyond t ends the scan.
    while (cursor < count && read[cursor].t - read[cursor].radius < t) {
        const SampleRecord& record = read[cursor];
        const Vec3d offset = record.centre - p;
        const double distance2 = offset.Length2();
        // One squared radius for the inside test and the exit, so that both agree.
        const double radius = record.radius;
        const double radius2 = radius * radius;
        if (distance2 < radius2) {
            const double b = Dot(D, offset);
            const double disc = b * b - distance2 + radius2;
            // Cannot fall below zero for a point inside; should rounding say otherwise, the point
            // sits on the sphere's skin and is passed over like any point outside.
            if (disc >= 0) {
                result.hit = true;
                result.record = record;
                result.exitDistance = b + std::sqrt(disc);
                Store(record);
                return result;
            }
        }
        ++cursor;
    }
    return result;
}

void SampleCache::Store(const SampleRecord& record) {
    const int w = writeArray();
    if (StoreCappedRecordAt(records[w], fillCount[w], record, maxRecords)) ++fillCount[w];
}
