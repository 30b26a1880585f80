// One unit of work of the newest ray per call: entering a stretch of the layer, a free step (fresh
// or from the free-space cache), or locating the surface between the last two samples.
#include <cmath>
#include <limits>

#include "common/DampedRegulaFalsi.h"
#include "common/DebugLog.h"
#include "common/EntryGuard.h"
#include "common/ForwardDifferenceNormal.h"
#include "common/NonNegativeColour.h"
#include "host/Core.h"
#include "isosurface/SAIsosurface.h"

namespace {
LogOnce primaryStepCalled("SAIsosurface::PrimaryStep called");
LogOnce primaryStepOnEmptyStack("Error detected by SAIsosurface::PrimaryStep , ray stack is empty");

constexpr double kMinGradientLength2 = 1e-30;  // below it the field gives no usable normal

// A distance held as a float in the free-space cache. Beyond the float range the conversion is
// undefined (in practice infinite, and an infinite sphere would send the next ray past every
// later stretch); the largest float is as far as any ray needs to go.
float cachedFloat(double x) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    return static_cast<float>(x > kLargest ? kLargest : (x < -kLargest ? -kLargest : x));
}

// The ray has run out of stretches: no further event.
void finishRay(IsosurfaceRayState& S) {
    S.nextDistance = SAIsosurface::kNoEvent;
    S.hitSurface = true;
}
}  // namespace

// A step that fails ends the ray's events in the layer: the root goes on with the other layers.
void SAIsosurface::PrimaryStep(FunContext* ctx, SubAtmosRayState** state) {
    static EntryPoint entry("SAIsosurface::PrimaryStep");
    if (Guarded(entry, [&] { stepRay(ctx, state); })) return;
    if (*state == nullptr) return;
    (*state)->nextDistance = kNoEvent;
    (*state)->hitSurface = false;
}

void SAIsosurface::stepRay(FunContext* ctx, SubAtmosRayState** state) {
    primaryStepCalled();
    if (rayStack.empty()) {
        primaryStepOnEmptyStack();
        return;
    }
    IsosurfaceRayState& S = rayStack.back();
    *state = &S;
    total_steps += 1;
    if (S.nextDistance >= kNoEvent) return;
    if (S.intervalIndex >= static_cast<std::uint32_t>(IsosurfaceRayState::kIntervalCount)) {
        DebugLog("my_assert failed");
        finishRay(S);  // there is no further interval to step in
        return;
    }
    if (S.intervals[S.intervalIndex].end < S.nextDistance)
        enterNextStretch(ctx, S);
    else
        stepInsideStretch(ctx, S);
}

void SAIsosurface::enterNextStretch(FunContext* ctx, IsosurfaceRayState& S) {
    S.intervalIndex += 1;
    if (S.intervalIndex >= static_cast<std::uint32_t>(IsosurfaceRayState::kIntervalCount)) {
        finishRay(S);
        return;
    }
    S.previousDistance = S.nextDistance;
    S.previousPoint = S.currentPoint;
    S.stretchSteps = 0;
    const double d = S.intervals[S.intervalIndex].start;
    S.nextDistance = d;
    S.lightRayDistance = d - paramPrecision;
    S.currentPoint = S.pointAt(d);
    const double v = evaluateShape(ctx, S, S.currentPoint, d);
    const double f = v * currentStepScale;
    adaptStepScale(S.currentPoint, v);
    if (f <= 0)
        shellSurfaceEvent(ctx, S);  // the solid reaches the shell here
    else
        advanceBy(S, f);
}

void SAIsosurface::stepInsideStretch(FunContext* ctx, IsosurfaceRayState& S) {
    FreeSpaceCache& cache = freeSpaceCaches[S.cacheIndex];
    double s = 0;
    if (cache.Lookup(S.currentPoint, S.nextDistance, S.direction, &s)) {
        cached_samples += 1;
        lastSampleValue = 0;  // a cached step gives the learning no sample
        advanceBy(S, s);
        return;
    }
    const double v = evaluateShape(ctx, S, S.currentPoint, S.nextDistance);
    const double f = v * currentStepScale;
    adaptStepScale(S.currentPoint, v);
    if (f > 0) {
        uncached_samples += 1;
        cache.Store({S.currentPoint, cachedFloat(S.nextDistance), cachedFloat(f)});
        advanceBy(S, f);
    } else {
        locateSurface(ctx, S, f);
    }
}

// Every step is at least the minimum step plus half the footprint, so a ray cannot stall where
// "Shape" is close to zero. A negative "Min step size" counts as none: it would shorten such steps
// to nothing, or turn them back, and the ray would never get past that point.
void SAIsosurface::advanceBy(IsosurfaceRayState& S, double s) {
    S.previousDistance = S.nextDistance;
    S.previousPoint = S.currentPoint;
    const double minStep = paramMinStepSize > 0 ? paramMinStepSize : 0;
    const double next = S.nextDistance + s + minStep + 0.5 * S.footprint(S.previousDistance);
    const Vec3d nextPoint = S.pointAt(next);
    S.stretchSteps += 1;
    if (!(next > S.nextDistance) || nextPoint == S.currentPoint || S.stretchSteps > maxStepsPerStretch) {
        endStretch(S);
        return;
    }
    S.nextDistance = next;
    S.currentPoint = nextPoint;
}

// A step too short to move the distance or the point on (one unit in the last place of either, far
// from the planet or deep into a layer as long as the infinite distance (1e50)) would be taken forever,
// and a layer billions of steps deep as good as forever: the ray leaves the stretch instead, and its
// next step enters the next one.
void SAIsosurface::endStretch(IsosurfaceRayState& S) {
    S.nextDistance = std::nextafter(S.intervals[S.intervalIndex].end, std::numeric_limits<double>::infinity());
    S.currentPoint = S.pointAt(S.nextDistance);
}

double SAIsosurface::scaledShape(FunContext* ctx, const IsosurfaceRayState& S, double d) {
    return evaluateShape(ctx, S, S.pointAt(d), d) * currentStepScale;
}

// The surface lies between the previous sample A, taken to be outside, and the current one B.
void SAIsosurface::locateSurface(FunContext* ctx, IsosurfaceRayState& S, double fB) {
    double dB = S.nextDistance;
    double dA = S.previousDistance;
    // A may have been reached by a cached step from another ray's sphere: look at it afresh.
    double fA = evaluateShape(ctx, S, S.previousPoint, dA) * currentStepScale;
    // Back-off: the bracket keeps its length and moves back until its near end is outside. A
    // bracket of no length could not move; it is refined as it stands.
    while (fA < 0 && dA < dB) {
        if (adaptiveActive) currentStepScale *= 0.9;
        const double d = 2 * dA - dB;
        dB = dA;
        fB = fA;
        dA = d;
        if (dA < 0) {
            dA = 0;
            fA = scaledShape(ctx, S, 0);
            break;
        }
        fA = scaledShape(ctx, S, dA);
    }
    // Regula falsi with a damped fraction, so that M never lands on either end of the bracket.
    double dH = dA, fH = fA;
    for (std::int32_t i = 0;; ++i) {
        if (dB - dA < paramPrecision) break;
        if (fA - fB < 0.5 * paramPrecision) break;
        const double dM = DampedRegulaFalsi(dA, fA, dB, fB);
        // A bracket too narrow to split puts M on one of its ends by rounding: it cannot narrow.
        if (!(dM > dA && dM < dB)) break;
        const double fM = scaledShape(ctx, S, dM);
        dH = dM;
        fH = fM;
        if (i >= paramRefinementSteps) break;
        if (fM > 0) {
            dA = dM;
            fA = fM;
        } else {
            dB = dM;
            fB = fM;
        }
    }
    refinedSurfaceEvent(ctx, S, dA, dH, fH);
}

Vec3d SAIsosurface::forwardDifferenceNormal(FunContext* ctx, double fH) {
    const Vec3d P = ctx->point;
    const double R = planetRadius();
    const Vec3d gradient = ForwardDifferenceGradient(P, fH, [&](const Vec3d& displaced) {
        ctx->point = displaced;
        ctx->altitude = displaced.Length() - R;
        return params[kShape]->GetDouble(ctx) * currentStepScale;
    });
    ctx->point = P;
    // Without a usable gradient the last valid normal of this object stands in.
    return NormalFromGradient(gradient, kMinGradientLength2, &lastSurfaceNormal);
}

// P, the hit, is the context's point: the last evaluation placed it there.
void SAIsosurface::refinedSurfaceEvent(FunContext* ctx, IsosurfaceRayState& S, double dA, double dH, double fH) {
    const Vec3d P = ctx->point;
    // Light-visibility rays start where "Shape" was found non-negative, so their own start-point
    // test accepts them.
    S.lightRayDistance = dA;
    const Vec3d N = forwardDifferenceNormal(ctx, fH);
    S.surfaceNormal = N;
    ctx->normal = N;
    ctx->verticalCosine = Dot(P, N) / P.Length();
    ctx->altitude = P.Length() - planetRadius();
    const Color c = params[kDiffuse]->GetColor(ctx);
    S.diffuse = NonNegativeColour(c);
    S.currentPoint = P;
    S.nextDistance = dH;
    S.ambientResponse = c;
    S.hitSurface = true;
}

// The cut face of the solid on a shell is taken as horizontal, facing away from the planet centre.
void SAIsosurface::shellSurfaceEvent(FunContext* ctx, IsosurfaceRayState& S) {
    const Vec3d E = S.currentPoint;
    const Vec3d N = E / E.Length();
    ctx->normal = N;
    ctx->verticalCosine = Dot(E, N) / E.Length();
    const Color c = NonNegativeColour(params[kDiffuse]->GetColor(ctx));
    S.diffuse = c;
    S.ambientResponse = c;
    S.surfaceNormal = N;
    S.hitSurface = true;
}
