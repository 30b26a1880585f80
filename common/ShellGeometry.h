#pragma once
// Ray-sphere intersections about the planet centre. direction is taken as unit length; distances
// are measured from origin along it. A miss returns false and leaves both outputs unwritten.
#include "host/Vec.h"

// The unit vector along v, and v's length. A vector longer than about 1e154 (or shorter than
// about 1e-154) would overflow (or lose) its squared length, so such a vector is scaled by its
// largest component first; any other is divided by its length as it stands. False for a zero or
// non-finite vector, which names no direction.
bool UnitDirection(const Vec3d& v, Vec3d* unit, double* length);

// Both distances, which may lie behind origin. A line whose discriminant cannot be formed (an
// origin beyond about 1e154 m, where the squares overflow) counts as a miss.
bool IntersectSphere(const Vec3d& origin, const Vec3d& direction, double radius, double* nearDist, double* farDist);

// The part of the line in front of origin: false when the sphere lies wholly behind origin (the
// outputs are written then), nearDist raised to 0 when origin is inside.
bool IntersectShell(const Vec3d& origin, const Vec3d& direction, double radius, double* nearDist, double* farDist);
