#pragma once
// The host's evaluation context: passed to every render call and parameter read. Plug-ins copy it
// whole and set the point and its companions on the copy before reading parameters that may be
// functions of position.
#include "host/Vec.h"

class Camera;
class LightList;

struct FunContext {
    Vec3d point;      // where parameters are evaluated
    Vec3d pointCopy;  // further position fields some plug-ins set with point
    Vec3d pointCopy2;
    Vec3d normal;         // surface normal at a surface event
    Vec3d direction;      // view direction
    Vec2d uv;             // two-dimensional chart point
    double altitude = 0;  // height of point (metres, or a fraction of a shell)
    double verticalCosine = 0;
    double sampleSize = 0;  // width of the region a sample stands for
    Camera* camera = nullptr;
    LightList* lights = nullptr;
};
