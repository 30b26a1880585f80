/*
 * Sets up perpendicular camera axes once, then gives a unit eye ray through the centre of each
 * pixel.
 */
#include "refhost/ViewRays.h"

#include <cmath>

namespace {
Vec3d unit(const Vec3d& v) { return v / v.Length(); }
}  // namespace

ViewRays::ViewRays(const CameraSetup& camera, double fieldOfView, int width, int height)
    : width(width), height(height) {
    forward = unit(camera.lookAt - camera.eye);
    // camera.up must not be parallel to forward, or unit divides by zero.
    right = unit(Cross(forward, camera.up));
    up = Cross(right, forward);
    halfWidth = std::tan(fieldOfView / 2);
    halfHeight = halfWidth * height / width;
    pixelAngle = fieldOfView / width;
}

Vec3d ViewRays::Direction(int column, int row) const {
    // With four columns, columns 0 and 3 give -0.75 and 0.75 times halfWidth.
    double sx = (2.0 * (column + 0.5) / width - 1.0) * halfWidth;
    double sy = (1.0 - 2.0 * (row + 0.5) / height) * halfHeight;
    return unit(forward + right * sx + up * sy);
}
