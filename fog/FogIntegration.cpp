#include <algorithm>
#include <cmath>

#include "common/EntryGuard.h"
#include "common/ShadingLight.h"
#include "common/ShellGeometry.h"
#include "fog/AVolumetricFog.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "host/Light.h"

namespace {
constexpr double kInfiniteDistance = 1e50;
// Single-precision 0.1: previews below it are not rendered at all.
constexpr double kMinPreviewQuality = static_cast<double>(0.1f);
constexpr double kNoSurface = -1;  // red channel of S while no surface was hit
const Vec3d kUpWhenAtCentre(0, 0, 1);

// Angle between two directions, 0 to pi.
double angleBetween(const Vec3d& a, const Vec3d& b) { return std::atan2(Cross(a, b).Length(), Dot(a, b)); }
}  // namespace

struct AVolumetricFog::Segment {
    Vec3d from;
    Vec3d D;     // unit direction
    double end;  // length, or kInfiniteDistance
};

// A ray that fails leaves the colour as it came: the host sees the scene without the fog there.
void AVolumetricFog::Fog(FunContext* ctx, Color* colour, const Vec3d* from, const Vec3d* toOrDirection,
                         int toInfinity) {
    static EntryPoint entry("AVolumetricFog::Fog");
    const Color incoming = *colour;
    if (!Guarded(entry, [&] { traceRay(ctx, colour, *from, *toOrDirection, toInfinity, true); })) *colour = incoming;
}

void AVolumetricFog::traceRay(FunContext* ctx, Color* colour, const Vec3d& from, const Vec3d& toOrDirection,
                              int toInfinity, bool countsStatistics) {
    raySamples = 0;
    prepareIfDue(ctx);
    takeSunStep(ctx);
    MarchSettings settings = marchSettings();
    if (!settingsForCall(ctx, countsStatistics, &settings)) return;
    const bool eyeRay = startsAtEye(ctx, from);
    const bool useCache = beginCacheUse(eyeRay);
    Segment segment;
    if (lowerRadius <= upperRadius && makeSegment(from, toOrDirection, toInfinity, &segment))
        integrateThroughShell(settings, useCache, ctx, colour, segment);
    if (eyeRay && paramFilmEffects > 0) applyFilmStage(colour);
}

void AVolumetricFog::prepareIfDue(FunContext* ctx) {
    if (globalCore->isRendering == 0) {
        needsPreparation = true;
        // Before the first preparation no sun transmittance is known: a preview sees the sun
        // unshadowed, as it does outside the map after a render.
        if (shadowMap.blocksPerSide == 0) resetSunTransmittance();
    } else if (needsPreparation) {
        Prepare(ctx);
        needsPreparation = false;
    }
}

void AVolumetricFog::takeSunStep(FunContext* ctx) { sunStep = FindSun(ctx->lights) * paramShadingStep; }

AVolumetricFog::MarchSettings AVolumetricFog::marchSettings() const {
    return {paramMinSampleSize, paramSampleSizeScale, paramCacherSampleScale, paramMaxCacherSampleSize};
}

// Scales *settings (the render's) for a preview; false when the preview is below the quality worth
// rendering.
bool AVolumetricFog::settingsForCall(FunContext* ctx, bool countsStatistics, MarchSettings* settings) const {
    const double q = params[kPreviewQuality]->GetDouble(ctx);
    settings->countsHits = countsStatistics;
    settings->countsMisses = countsStatistics;
    if (globalCore->isRendering != 0) return true;
    if (q < kMinPreviewQuality) return false;
    // Lower quality: larger samples and larger cache spheres, whose hits a preview does not count.
    const double k = 100 / q;
    settings->minSampleSize *= k;
    settings->sampleSizeScale *= k;
    settings->cacherSampleScale *= k;
    settings->maxCacherSampleSize *= k;
    settings->countsHits = false;
    return true;
}

bool AVolumetricFog::startsAtEye(FunContext* ctx, const Vec3d& from) const {
    if (ctx->camera == nullptr) return false;
    const Vec3d eye = ctx->camera->EyePosition(ctx);
    const double limit = paramMinStepSize > 1 ? paramMinStepSize : 1;
    return (from - eye).Length() <= limit;
}

bool AVolumetricFog::beginCacheUse(bool eyeRay) {
    if (paramUseCache == 0 || !eyeRay) return false;
    sampleCache.BeginEyeRay();
    return true;
}

// False for a segment without a direction (zero length): it crosses no medium. A segment longer
// than the infinite distance (1e50) ends there, as a ray to infinity does.
bool AVolumetricFog::makeSegment(const Vec3d& from, const Vec3d& toOrDirection, int toInfinity,
                                 Segment* segment) const {
    const Vec3d v = toInfinity != 0 ? toOrDirection : toOrDirection - from;
    double length = 0;
    if (!UnitDirection(v, &segment->D, &length)) return false;
    segment->from = from;
    segment->end = toInfinity != 0 ? kInfiniteDistance : std::min(length, kInfiniteDistance);
    return true;
}

void AVolumetricFog::integrateThroughShell(const MarchSettings& settings, bool useCache, FunContext* ctx, Color* colour,
                                           const Segment& segment) {
    const Vec3d& from = segment.from;
    const Vec3d& D = segment.D;
    double nU, fU;
    if (!IntersectShell(from, D, upperRadius, &nU, &fU) || nU > segment.end) return;
    fU = std::min(fU, segment.end);

    Color A(0, 0, 0), T(1, 1, 1), S(0, 0, 0);
    S.red = kNoSurface;
    double nL, fL;
    if (IntersectShell(from, D, lowerRadius, &nL, &fL)) {
        // Below the inner shell the ray leaves the fog and may enter it again.
        nL = std::min(nL, segment.end);
        fL = std::min(fL, segment.end);
        March(settings, useCache, ctx, &A, &T, &S, from, D, nU, nL);
        if (S.red == kNoSurface) March(settings, useCache, ctx, &A, &T, &S, from, D, fL, fU);
    } else {
        March(settings, useCache, ctx, &A, &T, &S, from, D, nU, fU);
    }

    const Color G = sumGlare(ctx, from, D);
    const Color behind = S.red == kNoSurface ? *colour : S;
    *colour = (Color(1) + G) * A + T * behind;
}

// Glare of every light, evaluated on a chart centred on the light: the angle from the light as
// radius, the turn about it from the local vertical as angle.
Color AVolumetricFog::sumGlare(FunContext* ctx, const Vec3d& from, const Vec3d& D) {
    FunContext C = *ctx;
    Color G(0, 0, 0);
    if (C.lights == nullptr) return G;
    Vec3d U = kUpWhenAtCentre;
    double height = 0;
    UnitDirection(from, &U, &height);
    for (Light* light = C.lights->First(); light != nullptr; light = C.lights->Next()) {
        if (!IsShadingLight(light->LightKind())) continue;
        Color c;
        Vec3d l;
        light->Illuminate(&c, &C, &l, 0);
        const Vec3d Tl = -l;
        const double theta = angleBetween(Tl, D);
        const Vec3d Vp = U - Dot(U, Tl) * Tl;
        const Vec3d Dp = D - Dot(D, Tl) * Tl;
        double phi = angleBetween(Vp, Dp);
        if (!(Dot(Tl, Cross(Vp, Dp)) > 0)) phi = -phi;
        C.uv = Vec2d(theta * std::sin(phi), theta * std::cos(phi));
        G += c * params[kGlare]->GetColor(&C);
    }
    return G;
}

// The film's response, (1 - e^(-x exposure))^(1 / gamma), is defined for an exposure of at least 0
// and a gamma above 0. Outside that ("Exposure" and "Gamma" have no ranges) each is held at the
// edge: a negative exposure exposes nothing (black), and a gamma at or below 0 takes the limit of
// a vanishing gamma, which leaves only a fully exposed channel white. A film thus always gives a
// value between 0 and 1 for finite light.
void AVolumetricFog::applyFilmStage(Color* colour) const {
    const double exposure = std::max(paramExposure, 0.0);
    for (int i = 0; i < 3; ++i) {
        const double x = std::max((*colour)[i], 0.0);
        const double exposed = 1 - std::exp(-x * exposure);
        if (paramGamma > 0)
            (*colour)[i] = std::pow(exposed, 1 / paramGamma);
        else
            (*colour)[i] = exposed >= 1 ? 1 : 0;
    }
}
