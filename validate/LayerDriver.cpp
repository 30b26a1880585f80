/*
 * Plays the root's part towards a sub-atmosphere layer, driving rays through RayBegin,
 * PrimaryStep, AddLight and RayEnd, and throws CheckFailure when an answer breaks a rule that the
 * options switch on. Trace runs one primary ray; at a surface it walks the host's lights, and both
 * there and between steps it can run complete light-visibility rays on the same layer while the
 * primary ray is still live. After such a ray the driver drops the reference it held, and the next
 * call has to store a current one. Primary events are hashed into a digest that callers can
 * compare. Opening and closing the frame is left to the caller.
 */
#include "validate/LayerDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "validate/AllocationCounter.h"
#include "validate/CheckResult.h"
#include "validate/Isolation.h"
#include "validate/ParameterSets.h"

namespace {
// The root's step limit of a light-visibility ray ("Max. steps" at its default).
constexpr std::int64_t kLightRaySteps = 1000000;
// A nested light-visibility ray between primary steps, every this many steps.
constexpr std::int64_t kNestEvery = 3;
// Lights a surface event walks; the test host has two.
constexpr int kMostLights = 16;

bool finite(const Color& c) { return std::isfinite(c.red) && std::isfinite(c.green) && std::isfinite(c.blue); }

std::string text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

std::string text(const Vec3d& v) { return "(" + text(v.x) + ", " + text(v.y) + ", " + text(v.z) + ")"; }
std::string text(const Color& c) { return "(" + text(c.red) + ", " + text(c.green) + ", " + text(c.blue) + ")"; }

// Folds the value in a byte at a time, lowest byte first, with a multiplication after each, so the
// hash depends on the order of the events as well as on their values.
void mix(RayDigest* digest, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        digest->hash ^= (value >> (8 * i)) & 0xff;
        digest->hash *= 1099511628211ull;
    }
}

// Hashes the bit pattern, not the numeric value: 0.0 and -0.0 count as different, and two NaNs
// with the same bits count as equal.
void mix(RayDigest* digest, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    mix(digest, bits);
}

void mix(RayDigest* digest, const Color& c) {
    mix(digest, c.red);
    mix(digest, c.green);
    mix(digest, c.blue);
}

// Keeps the two maxima apart, so the reads and the bytes reported for a kind of call may come from
// different calls.
void record(CallCost* most, const CallCost& cost) {
    most->reads = std::max(most->reads, cost.reads);
    most->bytes = std::max(most->bytes, cost.bytes);
}
}  // namespace

const char* CallKindName(CallKind kind) {
    switch (kind) {
        case kRayBeginCall: return "RayBegin";
        case kPrimaryStepCall: return "PrimaryStep";
        case kAddLightCall: return "AddLight";
        case kRayEndCall: return "RayEnd";
        case kCallKinds: break;
    }
    // Reached for kCallKinds, the count of kinds, and for values outside the enumeration.
    return "a call";
}

// Writes into the caller's buffer and cuts the text off at its size, so Trace can describe each
// ray without building a string.
void DescribeRay(const RayQuery& q, char* buffer, std::size_t size) {
    std::snprintf(buffer, size, "origin (%.10g, %.10g, %.10g), direction (%.10g, %.10g, %.10g), length %.10g%s",
                  q.origin.x, q.origin.y, q.origin.z, q.direction.x, q.direction.y, q.direction.z, q.end,
                  q.end >= kRayToInfinity ? " (to infinity)" : "");
}

std::string DescribeRay(const RayQuery& q) {
    char buffer[256];
    DescribeRay(q, buffer, sizeof buffer);
    return buffer;
}

// Every ray uses the same query object, either the driver's own or one built inside the options'
// page. The page is open only while the driver writes to it here and during RayBegin, so a layer
// that keeps the pointer and reads it later touches a closed page.
LayerDriver::LayerDriver(SubAtmos& layer, TestHost& host, const DriverOptions& options)
    : layer(layer), host(host), options(options), query(&ownQuery) {
    if (options.queryPage) {
        options.queryPage->Open();
        query = new (options.queryPage->Address()) RayQuery();
        options.queryPage->Close();
    }
}

// Records the growth of the parameter-read and heap counters over one call, keeping the highest
// figures for its kind. Without a meter the call is simply made. A call that throws records
// nothing.
template <class Call>
void LayerDriver::metered(CallKind kind, Call call) {
    if (!options.meter) {
        call();
        return;
    }
    const std::int64_t reads = ParameterReads();
    const std::int64_t bytes = ThreadHeapCounts().allocatedBytes;
    call();
    record(&options.meter->most[kind], {ParameterReads() - reads, ThreadHeapCounts().allocatedBytes - bytes});
}

// Copies q into the shared query, so later changes to the driver's primary query don't reach the
// layer until another ray begins. The layer has to take what it needs during RayBegin; the next
// ray, nested ones included, overwrites the contents.
void LayerDriver::begin(FunContext* C, SubAtmosRayState** s, const RayQuery& q) {
    if (options.queryPage) options.queryPage->Open();
    *query = q;
    metered(kRayBeginCall, [&] { layer.RayBegin(C, s, query); });
    // The root rewrites its one query for the next ray: no later call may read this one.
    if (options.queryPage) options.queryPage->Close();
}

// The reference may go in null or stale, but it must come out valid, because observe and the loops
// read through it right after.
void LayerDriver::step(FunContext* C, SubAtmosRayState** s) {
    metered(kPrimaryStepCall, [&] { layer.PrimaryStep(C, s); });
    requireReference(*s, "PrimaryStep", "the root reads the state through the reference the step stores");
}

void LayerDriver::requireReference(const SubAtmosRayState* s, const char* call, const char* why) {
    if (s) return;
    throw CheckFailure(std::string(call) + " stored null in *state: " + why);
}

// Identifies the ray by exact equality of origin and direction, so the layer's state must carry
// both unchanged from the query; even a renormalised direction would fail. It reads through s, so
// callers have it checked for null first.
void LayerDriver::requireCurrent(const SubAtmosRayState* s, const Watch& w, const char* call, const char* after) {
    if (!options.checkCurrentRay) return;
    if (s->origin.x == w.origin.x && s->origin.y == w.origin.y && s->origin.z == w.origin.z &&
        s->direction.x == w.direction.x && s->direction.y == w.direction.y && s->direction.z == w.direction.z)
        return;
    throw CheckFailure(std::string(call) + " " + after + " acted on a ray with origin " + text(s->origin) +
                       " and direction " + text(s->direction) + ", not on " + w.kind + " (origin " + text(w.origin) +
                       ", direction " + text(w.direction) +
                       "): PrimaryStep, AddLight and RayEnd act on the most recently begun live ray, so RayEnd must "
                       "end that ray and make the one begun before it current again");
}

// Takes in one event: counts it, hashes its distance and surface flag, and applies the distance
// and order rules. s must not be null.
void LayerDriver::observe(const SubAtmosRayState* s, Watch& w, const char* call, RayDigest* digest) {
    const double d = s->nextDistance;
    events += 1;
    digest->events += 1;
    mix(digest, d);
    mix(digest, static_cast<std::uint64_t>(s->hitSurface));
    // Infinity is a valid way to say that nothing more follows: with an end of 5e49, +infinity is
    // not below the end and passes. Minus infinity is below any end and fails, and NaN is caught
    // by its own test because comparing it is false.
    if (options.checkDistances && (std::isnan(d) || (d < w.end && !std::isfinite(d))))
        throw CheckFailure(std::string(call) + " on " + w.kind + " reported nextDistance " + text(d) +
                           ": nextDistance must be a finite distance, or at or beyond the query's end (" + text(w.end) +
                           ") when there is no further event");
    if (options.checkOrder) {
        if (d < w.start)
            throw CheckFailure(std::string(call) + " on " + w.kind + " reported an event at " + text(d) +
                               " m, before the segment's start at " + text(w.start) +
                               " m: events lie along the segment, from its start on");
        // A surface is located within the layer's last steps, so it may lie behind the last of them;
        // the steps themselves only go forward.
        if (!s->hitSurface && d < w.last)
            throw CheckFailure(std::string(call) + " on " + w.kind + " returned an event at " + text(d) +
                               " m after one at " + text(w.last) + " m: events must come in non-decreasing distance");
    }
    // Surfaces don't move the mark. After steps at 100 and 250, a surface at 240 is accepted,
    // while a plain step at 240 fails.
    if (!s->hitSurface) w.last = std::max(w.last, d);
}

// Stands in for the primary ray's reference after another ray has run: null, or the guard's
// reference when there is one. The driver itself must not read through it before the layer's next
// call has stored a new one.
SubAtmosRayState* LayerDriver::heldAfterNesting() const {
    return options.staleGuard ? options.staleGuard->Reference() : nullptr;
}

// Clears the caller's reference even when the ending isn't checked, so an ended ray can't be used
// by mistake.
void LayerDriver::endRay(SubAtmosRayState*& s, const char* kind) {
    NoteCall(kind);
    metered(kRayEndCall, [&] { layer.RayEnd(&s); });
    if (options.checkEnding && s)
        throw CheckFailure("RayEnd left a reference in *state: it must store null there once the ray has ended");
    s = nullptr;
}

// Follows one primary ray from RayBegin to RayEnd and returns its digest. The ray ends at the
// first surface, at an event at or beyond its end, or at the step limit. A failed rule leaves by
// exception, without RayEnd.
RayDigest LayerDriver::Trace(const TestRay& ray) {
    RayDigest digest;
    // A copy for this ray alone: lightSurface writes the surface point into it, and the host's
    // context must not change for later rays.
    FunContext C = *host.Context();
    // Kept in a member because lightVisible builds its nested queries from it and lightOne adjusts
    // its footprint for them.
    primary = ray.query;
    primary.isLightRay = false;
    Watch w{ray.kind, primary.origin, primary.direction, primary.start, primary.end, primary.start, false};
    const double end = primary.end;
    // A fixed buffer, so that these texts add no heap allocation to the counts rayAllocations
    // takes. It holds the ray's description first and the names of the calls after that.
    static thread_local char call[256];
    DescribeRay(primary, call, sizeof call);
    NoteRay(ray.family, call);

    std::snprintf(call, sizeof call, "RayBegin on %s", ray.kind);
    NoteCall(call,
             "a ray may be any segment the root builds: of zero length, to infinity (end 5e49), grazing a surface or "
             "starting inside the layer; refuse it (store null) or answer it, but never crash or hang");
    SubAtmosRayState* s = nullptr;
    begin(&C, &s, primary);
    // Refusing a ray is a valid answer. No ray has begun, so there is nothing to step or to end,
    // and the digest records the refusal so that a comparison notices if it changes.
    if (!s) {
        refusals += 1;
        digest.refused = true;
        return digest;
    }
    observe(s, w, "RayBegin", &digest);
    std::snprintf(call, sizeof call, "PrimaryStep on %s", ray.kind);
    NoteCall(call);
    // This opening step is taken even if RayBegin already reported a surface, and it isn't counted
    // in steps.
    if (s->nextDistance < end) {
        step(&C, &s);
        observe(s, w, "PrimaryStep", &digest);
    }
    std::int64_t steps = 0;
    for (;;) {
        if (s->hitSurface) {
            if (s->nextDistance < end) lightSurface(&C, s, w, &digest);
            break;
        }
        // Written as a negated comparison so that a NaN distance also ends the loop. There is no
        // step cap here, unlike in lightVisible: a layer whose events never reach the end is
        // stopped only from outside, by the time limit when the check runs under RunIsolated.
        if (!(s->nextDistance < end)) break;
        if (options.endAfterSteps >= 0 && steps >= options.endAfterSteps) break;
        // With kNestEvery at 3 this holds at steps 2, 5, 8 and so on, so two ordinary steps
        // separate one nested ray from the next.
        if (options.nestBetweenSteps && steps % kNestEvery == kNestEvery - 1) {
            nestedLightRay(&C, *s);
            // Must follow the nested ray, which still needs the real state to find its origin.
            // From here until step has stored a new reference, s must not be read.
            s = heldAfterNesting();
            NoteCall("PrimaryStep after a nested light-visibility ray",
                     "the reference held for the primary ray may be stale once another ray has begun on the layer: "
                     "act on the layer's current ray, not through *state");
            step(&C, &s);
            requireCurrent(s, w, "PrimaryStep", "after a nested light-visibility ray had ended");
        } else {
            step(&C, &s);
        }
        observe(s, w, "PrimaryStep", &digest);
        ++steps;
        std::snprintf(call, sizeof call, "PrimaryStep on %s", ray.kind);
        NoteCall(call);
    }
    endRay(s, "RayEnd of a primary ray");
    return digest;
}

// The root walks the lights with the list's own cursor; a light's turn leaves it on that light.
void LayerDriver::placeCursor(int index) {
    host.lights.First();
    for (int i = 0; i < index; ++i) host.lights.Next();
}

// Advances the cursor and sees where it lands. With two lights, Next must give the second after
// light 0 and null after light 1. The advance does no harm to the walk, since placeCursor sets the
// position again for each light.
void LayerDriver::requireCursor(int index, Light* const* order, int count) {
    Light* const next = host.lights.Next();
    Light* const expected = index + 1 < count ? order[index + 1] : nullptr;
    if (!options.checkLightCursor || next == expected) return;
    throw CheckFailure("after AddLight for light " + std::to_string(index) + " of " + std::to_string(count) +
                       ", the light list's cursor no longer stood on that light (Next gave " +
                       (next ? "another light" : "none") +
                       "): the root walks ctx->lights with First and Next around AddLight, so a layer must not move "
                       "the list's cursor there (nor in the light-visibility rays before it); take what you need of "
                       "the lights from lightDirection and lightColour");
}

// Handles the surface that ends a primary ray: collects the point if asked, checks the surface
// fields, lights it and adds the resulting colours to the digest. s is taken by reference because
// each AddLight may store a different one.
void LayerDriver::lightSurface(FunContext* C, SubAtmosRayState*& s, Watch& w, RayDigest* digest) {
    surfaceEvents += 1;
    const Vec3d P = s->origin + s->direction * s->nextDistance;
    // Stores only into reserved room, so the vector never reallocates and its capacity caps the
    // number of points. The point is pushed past the surface by 1 mm or a millionth of the
    // distance, whichever is larger: 1 mm at 500 m, 5 cm at 50 km. At long range a fixed
    // millimetre could be lost to rounding.
    if (surfacePoints && surfacePoints->size() < surfacePoints->capacity())
        surfacePoints->push_back(P + s->direction * std::max(1e-3, 1e-6 * s->nextDistance));
    if (surfaceRadii && surfaceRadii->size() < surfaceRadii->capacity()) surfaceRadii->push_back(P.Length());
    C->point = P;
    C->pointCopy = P;
    if (options.checkSurfaceFields) {
        // Checked before any light is handled, because lightOne places the origins of the
        // visibility rays at this distance.
        if (!std::isfinite(s->lightRayDistance))
            throw CheckFailure("a surface event on " + std::string(w.kind) + " at " + text(s->nextDistance) +
                               " m has lightRayDistance " + text(s->lightRayDistance) +
                               ": a surface event must give a finite distance for its light-visibility rays");
        if (!finite(s->ambientResponse))
            throw CheckFailure("a surface event on " + std::string(w.kind) + " at " + text(s->nextDistance) +
                               " m has ambientResponse " + text(s->ambientResponse) +
                               ": the surface fields must be finite");
    }
    // The walk goes by a list of its own, so that a layer that moves the cursor cannot hold it up.
    Light* order[kMostLights];
    int count = 0;
    for (Light* light = host.lights.First(); light && count < kMostLights; light = host.lights.Next())
        order[count++] = light;
    for (int i = 0; i < count; ++i) {
        placeCursor(i);
        const int kind = order[i]->LightKind();
        // Lights of other kinds get no AddLight, so there is no cursor to verify after them
        // either.
        if (kind != kPointLight && kind != kDirectionalLight && kind != kSpotLight) continue;
        lightOne(C, order[i], s, w);
        requireCursor(i, order, count);
    }
    if (options.checkSurfaceFields && !finite(s->surfaceColour))
        throw CheckFailure("after AddLight with finite lights, a surface event on " + std::string(w.kind) + " at " +
                           text(s->nextDistance) + " m has surfaceColour " + text(s->surfaceColour) +
                           ": the surface colour must stay finite");
    // Hashed after the last light, so a difference in any AddLight shows up in the digest even
    // when the distances agree.
    mix(digest, s->surfaceColour);
    mix(digest, s->ambientResponse);
    digest->surfaceColour = s->surfaceColour;
}

// Records the colours that reach AddLight, shadowing included, or hands back recorded ones in the
// same order. A replay thus lights the surface as before, whatever its own visibility rays found.
// Once the log runs out, the colour just computed is used.
Color LayerDriver::loggedLight(const Color& c) {
    if (!options.lightLog) return c;
    if (!options.replayLights) {
        options.lightLog->push_back(c);
        return c;
    }
    return replayNext < options.lightLog->size() ? (*options.lightLog)[replayNext++] : c;
}

// Gets one light's colour and direction, blackens the colour if a visibility ray finds the light
// hidden, and passes both to AddLight. A hidden light still gets its AddLight call.
void LayerDriver::lightOne(FunContext* C, Light* light, SubAtmosRayState*& s, const Watch& w) {
    Color c;
    Vec3d v(0, 0, 0);
    light->Illuminate(&c, C, &v, 0);
    if (options.tracedShadows) {
        const Vec3d O = s->origin + s->direction * s->lightRayDistance;
        // Width of the primary ray's footprint where the light ray starts, growing only up to the
        // maximum distance. With base 0.5, slope 0.001 and maximum 10000, a distance of 2000 gives
        // 2.5 and one of 20000 gives 10.5.
        const double footprint = primary.footprintBase +
                                 primary.footprintSlope * std::min(primary.footprintMaxDistance, s->lightRayDistance);
        const double saved = primary.footprintBase;
        // lightVisible copies the primary query, so changing the base here is how the width
        // reaches the nested ray. It is put back afterwards; otherwise it would grow with each
        // light.
        primary.footprintBase = footprint;
        if (light->LightKind() == kDirectionalLight) {
            if (!lightVisible(C, O, -v, kRayToInfinity)) c = Color(0, 0, 0);
        } else {
            const Vec3d d = light->Position() - O;
            const double length = d.Length();
            // A light exactly at the starting point counts as visible, which avoids dividing by
            // zero.
            if (length > 0 && !lightVisible(C, O, d / length, length)) c = Color(0, 0, 0);
        }
        primary.footprintBase = saved;
        s = heldAfterNesting();  // the light-visibility ray may have outdated the reference
    } else if (options.nullAddLight) {
        s = nullptr;
    }
    c = loggedLight(c);
    NoteCall(s ? "AddLight" : "AddLight with the reference the root holds after a light-visibility ray",
             "AddLight must act on the layer's current ray, whatever *state holds (null, or stale), and "
             "store that ray's reference");
    metered(kAddLightCall, [&] { layer.AddLight(C, &s, v, c); });
    requireReference(s, "AddLight", "AddLight must store the current ray's reference, which the root reads next");
    requireCurrent(s, w, "AddLight", options.tracedShadows ? "after the light-visibility rays had ended" : "");
}

// The answer is thrown away: the ray runs only to disturb the layer's idea of its current ray. The
// origin is worked out first, since s may be out of date once another ray has begun.
void LayerDriver::nestedLightRay(FunContext* C, const SubAtmosRayState& s) {
    const Vec3d O = s.origin + s.direction * s.nextDistance;
    const Vec3d towards = host.sun.towards;
    lightVisible(C, O, towards, kRayToInfinity);
}

// Runs a whole ray on the layer while the primary one is live and tells whether it gets to end
// without meeting a surface. It works on its own context and digest, so the primary ray's point
// and hash stay as they were. The layer must go back to the primary ray once this one has ended.
bool LayerDriver::lightVisible(FunContext* C, const Vec3d& origin, const Vec3d& direction, double end) {
    lightRays += 1;
    FunContext C2 = *C;
    RayQuery q = primary;
    q.isLightRay = true;
    q.origin = origin;
    q.direction = direction;
    q.start = 0;
    q.end = end;
    Watch w{"a light-visibility ray", origin, direction, 0, end, 0, true};
    RayDigest ignored;
    NoteCall("RayBegin on a light-visibility ray nested over a live primary ray");
    SubAtmosRayState* s = nullptr;
    begin(&C2, &s, q);
    // A refused light ray counts as blocked, so the light is blackened. No RayEnd follows, because
    // no ray began.
    if (!s) return false;
    observe(s, w, "RayBegin", &ignored);
    bool visible = true;
    NoteCall("PrimaryStep on a light-visibility ray nested over a live primary ray");
    // A surface already reported by RayBegin blocks the light without a step; otherwise one step
    // is taken before the loop.
    if (s->nextDistance < end) {
        if (s->hitSurface) {
            visible = false;
        } else {
            step(&C2, &s);
            observe(s, w, "PrimaryStep", &ignored);
            visible = !(s->hitSurface && s->nextDistance < end);
        }
        if (!visible) {
            endRay(s, "RayEnd of a light-visibility ray");
            return false;
        }
    }
    for (std::int64_t steps = 0;; ++steps) {
        if (s->hitSurface) {
            // A surface at or beyond the end doesn't block: for a light 500 m away, one at 600 m
            // leaves it visible and one at 400 m hides it.
            visible = !(s->nextDistance < end);
            break;
        }
        // Running out of steps leaves visible true, so a ray that meets no surface within the
        // limit lets the light through.
        if (!(s->nextDistance < end) || steps > kLightRaySteps) break;
        step(&C2, &s);
        observe(s, w, "PrimaryStep", &ignored);
        if (s->hitSurface && s->nextDistance < end) {
            visible = false;
            break;
        }
    }
    endRay(s, "RayEnd of a light-visibility ray");
    return visible;
}
