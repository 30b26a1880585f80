/*
 * Turns vectors into unit directions and finds where a line enters and leaves a sphere centred at
 * zero. IntersectShell builds on IntersectSphere and keeps only the part that lies ahead.
 */
#include "common/ShellGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool UnitDirection(const Vec3d& v, Vec3d* unit, double* length) {
    const double length2 = v.Length2();
    if (length2 >= std::numeric_limits<double>::min() && length2 <= std::numeric_limits<double>::max()) {
        *length = std::sqrt(length2);
        *unit = v / *length;
        return true;
    }
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    const double largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (!(largest > 0)) return false;
    // For (3e200, 4e200, 0) scaled is (0.75, 1, 0) with length 1.25, which gives a length of
    // 5e200.
    const Vec3d scaled = v / largest;
    const double scaledLength = scaled.Length();
    *unit = scaled / scaledLength;
    *length = largest * scaledLength;
    return true;
}

bool IntersectSphere(const Vec3d& origin, const Vec3d& direction, double radius, double* nearDist, double* farDist) {
    const double b = -Dot(direction, origin);
    // From distance 5, aimed straight at the centre of a sphere of radius 3, b is 5 and disc 9, so
    // the distances are 2 and 8.
    const double disc = b * b - origin.Length2() + radius * radius;
    if (!(disc >= 0)) return false;
    const double s = std::sqrt(disc);
    *nearDist = b - s;
    *farDist = b + s;
    return true;
}

bool IntersectShell(const Vec3d& origin, const Vec3d& direction, double radius, double* nearDist, double* farDist) {
    if (!IntersectSphere(origin, direction, radius, nearDist, farDist)) return false;
    if (*farDist < 0) return false;
    if (*nearDist < 0) *nearDist = 0;
    return true;
}
