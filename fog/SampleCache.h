#pragma once
// Samples of the medium taken along the previous eye ray, each with a sphere around its point in
// which the medium is taken to be the same. A new eye ray whose sample point falls inside such a
// sphere takes the cached values and steps to the sphere's far side.
#include <cstddef>
#include <cstdint>

#include "common/PreviousRayBuffers.h"
#include "common/SphereExit.h"
#include "host/Color.h"
#include "host/Vec.h"

struct SampleRecord {
    Vec3d centre;  // the sample point
    float t;       // its distance along the ray that took it
    float radius;  // the sample holds within this distance of centre
    Color sigma;   // extinction coefficient per channel
    Color source;  // light given per unit of length per channel
};
static_assert(sizeof(SampleRecord) == 80, "a sample record is 80 bytes");

class SampleCache : private PreviousRayBuffers<SampleRecord, std::size_t> {
    using Buffers = PreviousRayBuffers<SampleRecord, std::size_t>;

public:
    static constexpr std::size_t kReservedRecords = 4096;
    // The cap: records an array holds at most, past which Store drops them. One ray's samples
    // can be as many as its distance allows, and the host's process must not run out of memory.
    static constexpr std::size_t kMaxRecords = 0x100000;

    struct LookupResult {
        bool hit = false;
        SampleRecord record{};    // the record whose sphere holds the point (on a hit)
        double exitDistance = 0;  // from the point along the ray to the sphere's far side
        explicit operator bool() const { return hit; }
    };

    // What the caches of every fog and clone in the process hold together at most: the host may run
    // any number of clones, and each cache may grow to 2 x kMaxRecords records (168 MB). Within it
    // a render of a planet's shells never comes near: 64 clones with every array at its
    // reservation hold 42 MB.
    static constexpr std::size_t kProcessBudgetBytes = std::size_t{256} << 20;
    static MemoryBudget& ProcessBudget();

    SampleCache() : SampleCache(kReservedRecords, kMaxRecords) {}
    // A cache with another reservation and cap, to show the cap at a small scale.
    SampleCache(std::size_t reservedRecords, std::size_t maxRecords)
        : Buffers(reservedRecords, maxRecords, &ProcessBudget()) {}
    // A cache drawing on another budget, to show the budget at a small scale.
    SampleCache(std::size_t reservedRecords, std::size_t maxRecords, MemoryBudget* budget)
        : Buffers(reservedRecords, maxRecords, budget) {}

    // The previous eye ray's records become readable from their start; the new ray writes afresh.
    void BeginEyeRay() { BeginRay(); }
    // Forgets every record (parameters or frame changed).
    using Buffers::Reset;
    // Scans forward from the read cursor for a record whose sphere holds p. A hit is stored again,
    // so that the next eye ray can use it too.
    LookupResult Lookup(const Vec3d& p, float t, const Vec3d& D);
    // The same scan, for the march's every sample: the record whose sphere holds p, left in place
    // and not copied out, with the exit distance in *exitDistance; null on a miss.
    const SampleRecord* Find(const Vec3d& p, float t, const Vec3d& D, double* exitDistance) {
        const std::int32_t R = readBuffer;
        const SampleRecord* records = buffers[R].data();
        const std::size_t n = counts[R];
        std::size_t c = readPositions[R];
        // Records lie in increasing t, so a sphere that starts beyond t ends the scan.
        for (; c < n && records[c].t - records[c].radius < t; ++c) {
            const SphereExit exit = ExitFromSphere(records[c].centre, records[c].radius, p, D);
            // A point on the sphere's skin by rounding is passed over like any point outside.
            if (exit.exits) {
                readPositions[R] = c;
                *exitDistance = exit.distance;
                Store(records[c]);
                return &records[c];
            }
        }
        readPositions[R] = c;
        return nullptr;
    }
    // Appends to the write array; dropped when the array is at its cap.
    using Buffers::MaxRecords;
    using Buffers::Store;

    using Buffers::buffers;
    using Buffers::counts;
    using Buffers::readBuffer;
    using Buffers::readPositions;
    using Buffers::writeBuffer;
};
