#pragma once
// An ocean for the "Volumetrics" root: an opaque sphere at a fixed altitude above the planet. Swells
// tilt its normal (the sphere itself stays round), and each light adds a diffuse part and a glint.
#include <vector>

#include "host/Color.h"
#include "host/FunContext.h"
#include "host/Vec.h"
#include "root/SubAtmos.h"

// What one live ray knows: the fields the root reads (the base) first, then the ocean's own.
struct OceanRayState : SubAtmosRayState {
    enum class Event { WaterAhead, Surface, None };

    Event event = Event::None;
    double start = 0;  // the query's start: light-visibility rays begin no earlier
    // The query's footprint, copied: the root rewrites the query for every nested ray.
    double footprintBase = 0;
    double footprintSlope = 0;
    double footprintMaxDistance = 0;
    Vec3d surfaceNormal;
    Color colour;      // "Colour" at the surface, negative channels taken as 0
    double glint = 0;  // "Glint" at the surface

    Vec3d pointAt(double d) const { return origin + direction * d; }
};

class SAOcean : public SubAtmos {
public:
    static constexpr unsigned int kUniqueID = 0x4F43454Eu;  // "OCEN"
    static constexpr double kNoEvent = 1e50;                // beyond every end the root uses

    enum ParamIndex { kAltitude, kColour, kGlint, kWaveSlope, kWaveLength, kParamCount };

    SAOcean();

    unsigned int UniqueID() override { return kUniqueID; }
    const char* TypeName() override { return "Example Ocean"; }
    void Update(int index, FunContext* ctx) override;
    int ParamVersion() override { return 1; }

    bool IsRayTraced() override { return true; }
    void FrameBegin(FunContext* ctx, double* value) override;
    void FrameEnd() override {}
    void PreviewBegin(FunContext*) override {}
    void PreviewEnd() override {}
    void RayBegin(FunContext* ctx, SubAtmosRayState** state, const RayQuery* query) override;
    void RayEnd(SubAtmosRayState** state) override;
    void PrimaryStep(FunContext* ctx, SubAtmosRayState** state) override;
    void AddLight(FunContext* ctx, SubAtmosRayState** state, Vec3d lightDirection, Color lightColour) override;

    // Mirrors of the parameters that hold for a whole frame.
    double seaRadius;  // planet radius + "Altitude"
    double waveSlope = 0.15;
    double waveLength = 40;

private:
    void createParameters();
    void readParameters(FunContext* ctx);
    void findWater(OceanRayState& S, const RayQuery& query) const;
    void meetSurface(FunContext* ctx, OceanRayState& S);
    // The normal at point, whose radial direction is up, for a ray of that footprint on the water.
    Vec3d swellNormal(const Vec3d& point, const Vec3d& up, double footprint) const;

    // Live rays, most recent last: the root nests light-visibility rays over a primary ray, and
    // growing the stack may move every state, so the root is always handed the current address.
    std::vector<OceanRayState> rays;
};
