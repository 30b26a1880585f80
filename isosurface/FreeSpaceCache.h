#pragma once
// Spheres known to be free of the surface, kept from one ray for the next ray of the same kind.
// Two buffers: the current ray reads the one its predecessor wrote and writes the other.
#include <cstddef>
#include <cstdint>

#include "common/PreviousRayBuffers.h"
#include "host/Vec.h"

struct FreeSpaceSample {
    Vec3d centre;
    float rayDistance;  // distance along the ray that first took the sample
    float radius;
};
static_assert(sizeof(FreeSpaceSample) == 32, "a free-space sample is 32 bytes");

class FreeSpaceCache : private PreviousRayBuffers<FreeSpaceSample, std::int32_t> {
    using Buffers = PreviousRayBuffers<FreeSpaceSample, std::int32_t>;

public:
    static constexpr std::size_t kReservedSamples = 4096;
    static constexpr std::size_t kMaxSamples = 0x100000;  // the cap: samples a buffer holds at most

    FreeSpaceCache() : FreeSpaceCache(kReservedSamples, kMaxSamples) {}
    // A cache with another reservation and cap, to show the cap at a small scale.
    FreeSpaceCache(std::size_t reservedSamples, std::size_t maxSamples) : Buffers(reservedSamples, maxSamples) {}

    // Swaps the buffers: the last ray's samples are read from the start, the other buffer empties.
    using Buffers::BeginRay;
    // True when p lies strictly inside a kept sphere; *stepLength is then the distance from p to
    // where the ray along dir leaves it.
    bool Lookup(const Vec3d& p, double d, const Vec3d& dir, double* stepLength);
    // Keeps x for the next ray; dropped when the write buffer is at its cap.
    using Buffers::Store;
    std::size_t MaxSamples() const { return MaxRecords(); }

    using Buffers::buffers;
    using Buffers::counts;
    using Buffers::readBuffer;
    using Buffers::readPositions;
};
