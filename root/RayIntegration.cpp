// The root's per-segment work: merge the sub-atmospheres' events in distance order and light the
// first opaque surface inside the segment.
#include <algorithm>

#include "common/DebugLog.h"
#include "common/EntryGuard.h"
#include "common/ShadingLight.h"
#include "common/ShellGeometry.h"
#include "host/Core.h"
#include "host/Light.h"
#include "root/AtmosRoot.h"
#include "root/WorkList.h"

namespace {
const Color kBlack(0, 0, 0);

Vec3d pointAt(const SubAtmosRayState& s, double distance) { return s.origin + s.direction * distance; }

// Strict, so an event exactly at the end lies outside the segment. The 1e50 that means no further
// event fails this test even on an infinite ray, which ends at 5e49.
bool eventInside(const SubAtmosRayState& s, double end) { return s.nextDistance < end; }

bool surfaceInside(const SubAtmosRayState& s, double end) { return s.hitSurface && s.nextDistance < end; }

// The footprint fields are left alone: Prepare, SkyColors and shadowLight set them, and they carry
// over from ray to ray.
void fillQuery(RayQuery& query, const RaySegment& segment, bool isLightRay) {
    query.isLightRay = isLightRay;
    query.origin = segment.origin;
    query.direction = segment.direction;
    query.start = segment.start;
    query.end = segment.end;
}

// A segment towards a point; false when the point coincides with the origin and so gives no
// direction. A segment longer than the infinite distance (1e50) ends there: the sub-atmospheres' "no
// further event" (1e50) must lie beyond every end.
bool segmentTowards(const Vec3d& origin, const Vec3d& target, RaySegment* segment) {
    double length = 0;
    if (!UnitDirection(target - origin, &segment->direction, &length)) return false;
    segment->origin = origin;
    segment->start = 0;
    segment->end = std::min(length, AtmosRoot::kInfiniteEnd);
    return true;
}
}  // namespace

// A ray that fails leaves the colour as it came, and every ray begun on a layer is ended.
void AtmosRoot::Fog(FunContext* ctx, Color* colour, const Vec3d* from, const Vec3d* toOrDirection, int toInfinity) {
    static EntryPoint entry("AtmosRoot::Fog");
    const Color incoming = *colour;
    const bool traced = Guarded(entry, [&] {
        if (!renderInProgress())
            needsPreparation = true;
        else if (needsPreparation)
            Prepare(ctx);
        traceSegment(ctx, colour, from, toOrDirection, toInfinity);
    });
    if (traced) return;
    *colour = incoming;
    Guarded(entry, [&] { endLiveRays(); });
}

void AtmosRoot::traceSegment(FunContext* ctx, Color* colour, const Vec3d* from, const Vec3d* toOrDirection,
                             int toInfinity) {
    RaySegment segment;
    if (toInfinity) {
        double length = 0;
        // A zero vector names no direction: nothing lies along it and the colour passes.
        if (!UnitDirection(*toOrDirection, &segment.direction, &length)) return;
        segment.origin = *from;
        segment.end = kInfiniteEnd;
    } else if (!segmentTowards(*from, *toOrDirection, &segment)) {
        return;  // a segment of zero length holds no event
    }
    Color T(1, 1, 1);
    Color A(0, 0, 0);
    traceWithoutFailingLayers(ctx, segment, &A, &T);
    *colour = *colour * T + A;
}

// A layer that throws is switched off for the rest of the frame: the others' rays end, and the ray
// is traced again from its start without it, as if it had never been in its slot.
void AtmosRoot::traceWithoutFailingLayers(FunContext* ctx, const RaySegment& segment, Color* A, Color* T) {
    while (!layersGuarded([&] { integrateRay(ctx, segment, A, T); })) {
        endLiveRays();
        *A = Color(0, 0, 0);
        *T = Color(1, 1, 1);
    }
}

void AtmosRoot::endLiveRays() {
    while (!layersGuarded([&] {
        endLiveRaysOf(lightWorkList);
        endLiveRaysOf(primaryWorkList);
    })) {}
    dropSwitchedOff();
}

void AtmosRoot::endLiveRaysOf(std::vector<SubAtmosEntry>& list) {
    for (SubAtmosEntry& e : list) {
        if (!e.live) continue;
        e.live = false;
        if (isSwitchedOff(e.subAtmos)) continue;  // nothing more is asked of a failed layer
        callLayer(e.subAtmos, [&](SubAtmos* layer) { layer->RayEnd(&e.state); });
    }
}

void AtmosRoot::endRays(std::vector<SubAtmosEntry>& list, std::size_t count) {
    for (std::size_t i = 0; i < count && i < list.size(); ++i) {
        SubAtmosEntry& e = list[i];
        e.live = false;
        callLayer(e.subAtmos, [&](SubAtmos* layer) { layer->RayEnd(&e.state); });
    }
}

void AtmosRoot::integrateRay(FunContext* ctx, const RaySegment& segment, Color* A, Color* T) {
    FunContext C = *ctx;
    if (rayTracedList.empty()) return;
    fillQuery(rayQuery, segment, false);
    const double end = segment.end;
    std::vector<SubAtmosEntry>& list = primaryWorkList;
    for (std::size_t i = 0; i < list.size(); ++i) {
        SubAtmosEntry& e = list[i];
        callLayer(e.subAtmos, [&](SubAtmos* layer) { layer->RayBegin(&C, &e.state, &rayQuery); });
        if (!e.state) {
            *T = kBlack;  // a refused primary ray blackens the segment
            endRays(list, i);
            return;
        }
        e.live = true;
        if (eventInside(*e.state, end))
            callLayer(e.subAtmos, [&](SubAtmos* layer) { layer->PrimaryStep(&C, &e.state); });
    }
    SortByNextDistance(list);
    for (;;) {
        SubAtmosEntry& front = list[0];
        if (front.state->hitSurface) {
            if (eventInside(*front.state, end)) lightSurfaceEvent(&C, front, A, T);
            break;
        }
        if (!eventInside(*front.state, end)) break;
        callLayer(front.subAtmos, [&](SubAtmos* layer) { layer->PrimaryStep(&C, &front.state); });
        MoveFrontBack(list);
    }
    endRays(list, list.size());
}

void AtmosRoot::lightSurfaceEvent(FunContext* C, SubAtmosEntry& front, Color* A, Color* T) {
    const Vec3d P = pointAt(*front.state, front.state->nextDistance);
    C->point = P;
    C->pointCopy = P;
    surfaceLights.clear();
    if (C->lights)
        for (Light* light = C->lights->First(); light; light = C->lights->Next()) surfaceLights.push_back(light);
    for (Light* light : surfaceLights) {
        const int kind = light->LightKind();
        if (!IsShadingLight(kind)) continue;
        Color c;
        Vec3d v(0, 0, 0);
        light->Illuminate(&c, C, &v, 0);
        if (paramTracedShadows) {
            shadowLight(C, *front.state, *light, kind, v, &c);
            front.state = nullptr;  // the light-visibility ray may have moved the state
        }
        callLayer(front.subAtmos, [&](SubAtmos* layer) { layer->AddLight(C, &front.state, v, c); });
    }
    const Color a = params[kAmbient]->GetColor(C);
    *A = *A + a * front.state->ambientResponse + front.state->surfaceColour;
    *T = kBlack;
}

void AtmosRoot::shadowLight(FunContext* C, const SubAtmosRayState& s, Light& light, int kind, const Vec3d& travel,
                            Color* lightColour) {
    const Vec3d O = pointAt(s, s.lightRayDistance);
    RaySegment segment;
    // A directional light has no position to aim at, so the ray runs against the light's travel
    // without limit. Rays to other lights end at the light, and nothing beyond it can shade.
    if (kind == kDirectionalLight) {
        segment.origin = O;
        segment.direction = -travel;
        segment.end = kInfiniteEnd;
    } else if (!segmentTowards(O, light.Position(), &segment)) {
        return;  // a light at the start point itself: nothing can lie between them
    }
    // The light ray starts with the footprint the primary ray has reached. With base 0.001, slope
    // 0.0001 and distance 500 that is 0.001 + 0.05 = 0.051; the distance counts only up to
    // footprintMaxDistance. The base is put back afterwards because the next primary ray uses the
    // same query.
    rayQuery.footprintBase += rayQuery.footprintSlope * std::min(rayQuery.footprintMaxDistance, s.lightRayDistance);
    lightVisible(C, segment, lightColour);
    rayQuery.footprintBase = savedFootprintBase;
}

void AtmosRoot::lightVisible(FunContext* ctx, const RaySegment& segment, Color* lightColour) {
    FunContext C2 = *ctx;
    if (rayTracedList.empty()) return;
    fillQuery(rayQuery, segment, true);
    const double end = segment.end;
    std::vector<SubAtmosEntry>& list = lightWorkList;
    for (std::size_t i = 0; i < list.size(); ++i) {
        SubAtmosEntry& e = list[i];
        callLayer(e.subAtmos, [&](SubAtmos* layer) { layer->RayBegin(&C2, &e.state, &rayQuery); });
        if (!e.state) {
            DebugLog("opacity ray rejected.");
            *lightColour = kBlack;
            endRays(list, i);
            return;
        }
        e.live = true;
        if (!eventInside(*e.state, end)) continue;
        bool blocked = e.state->hitSurface;
        if (!blocked) {
            callLayer(e.subAtmos, [&](SubAtmos* layer) { layer->PrimaryStep(&C2, &e.state); });
            blocked = surfaceInside(*e.state, end);
        }
        if (blocked) {
            *lightColour = kBlack;
            endRays(list, i + 1);
            return;
        }
    }
    SortByNextDistance(list);
    std::int32_t steps = 0;
    for (;;) {
        SubAtmosEntry& front = list[0];
        if (front.state->hitSurface) {
            if (eventInside(*front.state, end)) *lightColour = kBlack;
            break;
        }
        if (!eventInside(*front.state, end)) break;
        if (steps > paramMaxSteps) break;  // too long a search: the light counts as visible
        ++steps;
        callLayer(front.subAtmos, [&](SubAtmos* layer) { layer->PrimaryStep(&C2, &front.state); });
        if (surfaceInside(*front.state, end)) {
            *lightColour = kBlack;
            break;
        }
        MoveFrontBack(list);
    }
    endRays(list, list.size());
}
