#pragma once
// The isosurface's state for one live ray: the fields the root reads come first (the base), then
// the stepping state of its own.
#include <algorithm>
#include <cstdint>

#include "host/Color.h"
#include "host/Vec.h"
#include "root/SubAtmos.h"

// A stretch of the ray inside the layer, as distances along it.
struct RayInterval {
    double start;
    double end;
};

struct IsosurfaceRayState : SubAtmosRayState {
    static constexpr int kIntervalCount = 3;

    Vec3d previousPoint;
    Vec3d currentPoint;  // origin + direction * nextDistance
    double previousDistance = 0;
    double footprintBase = 0;
    double footprintSlope = 0;
    double footprintMaxDistance = 0;
    Vec3d surfaceNormal;
    Color diffuse;                // "Diffuse" at the surface event, negative channels clamped to 0
    std::int32_t cacheIndex = 0;  // 0 primary ray, 1 light-visibility ray
    RayInterval intervals[kIntervalCount] = {};
    std::uint32_t intervalIndex = 0;
    std::uint32_t stretchSteps = 0;  // steps taken in the current stretch

    // Width of the region the ray stands for at distance d.
    double footprint(double d) const { return footprintBase + footprintSlope * std::min(d, footprintMaxDistance); }
    Vec3d pointAt(double d) const { return origin + direction * d; }
};
