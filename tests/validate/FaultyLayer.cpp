// A small module offering one sub-atmosphere, built once sound and once per deliberate fault
// (VQ_FAULT), for the validator's tests. The layer is analytic: a solid ground below "Ground
// altitude", stepped through in fixed steps within a band above it, lit by Lambert's law. It uses
// only what the SDK installs: the host interface, the sub-atmosphere contract and the core.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "host/Core.h"
#include "host/Light.h"
#include "host/Param.h"
#include "host/Plugin.h"
#include "root/SubAtmos.h"

#define VQ_FAULT_NONE 0
#define VQ_FAULT_STALE_READ 1     // trusts a non-null reference in *state
#define VQ_FAULT_UNENDED_LIGHT 2  // RayEnd leaves light-visibility rays live
#define VQ_FAULT_BACKWARDS 3      // reports the band's exit before the steps inside it
#define VQ_FAULT_HANG 4           // never finishes a ray of zero length
#define VQ_FAULT_LEAK 5           // a ray's sample buffer is never released
#define VQ_FAULT_CRASH 6          // RayBegin from inside the ground reads a null crossing
#define VQ_FAULT_KEEPS_QUERY 7    // keeps the RayQuery pointer and reads it in AddLight
#define VQ_FAULT_GRAZING_NAN 8    // limb darkening that is not a number on rays that graze the ground
#define VQ_FAULT_NAME 9           // the object's type name differs from its factory's
#define VQ_FAULT_GROWS 10         // RayBegin samples the whole segment, reading a parameter per sample
#define VQ_FAULT_PUBLISH 11       // a shared table marked ready before it is filled
#define VQ_FAULT_CURSOR 12        // AddLight moves the light list's cursor
#define VQ_FAULT_UPDATE_LEAK 13   // Update replaces a buffer without releasing the old one
#define VQ_FAULT_FRAME_HANG 14    // FrameBegin waits for a frame that never comes

#ifndef VQ_FAULT
#define VQ_FAULT VQ_FAULT_NONE
#endif

namespace {
constexpr unsigned int kUniqueIdBase = 0x7e57a000u;
constexpr double kNoEvent = 1e50;
constexpr double kBand = 2000;         // metres above the ground in which the ray is stepped
constexpr double kStep = 250;          // metres per step
constexpr double kLightOffset = 0.01;  // light rays start this far before the surface, outside it
constexpr std::size_t kStackReserve = 32;
[[maybe_unused]] constexpr int kSamplesPerRay = 8;            // the leaking variant's
[[maybe_unused]] constexpr double kSheen = 0.3;               // the query-keeping variant's
[[maybe_unused]] constexpr double kMinnaert = 0.5;            // the grazing variant's darkening exponent
[[maybe_unused]] constexpr double kSampleSpacing = 100;       // the growing variant's, in metres
[[maybe_unused]] constexpr std::size_t kHazeTable = 1 << 16;  // the publishing variant's
[[maybe_unused]] constexpr double kHazeScale = 1e-5;          // per metre, the publishing variant's
[[maybe_unused]] constexpr int kHazeSteps = 256;              // its optical depth's integration steps
[[maybe_unused]] constexpr double kKeyLightShare = 0.8;       // the cursor variant's
[[maybe_unused]] constexpr int kUpdateBuffer = 16;            // the update-leaking variant's

const char* const kTypeNames[] = {"Sound slab",           "Stale reader",    "Unended light",      "Backwards steps",
                                  "Hangs on zero length", "Leaks per ray",   "Crashes inside",     "Keeps the query",
                                  "Grazing NaN",          "Ground Haze",     "Grows with length",  "Publishes early",
                                  "Moves the cursor",     "Leaks in Update", "Hangs in FrameBegin"};

[[maybe_unused]] std::atomic<int> framesPrepared{0};  // the frame-hanging variant's

#if VQ_FAULT == VQ_FAULT_PUBLISH
// The fault: the flag is raised before the table is complete, so another thread may read zeros.
std::atomic<bool> hazeReady{false};
double hazeTable[kHazeTable];

// The haze's optical depth over a path of the given length, integrated step by step as a haze whose
// extinction varied along the path would need (which makes the table slow to fill).
double opticalDepth(double length) {
    double depth = 0;
    for (int k = 0; k < kHazeSteps; ++k) depth += kHazeScale * length / kHazeSteps;
    return depth;
}

void fillHazeTable() {
    if (hazeReady.load(std::memory_order_relaxed)) return;
    hazeReady.store(true, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kHazeTable; ++i) hazeTable[i] = std::exp(-opticalDepth(static_cast<double>(i)));
}
#endif

double planetRadius() { return 6371000.0; }

// The nearer crossing of the line with a sphere about the centre at or after distance from, or -1.
double crossingAfter(const Vec3d& o, const Vec3d& d, double radius, double from, double* far) {
    const double b = Dot(o, d);
    const double c = Dot(o, o) - radius * radius;
    const double disc = b * b - c;
    if (disc < 0) return -1;
    const double root = std::sqrt(disc);
    const double t0 = -b - root, t1 = -b + root;
    if (far) *far = t1;
    if (t0 >= from) return t0;
    if (t1 >= from) return t1;
    return -1;
}

struct Ray : SubAtmosRayState {
    double hit = -1;     // distance of the ground, or -1
    double bandEnd = 0;  // stepping stops here
    bool isLightRay = false;
    Vec3d normal;
    double* samples = nullptr;
    bool exitReported = false;  // for the backwards fault
    double entryDistance = 0;
    double viewCosine = 1;  // for the grazing fault
    double haze = 1;        // for the publishing fault
};

class FaultyLayer : public SubAtmos {
public:
    FaultyLayer() {
        name = TypeName();
        AllocParams(2);
        auto* ground = new SParam<double>(this, 500.0);
        params[0] = ground;
        ground->name = "Ground altitude";
        ground->SetRange(0, 900);
        auto* diffuse = new SParam<Color>(this, Color(0.5, 0.6, 0.7));
        params[1] = diffuse;
        diffuse->name = "Diffuse";
        diffuse->SetRange(Color(0, 0, 0), Color(1, 1, 1));
        stack.reserve(kStackReserve);
        Update(-1, globalCore->editContext);
    }
#if VQ_FAULT == VQ_FAULT_UPDATE_LEAK
    ~FaultyLayer() override { delete[] lookup; }
#endif

    unsigned int UniqueID() override { return kUniqueIdBase + VQ_FAULT; }
#if VQ_FAULT == VQ_FAULT_NAME
    const char* TypeName() override { return "Ground haze"; }  // the fault: not the factory's "Ground Haze"
#else
    const char* TypeName() override { return kTypeNames[VQ_FAULT]; }
#endif

    void Update(int index, FunContext* ctx) override {
        groundRadius = planetRadius() + params[0]->GetDouble(ctx);
        diffuse = params[1]->GetColor(ctx);
#if VQ_FAULT == VQ_FAULT_UPDATE_LEAK
        lookup = new double[kUpdateBuffer];  // the fault: the previous buffer is never released
#endif
        ParamObj::Update(index, ctx);
    }

    bool IsRayTraced() override { return true; }
#if VQ_FAULT == VQ_FAULT_FRAME_HANG
    // The fault: waits for a preparation count that only another object would raise.
    void FrameBegin(FunContext*, double*) override {
        while (framesPrepared.load() == 0) {
            // A wait with a body of its own: an empty one on a value nothing writes may be folded away.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
#else
    void FrameBegin(FunContext*, double*) override {}
#endif
    void FrameEnd() override {}
    void PreviewBegin(FunContext*) override {}
    void PreviewEnd() override {}

    void RayBegin([[maybe_unused]] FunContext* ctx, SubAtmosRayState** state, const RayQuery* q) override {
        *state = nullptr;
#if VQ_FAULT == VQ_FAULT_KEEPS_QUERY
        query = q;  // the fault: the root rewrites its query for every ray
#endif
#if VQ_FAULT == VQ_FAULT_PUBLISH
        fillHazeTable();
#endif
        const bool inside = q->origin.Length() < groundRadius;
#if VQ_FAULT == VQ_FAULT_CRASH
        // The fault: a ray from inside the ground has no entry crossing, and the crossing is read anyway.
        const double entry = crossingAfter(q->origin, q->direction, groundRadius, q->start, nullptr);
        const double* volatile crossing = inside ? nullptr : &entry;
        if (*crossing < -2) return;
#else
        if (inside) return;  // inside the solid: refused
#endif
#if VQ_FAULT == VQ_FAULT_HANG
        // The fault: samples a fixed fraction of the segment apart, which never advances on a
        // segment of zero length.
        unsigned samples = 0;
        for (double t = q->start; t <= q->end; t += (q->end - q->start) / 64) ++samples;
        lastSampleCount = samples;
#endif
#if VQ_FAULT == VQ_FAULT_UNENDED_LIGHT
        if (!q->isLightRay) stack.clear();  // a new primary ray forgets the light rays left live
#endif
        stack.emplace_back();
        Ray& r = stack.back();
        r.origin = q->origin;
        r.direction = q->direction;
        r.isLightRay = q->isLightRay;
        r.hit = crossingAfter(q->origin, q->direction, groundRadius, q->start, nullptr);
        double bandFar = 0;
        const double bandNear = crossingAfter(q->origin, q->direction, groundRadius + kBand, q->start, &bandFar);
        r.nextDistance = bandNear < 0 ? kNoEvent : std::max(bandNear, q->start);
        r.bandEnd = bandNear < 0 ? 0 : bandFar;
#if VQ_FAULT == VQ_FAULT_GROWS
        // The fault: the haze is sampled along the whole segment inside the band, however long.
        const double from = std::max(r.nextDistance, q->start);
        const double to = std::min({r.bandEnd, q->end, r.hit >= 0 ? r.hit : r.bandEnd});
        samples.clear();
        for (double t = from; t < to && bandNear >= 0; t += kSampleSpacing)
            samples.push_back(params[1]->GetDouble(ctx));
#endif
#if VQ_FAULT == VQ_FAULT_LEAK
        r.samples = new double[kSamplesPerRay];  // the fault: RayEnd never releases it
#endif
        *state = &r;
    }

    void RayEnd(SubAtmosRayState** state) override {
        *state = nullptr;
        if (stack.empty()) return;
#if VQ_FAULT == VQ_FAULT_UNENDED_LIGHT
        if (stack.back().isLightRay) return;  // the fault: light rays are left for the next primary ray
#endif
        stack.pop_back();
    }

    void PrimaryStep(FunContext*, SubAtmosRayState** state) override {
        if (stack.empty()) return;
        Ray& r = current(state);
        *state = &r;
        double next = r.nextDistance + kStep;
#if VQ_FAULT == VQ_FAULT_BACKWARDS
        // The fault: the band's exit is reported as soon as the ray enters it, before its steps.
        if (!r.isLightRay && !r.exitReported && r.nextDistance < r.bandEnd) {
            r.exitReported = true;
            r.entryDistance = r.nextDistance;
            r.nextDistance = r.bandEnd;
            return;
        }
        if (r.exitReported && r.entryDistance >= 0) {
            next = r.entryDistance + kStep;
            r.entryDistance = -1;
        }
#endif
        if (r.hit >= 0 && next >= r.hit) {
            r.nextDistance = r.hit;
            r.hitSurface = true;
            r.lightRayDistance = r.hit - kLightOffset;
            const Vec3d p = r.origin + r.direction * r.hit;
            r.normal = p / p.Length();
            r.ambientResponse = diffuse;
            r.surfaceColour = Color(0, 0, 0);
            r.viewCosine = -Dot(r.normal, r.direction);
#if VQ_FAULT == VQ_FAULT_PUBLISH
            r.haze = hazeTable[std::min(kHazeTable - 1, static_cast<std::size_t>(r.hit))];
#endif
        } else if (next > r.bandEnd) {
            r.nextDistance = kNoEvent;
        } else {
            r.nextDistance = next;
        }
    }

    void AddLight([[maybe_unused]] FunContext* ctx, SubAtmosRayState** state, Vec3d lightDirection,
                  Color lightColour) override {
        if (stack.empty()) return;
        Ray& r = current(state);
        *state = &r;
        const double cosine = std::max(0.0, -Dot(r.normal, lightDirection));
#if VQ_FAULT == VQ_FAULT_KEEPS_QUERY
        // The fault: the view direction is read from the query, which a light-visibility ray has rewritten.
        const double sheen = 1 + kSheen * std::max(0.0, Dot(query->direction, lightDirection));
        r.surfaceColour = r.surfaceColour + diffuse * lightColour * (cosine * sheen);
#elif VQ_FAULT == VQ_FAULT_GRAZING_NAN
        // The fault: Minnaert's darkening divides by a power of the view cosine, which is zero or
        // below (by rounding) on a ray that grazes the ground.
        const double minnaert = std::pow(cosine, kMinnaert) * std::pow(r.viewCosine, kMinnaert - 1);
        r.surfaceColour = r.surfaceColour + diffuse * lightColour * minnaert;
#elif VQ_FAULT == VQ_FAULT_PUBLISH
        r.surfaceColour = r.surfaceColour + diffuse * lightColour * (cosine * r.haze);
#elif VQ_FAULT == VQ_FAULT_CURSOR
        // The fault: the key light is looked up with the list's own cursor, which the root is walking;
        // a sun as the scene's first light gives its full colour, other lights a share.
        Light* key = ctx->lights ? ctx->lights->First() : nullptr;
        const double share = key && key->LightKind() == kDirectionalLight ? 1 : kKeyLightShare;
        r.surfaceColour = r.surfaceColour + diffuse * lightColour * (cosine * share);
#else
        r.surfaceColour = r.surfaceColour + diffuse * lightColour * cosine;
#endif
    }

private:
    Ray& current(SubAtmosRayState** state) {
#if VQ_FAULT == VQ_FAULT_STALE_READ
        // The fault: a reference handed back is trusted, though it may have gone stale.
        if (*state) return *static_cast<Ray*>(*state);
#endif
        (void)state;
        return stack.back();
    }

    std::vector<Ray> stack;
    [[maybe_unused]] const RayQuery* query = nullptr;  // the query-keeping variant's
    [[maybe_unused]] std::vector<double> samples;      // the growing variant's
    [[maybe_unused]] double* lookup = nullptr;         // the update-leaking variant's
    double groundRadius = 0;
    [[maybe_unused]] unsigned lastSampleCount = 0;  // the hanging variant's
    Color diffuse;
};

class FaultyLayerPlug : public ::Plugin {
public:
    unsigned int UniqueID() override { return kUniqueIdBase + VQ_FAULT; }
    int ObjectType() override { return SubAtmos::kObjectType; }
    unsigned int ObjectTypeFamily() override { return SubAtmos::kObjectTypeFamily; }
    Plugged* Create() override { return new (std::nothrow) FaultyLayer(); }
    char* TypeName() override {
        char* copy = new char[std::strlen(kTypeNames[VQ_FAULT]) + 1];
        std::strcpy(copy, kTypeNames[VQ_FAULT]);
        return copy;
    }
    int Flags() override { return 0; }
};
}  // namespace

extern "C" {
__attribute__((visibility("default"))) double Version() { return 3.0; }
__attribute__((visibility("default"))) const char* AboutString() { return "A test layer for the validator."; }
__attribute__((visibility("default"))) int NumPlugs() { return 1; }
__attribute__((visibility("default"))) class Plugin* Plugin(int index) {
    return index == 0 ? new (std::nothrow) FaultyLayerPlug() : nullptr;
}
}
