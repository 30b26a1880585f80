#pragma once
// The isosurface layer: between two altitudes, every point where "Shape" is negative is solid; the
// root is told of the boundary, found by adaptive stepping and refinement, as an opaque surface.
#include <cstdint>
#include <vector>

#include "common/ParamRange.h"
#include "isosurface/FreeSpaceCache.h"
#include "isosurface/IsosurfaceRayState.h"
#include "root/SubAtmos.h"

class SAIsosurface : public SubAtmos {
public:
    static constexpr unsigned int kUniqueID = 0x07100001u;
    static constexpr double kNoEvent = 1e50;  // nextDistance of a ray without a further event
    static constexpr std::uint32_t kMaxStepsPerStretch = 1u << 24;
    static constexpr double kPlaceholder = -1e50;  // bounds of an interval in front of the first stretch

    enum ParamIndex {
        kLowerAltitude = 0,
        kHigherAltitude = 1,
        kShape = 2,
        kDiffuse = 3,
        kMinStepSize = 4,
        kRefinementSteps = 5,
        kPrecision = 6,
        kAdaptive = 7,
        kReliability = 8,
        kStepScale = 9,
        kParamCount = 10
    };

    // Ranges of the parameters that have one. "Precision" and "Reliability" are read held to
    // theirs; the refinement count needs no hold, since the refinement ends once its bracket
    // cannot narrow.
    static constexpr ParamRange kRefinementStepsRange{0, 25};
    static constexpr ParamRange kPrecisionRange{0.00001, 1e9};
    static constexpr ParamRange kReliabilityRange{0.01, 200000};

    SAIsosurface();
    ~SAIsosurface() override;

    unsigned int UniqueID() override { return kUniqueID; }
    const char* TypeName() override { return "Surface"; }
    Plugged* Clone(int a, int b) override;
    int Load(ZarnInputStream& in) override;
    int Save(ZarnOutputStream& out) override;
    void Update(int index, FunContext* ctx) override;
    int ParamVersion() override;

    bool IsRayTraced() override;
    void FrameBegin(FunContext* ctx, double* value) override;
    void FrameEnd() override;
    void PreviewBegin(FunContext* ctx) override;
    void PreviewEnd() override;
    void RayBegin(FunContext* ctx, SubAtmosRayState** state, const RayQuery* query) override;
    void RayEnd(SubAtmosRayState** state) override;
    void PrimaryStep(FunContext* ctx, SubAtmosRayState** state) override;
    void AddLight(FunContext* ctx, SubAtmosRayState** state, Vec3d lightDirection, Color lightColour) override;

    void readParameters(FunContext* ctx);
    // Sets the context for an evaluation at point p, distance d along the ray of rayState.
    void prepareContext(FunContext* ctx, const IsosurfaceRayState& rayState, const Vec3d& p, double d);
    // "Shape" at p (raw value, unscaled).
    double evaluateShape(FunContext* ctx, const IsosurfaceRayState& rayState, const Vec3d& p, double d);
    // Step-scale learning from one sample and its raw "Shape" value.
    void adaptStepScale(const Vec3d& p, double v);

    double paramMinStepSize = 0.01;
    std::int32_t paramRefinementSteps = 5;
    double paramPrecision = 0.0001;
    double lowerRadius;
    double upperRadius;
    bool paramAdaptive = true;
    bool updateFailed = false;  // the last Update threw: its mirrors may be stale
    double paramReliability = 1.5;
    double paramStepScale = 1.0;
    std::int32_t previewDepth = 0;
    bool adaptiveActive = false;
    double currentStepScale = 1.0;
    Vec3d lastSurfaceNormal{1, 0, 0};
    std::int64_t rays_fired = 0;
    std::int64_t total_steps = 0;
    std::int64_t cached_samples = 0;
    std::int64_t uncached_samples = 0;
    std::vector<IsosurfaceRayState> rayStack;
    // What a ray that could not begin is handed: it meets nothing, and it is on no stack.
    IsosurfaceRayState eventlessRay;
    Vec3d lastSamplePoint{0, 0, 0};
    double lastSampleValue = 0;
    FreeSpaceCache freeSpaceCaches[2];
    // Steps a stretch may take before the ray leaves it, as many as a single-precision distance
    // has places along a stretch; smaller to show the rule at a small scale.
    std::uint32_t maxStepsPerStretch = kMaxStepsPerStretch;

private:
    static double planetRadius();  // the Core's, at the time of the call
    void createParameters();
    void updateMirror(int index, FunContext* ctx);
    void beginRay(FunContext* ctx, SubAtmosRayState** state, const RayQuery* query);
    void stepRay(FunContext* ctx, SubAtmosRayState** state);
    void clipToLayer(IsosurfaceRayState& S);
    void enterNextStretch(FunContext* ctx, IsosurfaceRayState& S);
    void stepInsideStretch(FunContext* ctx, IsosurfaceRayState& S);
    void advanceBy(IsosurfaceRayState& S, double s);
    void endStretch(IsosurfaceRayState& S);
    void locateSurface(FunContext* ctx, IsosurfaceRayState& S, double fB);
    void refinedSurfaceEvent(FunContext* ctx, IsosurfaceRayState& S, double dA, double dH, double fH);
    void shellSurfaceEvent(FunContext* ctx, IsosurfaceRayState& S);
    Vec3d forwardDifferenceNormal(FunContext* ctx, double fH);
    double scaledShape(FunContext* ctx, const IsosurfaceRayState& S, double d);
};
