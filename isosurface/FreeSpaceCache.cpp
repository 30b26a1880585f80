#include "isosurface/FreeSpaceCache.h"

#include <cmath>

#include "common/RecordBuffer.h"

FreeSpaceCache::FreeSpaceCache(std::size_t reservedSamples, std::size_t maxSamples) : maxSamples(maxSamples) {
    buffers[0].reserve(reservedSamples);
    buffers[1].reserve(reservedSamples);
}

void FreeSpaceCache::BeginRay() {
    const std::int32_t old = readBuffer;
    readBuffer = 1 - old;
    counts[old] = 0;
    readPositions[readBuffer] = 0;
}

bool FreeSpaceCache::Lookup(const Vec3d& p, double d, const Vec3d& dir, double* stepLength) {
    const std::int32_t R = readBuffer;
    const std::vector<FreeSpaceSample>& buffer = buffers[R];
    while (readPositions[R] < counts[R]) {
        const FreeSpaceSample x = buffer[static_cast<std::size_t>(readPositions[R])];
        const double rayDistance = x.rayDistance;
        const double radius = x.radius;
        // The sphere begins further along the ray: wait at this sample.
        if (d <= rayDistance - radius) return false;
        if ((x.centre - p).Length2() < radius * radius) {
            Store(x);
            const Vec3d v = x.centre - p;
            const double b = Dot(v, dir);
            const double disc = b * b - v.Length2() + radius * radius;
            if (disc >= 0) {
                *stepLength = b + std::sqrt(disc);
                return true;
            }
            // Inside only by rounding, on the sphere's surface: it offers no step; pass it over
            // rather than examine it again.
        }
        readPositions[R] += 1;
    }
    return false;
}

void FreeSpaceCache::Store(const FreeSpaceSample& x) {
    const std::int32_t W = 1 - readBuffer;
    // 4096 doubled eight times is exactly the cap of 1048576 samples.
    if (StoreCappedRecordAt(buffers[W], static_cast<std::size_t>(counts[W]), x, maxSamples)) counts[W] += 1;
}
