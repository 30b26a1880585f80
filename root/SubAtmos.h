#pragma once
// The contract between the volumetrics root and the sub-atmospheres plugged into its slots.
#include "host/Color.h"
#include "host/FunContext.h"
#include "host/ParamObj.h"
#include "host/Vec.h"

// One ray segment as the root hands it to RayBegin. The root rewrites it for every ray, nested
// light-visibility rays included, so a sub-atmosphere copies what it needs.
struct RayQuery {
    Vec3d origin;
    Vec3d direction;  // unit length
    double start = 0;
    double end = 0;
    double footprintBase = 0;
    double footprintSlope = 0;
    double footprintMaxDistance = 0;
    bool isLightRay = false;
};

// What a sub-atmosphere keeps for one live ray; the root reads these fields, implementations
// extend the record.
struct SubAtmosRayState {
    Vec3d origin;
    Vec3d direction;
    double nextDistance = 0;      // next event; not below the query's end when there is none
    double lightRayDistance = 0;  // where light-visibility rays of a surface event start
    Color ambientResponse;
    Color surfaceColour;
    bool hitSurface = false;
};

class SubAtmos : public ParamObj {
public:
    static constexpr int kObjectType = 9999999;
    static constexpr unsigned int kObjectTypeFamily = 0x10000000u;

    int ObjectType() override { return kObjectType; }
    unsigned int ObjectTypeFamily() override { return kObjectTypeFamily; }
    unsigned int UniqueID() override = 0;
    const char* TypeName() override = 0;

    virtual bool IsRayTraced() = 0;
    virtual void FrameBegin(FunContext* ctx, double* value) = 0;
    virtual void FrameEnd() = 0;
    virtual void PreviewBegin(FunContext* ctx) = 0;
    virtual void PreviewEnd() = 0;
    virtual void RayBegin(FunContext* ctx, SubAtmosRayState** state, const RayQuery* query) = 0;
    virtual void RayEnd(SubAtmosRayState** state) = 0;
    virtual void PrimaryStep(FunContext* ctx, SubAtmosRayState** state) = 0;
    virtual void AddLight(FunContext* ctx, SubAtmosRayState** state, Vec3d lightDirection, Color lightColour) = 0;
};
