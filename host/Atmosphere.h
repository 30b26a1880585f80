#pragma once
#include "host/Color.h"
#include "host/FunContext.h"
#include "host/ParamObj.h"
#include "host/Vec.h"
#include "host/ZarnApi.h"

// An atmosphere: called once per shaded ray segment, for sky batches and for the OpenGL preview.
class ZARN_API Atmosphere : public ParamObj {
public:
    // colour is read (the colour at the far end) and overwritten (the colour at the near end).
    virtual void Fog(FunContext* ctx, Color* colour, const Vec3d* from, const Vec3d* toOrDirection, int toInfinity);
    virtual void ObsoleteFog(FunContext* ctx, Color* colour);
    virtual void GLSetup(void* arg);
    // 1 when colours[0..count) were written, 0 when the batch was declined.
    virtual int SkyColors(FunContext* ctx, const Vec3d* directions, int count, Color* colours);
};
