/*
 * Readies the fog for a render: Prepare copies parameters into plain members, finds the sun,
 * clears what earlier rays left behind and lays a square shadow map across the light, centred on
 * the eye. The order matters, since the map's scale is taken from the block count after the
 * resize, and its axes from the sun direction stored just before. The matrix and its inverse stay
 * in shadowMap for later use.
 */
#include <cmath>
#include <iomanip>

#include "common/DebugLog.h"
#include "common/SaturatingInt32.h"
#include "common/ShellGeometry.h"
#include "fog/AVolumetricFog.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "host/Light.h"
#include "host/Matrix.h"

namespace {
constexpr int kShadowMapBlocksPerSide = 64;
// Compared with a squared length, so a direction must be longer than 1e-5 to count as a sun.
constexpr double kMinSunLength2 = 1e-10;
constexpr double kMinAxisLength2 = 0.0001;
constexpr double kMapScale = 6.25e-05;  // 1 / 16000: the map spans 16 km to either side of the eye
constexpr int kCentreDigits = 18;
// The map is laid across this axis when there is no sun to lay it across.
const Vec3d kNoSunAxis(0, 0, 1);

// Needs a non-zero vector, as the length is not checked before dividing.
Vec3d normalised(const Vec3d& v) { return v / v.Length(); }

// Applied to a point (x, y, z, 1), the row yields scale * Dot(axis, point) + offset.
void setRow(Matrix& m, int row, const Vec3d& axis, double scale, double offset) {
    m.m[row][0] = scale * axis.x;
    m.m[row][1] = scale * axis.y;
    m.m[row][2] = scale * axis.z;
    m.m[row][3] = offset;
}
}  // namespace

// The first light with w == 0, a direction and not a place, wins. The result keeps its length and
// points towards the light; Prepare negates it.
Vec3d FindSun(LightList* lights) {
    if (lights == nullptr) return Vec3d();
    for (Light* light = lights->First(); light != nullptr; light = lights->Next()) {
        const Vec4d v = light->HomogeneousPosition();
        if (v.w == 0 && v.Length2() > kMinSunLength2) return Vec3d(v.x, v.y, v.z);
    }
    return Vec3d();
}

// The values a step is made of (shading step, the step sizes and scales, the cache spheres) are
// held to their parameters' ranges, so that no function can make a step vanish or turn back.
bool AVolumetricFog::readMirror(int index, FunContext* ctx) {
    Param* p = (index >= 0 && index < kParamCount) ? params[index] : nullptr;
    switch (index) {
        // Altitudes are stored as radii from the planet's centre, so an altitude of 2000 becomes
        // the planet's radius plus 2000.
        case kLowerAltitude: lowerRadius = globalCore->PlanetRadius() + p->GetDouble(ctx); return true;
        case kHigherAltitude: upperRadius = globalCore->PlanetRadius() + p->GetDouble(ctx); return true;
        case kScale: paramScale = p->GetDouble(ctx); return true;
        case kShadingMode: paramShadingMode = p->GetInt(ctx); return true;
        case kShadingStep: paramShadingStep = ReadHeld(p, ctx, kShadingStepRange, paramShadingStep); return true;
        case kMinStepSize: paramMinStepSize = ReadHeld(p, ctx, kMinStepSizeRange, paramMinStepSize); return true;
        case kStepScale: paramStepScale = ReadHeld(p, ctx, kStepScaleRange, paramStepScale); return true;
        case kMaxStepSize: paramMaxStepSize = ReadHeld(p, ctx, kMaxStepSizeRange, paramMaxStepSize); return true;
        case kMinSampleSize: paramMinSampleSize = p->GetDouble(ctx); return true;
        case kSampleSizeScale: paramSampleSizeScale = p->GetDouble(ctx); return true;
        case kStopTransparency: paramStopTransparency = p->GetDouble(ctx); return true;
        case kCaching: paramUseCache = p->GetInt(ctx); return true;
        case kCacherSampleScale:
            paramCacherSampleScale = ReadHeld(p, ctx, kCacherSampleScaleRange, paramCacherSampleScale);
            return true;
        case kMaxCacherSampleSize:
            paramMaxCacherSampleSize = ReadHeld(p, ctx, kMaxCacherSampleSizeRange, paramMaxCacherSampleSize);
            return true;
        case kPreviewQuality: paramPreviewQuality = p->GetDouble(ctx); return true;
        case kRadialAtmosScale: paramRadialAtmosScale = p->GetDouble(ctx); return true;
        // Read as a double and then narrowed through a helper, because a plain cast of a double
        // outside int's range is undefined.
        case kSurfaceActive: paramSurfaceActive = SaturatingInt32(p->GetDouble(ctx)); return true;
        case kRefinement: paramRefinement = p->GetDouble(ctx); return true;
        case kMaxRefinementSteps: paramMaxRefinementSteps = SaturatingInt32(p->GetDouble(ctx)); return true;
        case kFilmEffects: paramFilmEffects = SaturatingInt32(p->GetDouble(ctx)); return true;
        case kExposure: paramExposure = p->GetDouble(ctx); return true;
        case kGamma: paramGamma = p->GetDouble(ctx); return true;
        default: return false;
    }
}

void AVolumetricFog::readParameters(FunContext* ctx) {
    // Mirrors are read in index order.
    for (int index = 0; index < kParamCount; ++index) readMirror(index, ctx);
}

void AVolumetricFog::resetSunTransmittance() {
    // Full transmittance is 1, whose logarithm is 0; both forms are set together so that they
    // agree.
    sunTransmittance = Color(1, 1, 1);
    logSunTransmittance =
        Color(std::log(sunTransmittance.red), std::log(sunTransmittance.green), std::log(sunTransmittance.blue));
}

void AVolumetricFog::Prepare(FunContext* ctx) {
    shadowMap.Resize(kShadowMapBlocksPerSide);
    readParameters(ctx);
    sunDirection = -FindSun(ctx->lights);
    resetSunTransmittance();
    // Cached samples were taken under the old parameters and must not serve the new ones.
    sampleCache.Reset();
    const Vec3d eye = ctx->camera != nullptr ? ctx->camera->EyePosition(ctx) : Vec3d();

    // Map axes: D towards the sun, A and B across the light.
    const Vec3d towardsSun = -sunDirection;
    Vec3d D = kNoSunAxis;
    double sunLength = 0;
    UnitDirection(towardsSun, &D, &sunLength);
    Vec3d U(0, 0, 1);
    Vec3d W = U - Dot(U, D) * D;
    // With D = (0, 0, 1), W is zero and could not be normalised, so x takes over: A = (1, 0, 0)
    // and B = (0, -1, 0).
    if (W.Length2() < kMinAxisLength2) {
        U = Vec3d(1, 0, 0);
        W = U - Dot(U, D) * D;
    }
    const Vec3d A = normalised(W);
    // A and D are perpendicular unit vectors, so B already has length 1.
    const Vec3d B = Cross(A, D);
    const double half = shadowMap.blocksPerSide * VolumetricShadowmap::kNodesPerBlockSide * 0.5;
    const double k = half * kMapScale;

    // Orthographic along the light, the eye at the centre of the map.
    Matrix& projection = shadowMap.projection;
    // A point 8 km from the eye along A gets k * 8000 = half / 2 added to half, three quarters of
    // the way across the map.
    setRow(projection, 0, A, k, half - k * Dot(A, eye));
    setRow(projection, 1, B, k, half - k * Dot(B, eye));
    // Depth stays in world units, zero at the eye and growing towards the sun.
    setRow(projection, 2, D, 1, -Dot(D, eye));
    setRow(projection, 3, Vec3d(0, 0, 0), 1, 1);
    // Inverted in a copy, after all four rows are set, so projection itself stays intact.
    shadowMap.inverseProjection = projection;
    shadowMap.inverseProjection.Invert();

    const Vec2d centre = shadowMap.Project(eye);
    DebugLogValues(std::setprecision(kCentreDigits), "vector that must be at center:", centre.x, ",", centre.y, "   ");
}
