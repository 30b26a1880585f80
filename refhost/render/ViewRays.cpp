/*
 * Builds perpendicular unit axes for the camera once, then turns an image point into a ray by
 * offsetting forward along right and up.
 */
#include "refhost/render/ViewRays.h"

#include <cmath>

namespace {
Vec3d unit(const Vec3d& v) { return v / v.Length(); }
}  // namespace

ViewRays::ViewRays(const CameraSetup& camera, double fieldOfView, int width, int height)
    : width(width), height(height) {
    forward = unit(camera.lookAt - camera.eye);
    right = unit(Cross(forward, camera.up));
    up = Cross(right, forward);
    halfWidth = std::tan(fieldOfView / 2);
    halfHeight = halfWidth * height / width;
    pixelAngle = fieldOfView / width;
}

Vec3d ViewRays::Direction(int column, int row) const { return Direction(column + 0.5, row + 0.5); }

Vec3d ViewRays::Direction(double x, double y) const {
    // At width 800, x = 0 gives -halfWidth, 400 gives 0 and 800 gives halfWidth; sy has the
    // opposite sign because rows count downwards.
    double sx = (2.0 * x / width - 1.0) * halfWidth;
    double sy = (1.0 - 2.0 * y / height) * halfHeight;
    return unit(forward + right * sx + up * sy);
}
