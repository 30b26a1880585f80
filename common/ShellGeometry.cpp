#include "common/ShellGeometry.h"

#include <cmath>

bool IntersectSphere(const Vec3d& origin, const Vec3d& direction, double radius, double* nearDist,
                     double* farDist) {
    const double b = -Dot(direction, origin);
    const double disc = b * b - origin.Length2() + radius * radius;
    if (disc < 0) return false;
    const double s = std::sqrt(disc);
    *nearDist = b - s;
    *farDist = b + s;
    return true;
}

bool IntersectShell(const Vec3d& origin, const Vec3d& direction, double radius, double* nearDist,
                    double* farDist) {
    if (!IntersectSphere(origin, direction, radius, nearDist, farDist)) return false;
    if (*farDist < 0) return false;
    if (*nearDist < 0) *nearDist = 0;
    return true;
}
