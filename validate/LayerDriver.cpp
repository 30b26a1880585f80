/*
 * Plays the part of the root for one layer: it begins a ray, steps it from event to event, lights
 * the surface it meets and ends it, and throws CheckFailure when an answer breaks a rule switched
 * on in the options. Trace handles a primary ray and calls lightSurface at a surface; lightVisible
 * runs light-visibility rays nested inside it, while the primary ray is still live. Every event
 * passes through observe, which counts it, checks it and adds it to a digest. Both kinds of ray
 * use the one query member, so nested rays overwrite what the primary ray began with.
 */
#include "validate/LayerDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "validate/CheckResult.h"
#include "validate/Isolation.h"

namespace {
// The root's step limit of a light-visibility ray ("Max. steps" at its default).
constexpr std::int64_t kLightRaySteps = 1000000;
// A nested light-visibility ray between primary steps, every this many steps.
constexpr std::int64_t kNestEvery = 3;

bool finite(const Color& c) { return std::isfinite(c.red) && std::isfinite(c.green) && std::isfinite(c.blue); }

std::string text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

std::string text(const Vec3d& v) { return "(" + text(v.x) + ", " + text(v.y) + ", " + text(v.z) + ")"; }
std::string text(const Color& c) { return "(" + text(c.red) + ", " + text(c.green) + ", " + text(c.blue) + ")"; }

// Takes the eight bytes from the lowest up, so 0x0102 goes in as 02, 01 and six zeros. Each byte
// is followed by a multiplication, which makes the hash depend on the order of the values.
void mix(RayDigest* digest, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        digest->hash ^= (value >> (8 * i)) & 0xff;
        digest->hash *= 1099511628211ull;
    }
}

// Hashes the bits, not the value: results must agree to the last bit, and 0.0 and -0.0 count as
// different.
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
}  // namespace

LayerDriver::LayerDriver(SubAtmos& layer, TestHost& host, const DriverOptions& options)
    : layer(layer), host(host), options(options) {}

// Called straight after each step and each AddLight, before anything reads through s. The texts
// are plain pointers, so a passing call allocates nothing, which the heap count in rayAllocations
// depends on.
void LayerDriver::requireReference(const SubAtmosRayState* s, const char* call, const char* why) {
    if (s) return;
    throw CheckFailure(std::string(call) + " stored null in *state: " + why);
}

// Compares without tolerance, so the layer must keep the origin and direction exactly as the query
// gave them. s must not be null; callers run requireReference first.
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

void LayerDriver::observe(const SubAtmosRayState* s, Watch& w, const char* call, RayDigest* digest) {
    const double d = s->nextDistance;
    events += 1;
    digest->events += 1;
    mix(digest, d);
    mix(digest, static_cast<std::uint64_t>(s->hitSurface));
    // NaN and minus infinity fail. Plus infinity passes, since it is not below the end, and so
    // does a distance equal to the end.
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
    // Only steps move the mark. After a step at 10 m a surface at 8 m is accepted, while another
    // step at 9 m would fail because last is still 10.
    if (!s->hitSurface) w.last = std::max(w.last, d);
}

// What the driver puts in *state once a nested ray has run: the guard's reference if there is one,
// else null. The old pointer is not handed back, so a layer that relies on it is found out.
SubAtmosRayState* LayerDriver::heldAfterNesting() const {
    return options.staleGuard ? options.staleGuard->Reference() : nullptr;
}

void LayerDriver::endRay(SubAtmosRayState*& s, const char* kind) {
    NoteCall(kind);
    layer.RayEnd(&s);
    if (options.checkEnding && s)
        throw CheckFailure("RayEnd left a reference in *state: it must store null there once the ray has ended");
    // Cleared even when checkEnding is off, so no caller can go on with the reference of an ended
    // ray.
    s = nullptr;
}

RayDigest LayerDriver::Trace(const TestRay& ray) {
    RayDigest digest;
    // A copy for this ray, because lightSurface writes the surface point into it.
    FunContext C = *host.Context();
    query = ray.query;
    query.isLightRay = false;
    // Keeps the primary ray's own origin, direction and range for the checks; query no longer
    // holds them after a light-visibility ray.
    Watch w{ray.kind, query.origin, query.direction, query.start, query.end, query.start, false};
    // Kept aside for the same reason: lightVisible sets query.end to its own end, and the loop
    // below would otherwise compare with that.
    const double end = query.end;

    // One buffer per thread, since the threads check traces on two at once.
    static thread_local char call[256];
    std::snprintf(call, sizeof call, "RayBegin on %s", ray.kind);
    NoteCall(call,
             "a ray may be any segment the root builds: of zero length, to infinity (end 5e49), or starting "
             "inside the layer; refuse it (store null) or answer it, but never crash or hang");
    SubAtmosRayState* s = nullptr;
    layer.RayBegin(&C, &s, &query);
    if (!s) {
        refusals += 1;
        digest.refused = true;
        return digest;
    }
    observe(s, w, "RayBegin", &digest);
    std::snprintf(call, sizeof call, "PrimaryStep on %s", ray.kind);
    NoteCall(call);
    // This first step is not counted in steps, so endAfterSteps 0 still allows it. A zero-length
    // ray whose event lies at its end gets none: 5 < 5 is false.
    if (s->nextDistance < end) {
        layer.PrimaryStep(&C, &s);
        requireReference(s, "PrimaryStep", "the root reads the state through the reference the step stores");
        observe(s, w, "PrimaryStep", &digest);
    }
    std::int64_t steps = 0;
    // There is no step limit here. A layer whose events stay short of the end keeps the loop going
    // until the check's time limit ends the process.
    for (;;) {
        if (s->hitSurface) {
            if (s->nextDistance < end) lightSurface(&C, s, w, &digest);
            break;
        }
        // Written as a negated < so that a NaN distance ends the ray too.
        if (!(s->nextDistance < end)) break;
        if (options.endAfterSteps >= 0 && steps >= options.endAfterSteps) break;
        // With kNestEvery at 3 this holds for steps 2, 5, 8 and so on. A ray with fewer steps in
        // the loop gets no nested ray here.
        if (options.nestBetweenSteps && steps % kNestEvery == kNestEvery - 1) {
            // Reads the event's position through s, so it must come before s is replaced.
            nestedLightRay(&C, *s);
            s = heldAfterNesting();
            NoteCall("PrimaryStep after a nested light-visibility ray",
                     "the reference held for the primary ray may be stale once another ray has begun on the layer: "
                     "act on the layer's current ray, not through *state");
            layer.PrimaryStep(&C, &s);
            requireReference(s, "PrimaryStep", "the root reads the state through the reference the step stores");
            requireCurrent(s, w, "PrimaryStep", "after a nested light-visibility ray had ended");
        } else {
            layer.PrimaryStep(&C, &s);
            requireReference(s, "PrimaryStep", "the root reads the state through the reference the step stores");
        }
        observe(s, w, "PrimaryStep", &digest);
        ++steps;
        std::snprintf(call, sizeof call, "PrimaryStep on %s", ray.kind);
        NoteCall(call);
    }
    endRay(s, "RayEnd of a primary ray");
    return digest;
}

// s is taken by reference because AddLight may store a different one, which Trace then needs for
// RayEnd.
void LayerDriver::lightSurface(FunContext* C, SubAtmosRayState*& s, Watch& w, RayDigest* digest) {
    surfaceEvents += 1;
    const Vec3d P = s->origin + s->direction * s->nextDistance;
    // Stops at the capacity, so the vector never grows during a trace. The point is pushed past
    // the surface by 1 mm up to 1000 m away, and by a millionth of the distance beyond that: 1 m
    // at 1000 km.
    if (surfacePoints && surfacePoints->size() < surfacePoints->capacity())
        surfacePoints->push_back(P + s->direction * std::max(1e-3, 1e-6 * s->nextDistance));
    C->point = P;
    C->pointCopy = P;
    if (options.checkSurfaceFields) {
        if (!std::isfinite(s->lightRayDistance))
            throw CheckFailure("a surface event on " + std::string(w.kind) + " at " + text(s->nextDistance) +
                               " m has lightRayDistance " + text(s->lightRayDistance) +
                               ": a surface event must give a finite distance for its light-visibility rays");
        if (!finite(s->ambientResponse))
            throw CheckFailure("a surface event at " + text(s->nextDistance) + " m has ambientResponse " +
                               text(s->ambientResponse) + ": the surface fields must be finite");
    }
    LightList& lights = host.lights;
    for (Light* light = lights.First(); light; light = lights.Next()) {
        const int kind = light->LightKind();
        if (kind != kPointLight && kind != kDirectionalLight && kind != kSpotLight) continue;
        Color c;
        Vec3d v(0, 0, 0);
        light->Illuminate(&c, C, &v, 0);
        if (options.tracedShadows) {
            // Light-visibility rays start at lightRayDistance, which the layer may set apart from
            // the distance of the event. s is good again here for each further light, as AddLight
            // has just stored a fresh reference.
            const Vec3d O = s->origin + s->direction * s->lightRayDistance;
            const double saved = query.footprintBase;
            // Widens the footprint by the way already covered, up to the maximum distance: base
            // 0.5, slope 0.001 and 2000 m give 2.5. It is put back after each light, or the
            // widening would add up from light to light.
            query.footprintBase += query.footprintSlope * std::min(query.footprintMaxDistance, s->lightRayDistance);
            if (kind == kDirectionalLight) {
                if (!lightVisible(C, O, -v, kRayToInfinity)) c = Color(0, 0, 0);
            } else {
                const Vec3d d = light->Position() - O;
                const double length = d.Length();
                // At the light's own position there is no direction to trace and the division
                // would be by zero; the light then counts as visible.
                if (length > 0 && !lightVisible(C, O, d / length, length)) c = Color(0, 0, 0);
            }
            query.footprintBase = saved;
            s = heldAfterNesting();  // the light-visibility ray may have outdated the reference
        } else if (options.nullAddLight) {
            s = nullptr;
        }
        NoteCall(s ? "AddLight" : "AddLight with the reference the root holds after a light-visibility ray",
                 "AddLight must act on the layer's current ray, whatever *state holds (null, or stale), and "
                 "store that ray's reference");
        // Called for a blocked light too, with black as its colour, so the layer sees each light
        // of the three kinds.
        layer.AddLight(C, &s, v, c);
        requireReference(s, "AddLight", "AddLight must store the current ray's reference, which the root reads next");
        requireCurrent(s, w, "AddLight", options.tracedShadows ? "after the light-visibility rays had ended" : "");
    }
    if (options.checkSurfaceFields && !finite(s->surfaceColour))
        throw CheckFailure("after AddLight with finite lights, a surface event at " + text(s->nextDistance) +
                           " m has surfaceColour " + text(s->surfaceColour) + ": the surface colour must stay finite");
    // The colour after all lights, so a light-visibility ray that came out differently shows in
    // the primary ray's digest.
    mix(digest, s->surfaceColour);
    mix(digest, s->ambientResponse);
}

// The answer is dropped; the ray is there only to make another ray current on the layer between
// two primary steps.
void LayerDriver::nestedLightRay(FunContext* C, const SubAtmosRayState& s) {
    const Vec3d O = s.origin + s.direction * s.nextDistance;
    const Vec3d towards = host.sun.towards;
    lightVisible(C, O, towards, kRayToInfinity);
}

// Tells whether the layer leaves the way free from origin up to end. It changes query and leaves
// it so; callers hold their own copies of what they still need.
bool LayerDriver::lightVisible(FunContext* C, const Vec3d& origin, const Vec3d& direction, double end) {
    lightRays += 1;
    FunContext C2 = *C;
    query.isLightRay = true;
    query.origin = origin;
    query.direction = direction;
    query.start = 0;
    query.end = end;
    Watch w{"a light-visibility ray", origin, direction, 0, end, 0, true};
    // Light-visibility events are counted in events but kept out of the primary ray's digest.
    RayDigest ignored;
    NoteCall("RayBegin on a light-visibility ray nested over a live primary ray");
    SubAtmosRayState* s = nullptr;
    layer.RayBegin(&C2, &s, &query);
    if (!s) return false;
    observe(s, w, "RayBegin", &ignored);
    bool visible = true;
    NoteCall("PrimaryStep on a light-visibility ray nested over a live primary ray");
    // The first step stands apart from the loop, as in Trace, but here a surface reported by
    // RayBegin blocks the light without any step.
    if (s->nextDistance < end) {
        if (s->hitSurface) {
            visible = false;
        } else {
            layer.PrimaryStep(&C2, &s);
            requireReference(s, "PrimaryStep", "the root reads the state through the reference the step stores");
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
            // A surface behind the light does not block it: with the light at 100 m, one at 80 m
            // blocks and one at 120 m does not.
            visible = !(s->nextDistance < end);
            break;
        }
        // A ray that runs into the step limit ends as visible, since no surface was found.
        if (!(s->nextDistance < end) || steps > kLightRaySteps) break;
        layer.PrimaryStep(&C2, &s);
        requireReference(s, "PrimaryStep", "the root reads the state through the reference the step stores");
        observe(s, w, "PrimaryStep", &ignored);
        if (s->hitSurface && s->nextDistance < end) {
            visible = false;
            break;
        }
    }
    endRay(s, "RayEnd of a light-visibility ray");
    return visible;
}
