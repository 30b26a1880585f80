#pragma once
// Ray-sphere intersections about the planet centre. direction is taken as unit length; distances
// are measured from origin along it. A miss returns false and leaves both outputs unwritten.
#include "host/Vec.h"

// Both distances, which may lie behind origin.
bool IntersectSphere(const Vec3d& origin, const Vec3d& direction, double radius, double* nearDist,
                     double* farDist);

// The part of the line in front of origin: false when the sphere lies wholly behind origin (the
// outputs are written then), nearDist raised to 0 when origin is inside.
bool IntersectShell(const Vec3d& origin, const Vec3d& direction, double radius, double* nearDist,
                    double* farDist);
