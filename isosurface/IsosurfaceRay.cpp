// Beginning and ending a ray on the isosurface: the ray is clipped to the layer between the two
// altitude shells and refused when it starts inside the solid.
#include "common/DebugLog.h"
#include "common/EntryGuard.h"
#include "common/ShellGeometry.h"
#include "host/Core.h"
#include "isosurface/SAIsosurface.h"

namespace {
LogOnce rayBeginCalled("SAIsosurface::RayBegin called");
LogOnce rayEndCalled("SAIsosurface::RayEnd called");
LogOnce rayEndOnEmptyStack("Error detected by SAIsosurface::RayEnd , ray stack is empty");
}  // namespace

void SAIsosurface::prepareContext(FunContext* ctx, const IsosurfaceRayState& rayState, const Vec3d& p, double d) {
    ctx->point = p;
    ctx->sampleSize = rayState.footprint(d);
    ctx->altitude = p.Length() - planetRadius();
}

double SAIsosurface::evaluateShape(FunContext* ctx, const IsosurfaceRayState& rayState, const Vec3d& p, double d) {
    prepareContext(ctx, rayState, p, d);
    return params[kShape]->GetDouble(ctx);
}

// A ray that cannot begin (its memory or the host's "Shape" failed) meets nothing in the layer:
// the root goes on with the other layers.
void SAIsosurface::RayBegin(FunContext* ctx, SubAtmosRayState** state, const RayQuery* query) {
    static EntryPoint entry("SAIsosurface::RayBegin");
    if (Guarded(entry, [&] { beginRay(ctx, state, query); })) return;
    eventlessRay = IsosurfaceRayState();
    eventlessRay.origin = query->origin;
    eventlessRay.direction = query->direction;
    eventlessRay.nextDistance = kNoEvent;
    *state = &eventlessRay;
}

void SAIsosurface::beginRay(FunContext* ctx, SubAtmosRayState** state, const RayQuery* query) {
    rayBeginCalled();
    adaptiveActive = previewDepth > 0 && paramAdaptive;
    currentStepScale = adaptiveActive ? paramStepScale * paramReliability : paramStepScale;
    *state = nullptr;

    IsosurfaceRayState S;
    S.origin = query->origin;
    S.direction = query->direction;
    if (lowerRadius >= upperRadius) {
        S.nextDistance = kNoEvent;  // an empty layer: a ray without events
    } else {
        const Vec3d P0 = S.pointAt(query->start);
        S.previousPoint = S.currentPoint = P0;
        S.nextDistance = S.previousDistance = query->start;
        S.footprintBase = query->footprintBase;
        S.footprintSlope = query->footprintSlope;
        S.footprintMaxDistance = query->footprintMaxDistance;
        const double r0 = P0.Length();
        if (lowerRadius <= r0 && r0 <= upperRadius) {
            FunContext Q = *ctx;
            if (evaluateShape(&Q, S, P0, query->start) < 0) return;  // starts inside the solid
        }
        S.cacheIndex = query->isLightRay ? 1 : 0;
        freeSpaceCaches[S.cacheIndex].BeginRay();
        clipToLayer(S);
    }
    rayStack.push_back(S);
    *state = &rayStack.back();
    rays_fired += 1;
}

void SAIsosurface::clipToLayer(IsosurfaceRayState& S) {
    double a = 0, b = 0;
    if (!IntersectShell(S.origin, S.direction, upperRadius, &a, &b)) {
        S.nextDistance = kNoEvent;
        return;
    }
    const RayInterval placeholder{kPlaceholder, kPlaceholder};
    S.intervals[0] = placeholder;
    double c = 0, e = 0;
    if (IntersectShell(S.origin, S.direction, lowerRadius, &c, &e)) {
        if (c > a) {
            // In the layer down to the inner shell, below it, and back into the layer.
            S.intervals[1] = {a, c};
            S.intervals[2] = {e, b};
            S.intervalIndex = 0;
        } else {
            // The origin lies inside the inner sphere.
            S.intervals[1] = placeholder;
            S.intervals[2] = {e, b};
            S.intervalIndex = 1;
        }
    } else {
        S.intervals[1] = placeholder;
        S.intervals[2] = {a, b};
        S.intervalIndex = 1;
    }
}

void SAIsosurface::RayEnd(SubAtmosRayState** state) {
    rayEndCalled();
    const bool eventless = *state == &eventlessRay;
    *state = nullptr;
    if (eventless) return;  // it was never on the stack
    if (rayStack.empty()) {
        rayEndOnEmptyStack();
        return;
    }
    rayStack.pop_back();
    if (adaptiveActive) paramStepScale = currentStepScale / paramReliability;
}
