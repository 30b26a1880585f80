#pragma once
// Drives one sub-atmosphere through rays exactly as the volumetrics root does: RayBegin, a step
// right away when the first event lies inside, PrimaryStep until a surface inside the segment or
// the end, lights at the surface with light-visibility rays nested over the live primary ray,
// AddLight with the reference the root then holds (null), and RayEnd. Every breach of the contract
// a check watches for ends the check with a message for the layer's author.
#include <cstdint>
#include <vector>

#include "root/SubAtmos.h"
#include "validate/StaleGuard.h"
#include "validate/TestHost.h"
#include "validate/TestRays.h"

struct DriverOptions {
    bool tracedShadows = true;               // light-visibility rays at surface events, as the root's default
    bool nestBetweenSteps = false;           // also a light-visibility ray between two primary steps
    const StaleGuard* staleGuard = nullptr;  // pass its reference where the root's would be stale
    bool nullAddLight = false;               // AddLight with a null reference even without light rays
    int endAfterSteps = -1;                  // end the primary ray after this many steps (-1: never early)

    // What the check watches for.
    bool checkOrder = false;          // steps in non-decreasing distance, no event before the start
    bool checkDistances = false;      // nextDistance finite or beyond end
    bool checkSurfaceFields = false;  // surface fields finite
    bool checkCurrentRay = false;     // a call acts on the ray the root means
    bool checkEnding = false;         // RayEnd stores null
};

// What a ray gave, compact enough to compare two runs of it.
struct RayDigest {
    bool refused = false;
    std::int64_t events = 0;
    std::uint64_t hash = 1469598103934665603ull;

    bool operator==(const RayDigest& o) const { return refused == o.refused && events == o.events && hash == o.hash; }
    bool operator!=(const RayDigest& o) const { return !(*this == o); }
};

class LayerDriver {
public:
    LayerDriver(SubAtmos& layer, TestHost& host, const DriverOptions& options);

    RayDigest Trace(const TestRay& ray);

    std::int64_t events = 0;
    std::int64_t surfaceEvents = 0;
    std::int64_t refusals = 0;
    std::int64_t lightRays = 0;
    // Points just beyond surfaces met, kept when collecting (for rays starting inside a layer).
    std::vector<Vec3d>* surfacePoints = nullptr;

private:
    struct Watch {  // one live ray as the driver follows it
        const char* kind;
        Vec3d origin, direction;
        double start, end, last;
        bool lightRay;
    };

    void observe(const SubAtmosRayState* s, Watch& w, const char* call, RayDigest* digest);
    void requireReference(const SubAtmosRayState* s, const char* call, const char* why);
    void requireCurrent(const SubAtmosRayState* s, const Watch& w, const char* call, const char* after);
    void lightSurface(FunContext* C, SubAtmosRayState*& s, Watch& w, RayDigest* digest);
    bool lightVisible(FunContext* C, const Vec3d& origin, const Vec3d& direction, double end);
    void nestedLightRay(FunContext* C, const SubAtmosRayState& s);
    void endRay(SubAtmosRayState*& s, const char* kind);
    SubAtmosRayState* heldAfterNesting() const;

    SubAtmos& layer;
    TestHost& host;
    DriverOptions options;
    RayQuery query;  // rewritten for every ray, nested ones included, as the root's
};
