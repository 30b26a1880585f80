#pragma once
// Eye rays of a pinhole camera: one through the centre of every pixel, rows from the top.
#include "host/Vec.h"
#include "refhost/scene/Scene.h"

class ViewRays {
public:
    // fieldOfView is the full horizontal angle (radians) spread over width pixels.
    ViewRays(const CameraSetup& camera, double fieldOfView, int width, int height);

    Vec3d Direction(int column, int row) const;  // through the pixel's centre; unit length
    Vec3d Direction(double x, double y) const;   // through a point of the image, in pixels from its top-left
    // The angle one pixel spans, for sample sizes.
    double PixelAngle() const { return pixelAngle; }

private:
    Vec3d forward, right, up;
    double halfWidth, halfHeight;  // of the image plane at distance 1
    int width, height;
    double pixelAngle;
};
