#pragma once
// A point's place towards a sphere, and the way out of it along a unit direction: the test of the
// previous-ray caches, whose records each hold a sphere of validity.
#include <cmath>

#include "host/Vec.h"

struct SphereExit {
    bool inside = false;  // strictly inside the sphere
    bool exits = false;   // inside, with a way out; not so on the sphere's skin by rounding
    double distance = 0;  // from the point along the direction to the sphere's far side
};

inline SphereExit ExitFromSphere(const Vec3d& centre, double radius, const Vec3d& p, const Vec3d& D) {
    SphereExit result;
    const Vec3d offset = centre - p;
    const double distance2 = offset.Length2();
    // One squared radius for the inside test and the exit, so that both agree.
    const double radius2 = radius * radius;
    if (!(distance2 < radius2)) return result;
    result.inside = true;
    const double b = Dot(D, offset);
    // Cannot fall below zero for a point inside, but for rounding on the sphere's skin.
    const double disc = b * b - distance2 + radius2;
    if (disc >= 0) {
        result.exits = true;
        result.distance = b + std::sqrt(disc);
    }
    return result;
}
