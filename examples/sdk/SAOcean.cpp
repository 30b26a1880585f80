#include "SAOcean.h"

#include <algorithm>
#include <cmath>

#include "host/Core.h"
#include "host/Param.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;
// Three swells cross into an irregular sea: each runs along a fixed direction of unit length,
// with a wave length of "Wave length" times its ratio.
struct Swell {
    Vec3d direction;
    double lengthRatio;
};
const Swell kSwells[] = {{{0.6, 0.8, 0}, 1.0}, {{0, 0.6, 0.8}, 2.0 / 3.0}, {{0.8, 0, 0.6}, 0.5}};
constexpr double kShortestSwellRatio = 0.5;  // the smallest of the ratios above
constexpr double kGlintSharpness = 300;      // exponent of the glint's falloff about the mirror direction
// Light-visibility rays start this far before the water along the ray, so that they start above it.
constexpr double kLightRayBackoff = 0.01;
constexpr double kMinSlantCosine = 0.01;  // a grazing ray sees the water 100 footprints long at most
constexpr int kTypicalRayDepth = 4;       // a primary ray and its light ray, with room to spare

double planetRadius() { return globalCore ? globalCore->PlanetRadius() : 0; }

Color atLeastZero(Color c) {
    for (int i = 0; i < 3; ++i) c[i] = std::max(0.0, c[i]);
    return c;
}

Vec3d normalised(const Vec3d& v) { return v / v.Length(); }

template <class T>
SParam<T>* addParam(ParamObj* owner, int index, const char* name, T value, T lo, T hi) {
    auto* param = new SParam<T>(owner, value);
    owner->params[index] = param;  // the list owns it from here on
    param->name = name;
    param->SetRange(lo, hi);
    return param;
}
}  // namespace

SAOcean::SAOcean() : seaRadius(planetRadius()) {
    name = TypeName();
    createParameters();
    rays.reserve(kTypicalRayDepth);  // so that a ray in steady state allocates nothing
}

void SAOcean::createParameters() {
    AllocParams(kParamCount);
    addParam<double>(this, kAltitude, "Altitude", 0.0, -100000.0, 100000.0);
    addParam<Color>(this, kColour, "Colour", Color(0.02, 0.09, 0.12), Color(0.0), Color(1.0));
    addParam<double>(this, kGlint, "Glint", 0.6, 0.0, 100.0);
    addParam<double>(this, kWaveSlope, "Wave slope", waveSlope, 0.0, 1.0);
    addParam<double>(this, kWaveLength, "Wave length", waveLength, 0.01, 1e6);
}

void SAOcean::readParameters(FunContext* ctx) {
    seaRadius = planetRadius() + params[kAltitude]->GetDouble(ctx);
    waveSlope = params[kWaveSlope]->GetDouble(ctx);
    waveLength = params[kWaveLength]->GetDouble(ctx);
}

void SAOcean::Update(int index, FunContext* ctx) {
    readParameters(ctx);
    ParamObj::Update(index, ctx);
}

// A preparation may come more than once per frame: reading the mirrors again is harmless.
void SAOcean::FrameBegin(FunContext* ctx, double*) { readParameters(ctx); }

void SAOcean::RayBegin(FunContext*, SubAtmosRayState** state, const RayQuery* query) {
    OceanRayState S;
    S.origin = query->origin;
    S.direction = query->direction;
    S.start = query->start;
    S.footprintBase = query->footprintBase;
    S.footprintSlope = query->footprintSlope;
    S.footprintMaxDistance = query->footprintMaxDistance;
    findWater(S, *query);
    rays.push_back(S);
    *state = &rays.back();
}

// The first event is where the ray meets the water, not yet the surface itself: the root steps
// every ray once after RayBegin when its first event lies inside the segment.
void SAOcean::findWater(OceanRayState& S, const RayQuery& query) const {
    S.event = OceanRayState::Event::None;
    S.nextDistance = kNoEvent;
    if (!(seaRadius > 0)) return;  // no sea at all
    const Vec3d p = S.pointAt(query.start);
    const double r = p.Length();
    const double b = Dot(p, S.direction);
    // Squared distance of the ray's line from the centre, without the cancellation of r² - b².
    const double miss2 = (p - S.direction * b).Length2();
    double t = -1;
    if (r < seaRadius)
        t = 0;  // under water, the ray meets the water at once
    else if (b < 0 && miss2 <= seaRadius * seaRadius)
        t = (r - seaRadius) * (r + seaRadius) / (std::sqrt(seaRadius * seaRadius - miss2) - b);
    if (t >= 0 && std::isfinite(t)) {  // a degenerate ray (no direction) meets nothing
        S.event = OceanRayState::Event::WaterAhead;
        S.nextDistance = query.start + t;
    }
}

void SAOcean::PrimaryStep(FunContext* ctx, SubAtmosRayState** state) {
    if (rays.empty()) {
        *state = nullptr;
        return;
    }
    OceanRayState& S = rays.back();  // the most recently begun live ray, whatever *state holds
    *state = &S;
    if (S.event == OceanRayState::Event::WaterAhead) {
        meetSurface(ctx, S);
    } else {
        // Nothing of the ocean lies behind its opaque surface.
        S.event = OceanRayState::Event::None;
        S.nextDistance = kNoEvent;
        S.hitSurface = false;
    }
}

void SAOcean::meetSurface(FunContext* ctx, OceanRayState& S) {
    const double d = S.nextDistance;
    const Vec3d P = S.pointAt(d);
    const double r = P.Length();
    const Vec3d up = r > 0 ? P / r : Vec3d(0, 0, 1);
    const double footprint = S.footprintBase + S.footprintSlope * std::min(d, S.footprintMaxDistance);
    // Seen at a slant, a ray's footprint stretches across the water by 1 / cos of the view angle.
    const double slant = std::max(std::abs(Dot(S.direction, up)), kMinSlantCosine);
    S.surfaceNormal = swellNormal(P, up, footprint / slant);
    // "Colour" and "Glint" may be functions of position: read them at the surface point, on a
    // copy of the context (the root's own copy stays as the root set it).
    FunContext Q = *ctx;
    Q.point = P;
    Q.normal = S.surfaceNormal;
    Q.altitude = r - planetRadius();
    Q.verticalCosine = Dot(up, S.surfaceNormal);
    Q.sampleSize = footprint;
    S.colour = atLeastZero(params[kColour]->GetColor(&Q));
    S.glint = std::max(0.0, params[kGlint]->GetDouble(&Q));
    S.event = OceanRayState::Event::Surface;
    S.hitSurface = true;
    S.ambientResponse = S.colour;
    S.surfaceColour = Color(0.0);
    S.lightRayDistance = std::max(S.start, d - kLightRayBackoff);
}

// The sea's height is a sum of swells, h = Σ A_j cos(2π k_j·p / L_j), each of slope s = 2π A_j / L_j;
// its gradient tilts the radial normal within the tangent plane. Swells shorter than the ray's
// footprint would only alias, so all fade out as the footprint nears the shortest.
Vec3d SAOcean::swellNormal(const Vec3d& point, const Vec3d& up, double footprint) const {
    const double fade = std::clamp(1 - footprint / (waveLength * kShortestSwellRatio), 0.0, 1.0);
    const double s = waveSlope * fade;
    if (s == 0) return up;
    Vec3d tilt;
    for (const Swell& w : kSwells)
        tilt += w.direction * (s * std::sin(kTwoPi * Dot(w.direction, point) / (waveLength * w.lengthRatio)));
    return normalised(up + tilt - up * Dot(tilt, up));
}

void SAOcean::AddLight(FunContext*, SubAtmosRayState** state, Vec3d lightDirection, Color lightColour) {
    if (rays.empty()) {
        *state = nullptr;
        return;
    }
    OceanRayState& S = rays.back();
    *state = &S;  // also when *state came in null: the root relies on it after a light ray
    if (S.event != OceanRayState::Event::Surface) return;
    const Vec3d& n = S.surfaceNormal;
    // lightDirection is the way the light travels: towards the water.
    const double incidence = -Dot(n, lightDirection);
    if (incidence <= 0) return;  // lit from below the tilted water
    S.surfaceColour += S.colour * lightColour * incidence;
    const Vec3d halfway = normalised(-lightDirection - S.direction);
    const double mirror = Dot(n, halfway);
    if (mirror > 0) S.surfaceColour += lightColour * (S.glint * std::pow(mirror, kGlintSharpness));
}

void SAOcean::RayEnd(SubAtmosRayState** state) {
    *state = nullptr;
    if (!rays.empty()) rays.pop_back();
}
