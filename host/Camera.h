#pragma once
#include "host/FunContext.h"
#include "host/Vec.h"
#include "host/ZarnApi.h"

// The host's camera as plug-ins see it. Angles are the full horizontal angles covered by the
// image, in radians.
class ZARN_API Camera {
public:
    virtual ~Camera();

    virtual Vec3d EyePosition(FunContext* ctx);
    virtual double FieldOfView(FunContext* ctx);
    virtual double PreviewFieldOfView(FunContext* ctx);

    Vec3d eye;
    double fieldOfView = 1.0;
    double previewFieldOfView = 1.0;
    int imageWidth = 640;  // pixels
};
