#pragma once
// Drives one sub-atmosphere through rays exactly as the volumetrics root does: RayBegin, a step
// right away when the first event lies inside, PrimaryStep until a surface inside the segment or
// the end, lights at the surface (walked with the light list's cursor) with light-visibility rays
// nested over the live primary ray, AddLight with the reference the root then holds (null), and
// RayEnd. Every breach of the contract a check watches for ends the check with a message for the
// layer's author.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "root/SubAtmos.h"
#include "validate/PoisonedPage.h"
#include "validate/StaleGuard.h"
#include "validate/TestHost.h"
#include "validate/TestRays.h"

// The plug-in calls whose cost a check may meter, one at a time.
enum CallKind { kRayBeginCall, kPrimaryStepCall, kAddLightCall, kRayEndCall, kCallKinds };
const char* CallKindName(CallKind kind);

struct CallCost {
    std::int64_t reads = 0;  // parameter reads
    std::int64_t bytes = 0;  // heap bytes allocated
};

// The largest cost of a single call of each kind since the last Reset.
struct CallMeter {
    CallCost most[kCallKinds];
    void Reset() { *this = CallMeter(); }
};

struct DriverOptions {
    bool tracedShadows = true;               // light-visibility rays at surface events, as the root's default
    bool nestBetweenSteps = false;           // also a light-visibility ray between two primary steps
    const StaleGuard* staleGuard = nullptr;  // pass its reference where the root's would be stale
    bool nullAddLight = false;               // AddLight with a null reference even without light rays
    int endAfterSteps = -1;                  // end the primary ray after this many steps (-1: never early)
    PoisonedPage* queryPage = nullptr;       // hold the query here, closed whenever RayBegin is not running
    // The light colours handed to AddLight, appended to (recording) or taken from in order (replaying).
    std::vector<Color>* lightLog = nullptr;
    bool replayLights = false;
    CallMeter* meter = nullptr;  // meters every call when given

    // What the check watches for.
    bool checkOrder = false;          // steps in non-decreasing distance, no event before the start
    bool checkDistances = false;      // nextDistance finite or beyond end
    bool checkSurfaceFields = false;  // surface fields finite
    bool checkCurrentRay = false;     // a call acts on the ray the root means
    bool checkEnding = false;         // RayEnd stores null
    bool checkLightCursor = false;    // the light list's cursor stays where the root left it
};

// What a ray gave, compact enough to compare two runs of it.
struct RayDigest {
    bool refused = false;
    std::int64_t events = 0;
    std::uint64_t hash = 1469598103934665603ull;
    Color surfaceColour;  // of the last surface event lit

    bool operator==(const RayDigest& o) const { return refused == o.refused && events == o.events && hash == o.hash; }
    bool operator!=(const RayDigest& o) const { return !(*this == o); }
};

// "origin (x, y, z), direction (x, y, z), length L", for reports.
std::string DescribeRay(const RayQuery& query);
void DescribeRay(const RayQuery& query, char* buffer, std::size_t size);  // allocates nothing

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
    // Distances of the surface events from the planet's centre, kept when collecting (for grazing rays).
    std::vector<double>* surfaceRadii = nullptr;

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
    void lightOne(FunContext* C, Light* light, SubAtmosRayState*& s, const Watch& w);
    Color loggedLight(const Color& c);
    bool lightVisible(FunContext* C, const Vec3d& origin, const Vec3d& direction, double end);
    void nestedLightRay(FunContext* C, const SubAtmosRayState& s);
    void placeCursor(int index);
    void requireCursor(int index, Light* const* order, int count);
    void begin(FunContext* C, SubAtmosRayState** s, const RayQuery& q);
    void step(FunContext* C, SubAtmosRayState** s);
    void endRay(SubAtmosRayState*& s, const char* kind);
    template <class Call>
    void metered(CallKind kind, Call call);
    SubAtmosRayState* heldAfterNesting() const;

    SubAtmos& layer;
    TestHost& host;
    DriverOptions options;
    RayQuery ownQuery;
    RayQuery* query;             // rewritten for every ray, nested ones included, as the root's
    RayQuery primary;            // the primary ray's query, which light-visibility rays start from
    std::size_t replayNext = 0;  // the next logged light colour to replay
};
