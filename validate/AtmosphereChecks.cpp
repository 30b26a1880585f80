// Atmospheres as the host calls them: Fog per ray segment, SkyColors per preview batch, and the
// RenderPrepare/RenderEnd bracket around a render. A root gets the sub-atmospheres under test in
// its slots, so that its rays have something to meet.
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "host/Atmosphere.h"
#include "host/Core.h"
#include "validate/AllocationCounter.h"
#include "validate/Checks.h"
#include "validate/Isolation.h"
#include "validate/ParameterSets.h"
#include "validate/TestHost.h"
#include "validate/TestRays.h"

namespace {
// The appliesTo filter shared by the checks registered at the end.
bool isAtmosphere(PlugKind kind) { return kind == PlugKind::kAtmosphere; }

constexpr int kSkyBatch = 16;
constexpr int kSkyBatches = 4;
constexpr int kBracketRays = 8;
// Segments per parameter set unless --rays says.
constexpr int kSegments = 48;

// object owns the plug-in; atmosphere is the same object seen through the host's type, valid only
// as long as object lives. plugged counts the sub-atmospheres that went into its slots.
struct LiveAtmosphere {
    std::unique_ptr<Plugged> object;
    Atmosphere* atmosphere = nullptr;
    int plugged = 0;
};

// Object type and family must match in the same pair; a slot that lists them in two different
// pairs does not count.
bool acceptsSubAtmospheres(ParamObj& o, int slot) {
    std::vector<OTYPEFamilyPair> accepted;
    o.SubPlugType(slot, accepted);
    for (const OTYPEFamilyPair& pair : accepted)
        if (pair.objectType == kSubAtmosObjectType && pair.family == kSubAtmosFamily) return true;
    return false;
}

// Each sub-atmosphere type under test in turn goes into the slots that take sub-atmospheres.
void plugSubAtmospheres(LiveAtmosphere& live, const PluginUnderTest& plugin, const ParameterSet& set) {
    if (plugin.subAtmosFactories.empty()) return;
    Atmosphere& a = *live.atmosphere;
    std::size_t next = 0;
    // Each factory is used at most once: with three accepting slots and two factories, the third
    // slot stays empty. With more factories than slots, the later ones are not tried here.
    for (int slot = 0; slot < a.NumSubPlugs() && next < plugin.subAtmosFactories.size(); ++slot) {
        if (!acceptsSubAtmospheres(a, slot)) continue;
        NoteCall("Create of a sub-atmosphere to plug into the atmosphere's slots");
        Plugged* layer = plugin.subAtmosFactories[next++]->Create();
        // A null layer uses up its factory but not its turn in the report: plugged stays as it
        // was, and the next factory goes to the next accepting slot.
        if (!layer) continue;
        if (auto* o = dynamic_cast<ParamObj*>(layer)) ApplyParameterSet(*o, set);
        a.SetSubPlug(slot, layer);
        live.plugged += 1;
    }
}

// Builds a fresh atmosphere for one parameter set. The layers go in before the root's own
// parameters are set, so the root takes its parameters with its slots already filled. Each
// NoteCall comes before the step it names, so that a crash there is reported under that name.
LiveAtmosphere makeAtmosphere(const PluginUnderTest& plugin, const ParameterSet& set) {
    NoteSetting(set.Describe());
    NoteCall("Create");
    LiveAtmosphere live;
    live.object.reset(plugin.factory->Create());
    Require(live.object != nullptr, "the factory's Create returned null");
    live.atmosphere = dynamic_cast<Atmosphere*>(live.object.get());
    Require(live.atmosphere != nullptr, "ObjectType 7 says atmosphere, but the object is not the host's Atmosphere");
    plugSubAtmospheres(live, plugin, set);
    NoteCall("Update while parameters were set");
    ApplyParameterSet(*live.atmosphere, set);
    return live;
}

// Runs body once per standard parameter set and stops at the first failure, adding the set's
// description to its message. Exceptions other than CheckFailure pass through unchanged, for
// runChild to turn into a result.
template <class Body>
void forEachSet(const CheckSettings& settings, Body body) {
    for (const ParameterSet& set : StandardParameterSets(settings.seed, settings.fixed)) {
        try {
            body(set);
        } catch (const CheckFailure& failure) {
            throw CheckFailure(std::string(failure.what()) + " (with " + set.Describe() + ")");
        }
    }
}

bool finite(const Color& c) { return std::isfinite(c.red) && std::isfinite(c.green) && std::isfinite(c.blue); }

std::string text(const Color& c) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "(%.6g, %.6g, %.6g)", c.red, c.green, c.blue);
    return buffer;
}

// Host segments: half of them from the eye, the way eye rays come, the others from elsewhere.
struct Segment {
    // to is an end point when toInfinity is 0, but a direction when it is 1; Fog gets both in the
    // same argument.
    Vec3d from, to;
    int toInfinity;
    const char* kind;
};

// With every parameter at a range end (the smallest steps among them) an atmosphere may take
// seconds per kilometre; those runs check survival on segments no longer than this.
constexpr double kRangeEndSegment = 20000;

// Shared by both range-end choices, since either end of a parameter's range may be the costly one.
bool atRangeEnds(const ParameterSet& set) {
    return set.choice == ParameterChoice::kLowerEnds || set.choice == ParameterChoice::kUpperEnds;
}

// Makes the segments from a RayMaker seeded with the run's seed. --rays replaces the default
// number when it is above zero. For parameter sets at the range ends no segment goes to infinity.
std::vector<Segment> segments(const CheckSettings& settings, TestHost& host, const ParameterSet& set) {
    RayMaker maker(settings.seed, host.PlanetRadius());
    const bool shortOnly = atRangeEnds(set);
    std::vector<Segment> result;
    int i = 0;
    for (const TestRay& ray : maker.Random(settings.rays > 0 ? settings.rays : kSegments)) {
        // Even turns start at the eye and odd ones at the ray's own origin; the direction and
        // length come from the random ray in both cases.
        const Vec3d from = i++ % 2 == 0 ? host.camera.eye : ray.query.origin;
        const bool infinite = ray.query.end >= kRayToInfinity && !shortOnly;
        // At the range ends a ray of length 50000 is cut to 20000, and one to infinity becomes a
        // finite segment of 20000; a ray of 5000 keeps its length. With other sets the length
        // stays as made.
        const double length = shortOnly ? std::min(ray.query.end, kRangeEndSegment) : ray.query.end;
        const Vec3d to = infinite ? ray.query.direction : from + ray.query.direction * length;
        result.push_back({from, to, infinite ? 1 : 0, infinite ? "a random ray to infinity" : "a random segment"});
    }
    return result;
}

// The steady clock does not jump when the system time is changed, so a measured call cannot come
// out negative or falsely slow.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string seconds(double s) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g s", s);
    return buffer;
}

// One Fog call, held to finite colours and the call's time limit.
void fog(Atmosphere& a, TestHost& host, const Segment& s, const CheckSettings& settings, double* slowest) {
    Color colour(0.25, 0.5, 0.75);
    static thread_local char call[128];
    std::snprintf(call, sizeof call, "Fog on %s", s.kind);
    // Noted before the call, so that if Fog crashes or hangs, the parent process can say which
    // kind of segment it was on.
    NoteCall(call, "Fog must return for every segment the host gives, to infinity included");
    // Only the Fog call is timed. The limit is judged after it returns; a call that never returns
    // is ended by the deadline in RunIsolated instead.
    const auto start = std::chrono::steady_clock::now();
    a.Fog(host.Context(), &colour, &s.from, &s.to, s.toInfinity);
    const double took = secondsSince(start);
    *slowest = std::max(*slowest, took);
    Require(finite(colour), std::string("Fog on ") + s.kind + " gave the colour " + text(colour) +
                                ": the colour seen through an atmosphere must be finite");
    Require(took <= settings.callSeconds, std::string("Fog on ") + s.kind + " took " + seconds(took) +
                                              ", more than the call's limit of " + seconds(settings.callSeconds) +
                                              ": one ray segment must not hold up the render");
}

// The host's rendering flag goes up before RenderPrepare and comes down after RenderEnd, so both
// calls, and whatever runs between them, see a render in progress. Each renderPrepare needs its
// renderEnd.
void renderPrepare(Atmosphere& a, TestHost& host) {
    TestHost::SetRendering(true);
    NoteCall("RenderPrepare");
    a.RenderPrepare(host.Context());
}

void renderEnd(Atmosphere& a, TestHost& host) {
    NoteCall("RenderEnd");
    a.RenderEnd(host.Context());
    TestHost::SetRendering(false);
}

// Gives every parameter set its own host and atmosphere, so nothing carries over from one set to
// the next. slowest and calls run over all sets, while plugged keeps the number from the last one.
CheckResult fogColours(const PluginUnderTest& plugin, const CheckSettings& settings) {
    double slowest = 0;
    int calls = 0, plugged = 0;
    forEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveAtmosphere live = makeAtmosphere(plugin, set);
        plugged = live.plugged;
        renderPrepare(*live.atmosphere, host);
        for (const Segment& s : segments(settings, host, set)) {
            fog(*live.atmosphere, host, s, settings, &slowest);
            ++calls;
        }
        renderEnd(*live.atmosphere, host);
    });
    return {Outcome::kPass, std::to_string(calls) + " Fog calls over " + ParameterSetCount() +
                                " parameter sets (sub-atmospheres plugged in: " + std::to_string(plugged) +
                                "), all colours finite, slowest " + seconds(slowest)};
}

// Tries each parameter set on several batches of directions to infinity. Declining is allowed, so
// a plug-in that returns 0 for every batch still passes; the message gives both counts.
CheckResult skyColours(const PluginUnderTest& plugin, const CheckSettings& settings) {
    int computed = 0, declined = 0;
    forEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveAtmosphere live = makeAtmosphere(plugin, set);
        RayMaker maker(settings.seed, host.PlanetRadius());
        for (int batch = 0; batch < kSkyBatches; ++batch) {
            std::vector<Vec3d> directions;
            for (const TestRay& r : maker.ToInfinity(kSkyBatch)) directions.push_back(r.query.direction);
            // Starting from NaN exposes an entry the plug-in leaves unwritten although it returned
            // 1: the finite test fails on it.
            std::vector<Color> colours(kSkyBatch, Color(std::numeric_limits<double>::quiet_NaN()));
            // Previews come between renders and, while the user edits, during them.
            const bool rendering = batch % 2 == 1;
            // Of the four batches, 0 and 2 run outside a render and 1 and 3 inside one. The
            // bracket is opened and closed around the single call, outside the timed part.
            if (rendering) renderPrepare(*live.atmosphere, host);
            NoteCall("SkyColors on a batch of directions");
            const auto start = std::chrono::steady_clock::now();
            const int result = live.atmosphere->SkyColors(host.Context(), directions.data(), kSkyBatch, colours.data());
            const double took = secondsSince(start);
            if (rendering) renderEnd(*live.atmosphere, host);
            Require(result == 0 || result == 1, "SkyColors returned " + std::to_string(result) +
                                                    ": it returns 1 when it wrote the colours and 0 when it declined");
            Require(took <= settings.callSeconds,
                    "SkyColors on a batch of " + std::to_string(kSkyBatch) + " directions took " + seconds(took) +
                        ", more than the call's limit of " + seconds(settings.callSeconds));
            // The return value and the time limit hold for a declined batch too, but its colours
            // are not looked at, since they may still be NaN.
            if (result == 0) {
                ++declined;
                continue;
            }
            ++computed;
            for (int i = 0; i < kSkyBatch; ++i)
                Require(finite(colours[static_cast<std::size_t>(i)]),
                        "SkyColors returned 1 but colour " + std::to_string(i) + " is " +
                            text(colours[static_cast<std::size_t>(i)]) +
                            ": a computed batch writes a finite colour for every direction");
        }
    });
    return {Outcome::kPass, std::to_string(computed) + " batches computed with finite colours, " +
                                std::to_string(declined) + " declined"};
}

// Puts one atmosphere object through the order of calls a host session makes, with the same few
// segments each time. The object is kept throughout, so state that one render leaves behind meets
// the next one.
CheckResult renderBracket(const PluginUnderTest& plugin, const CheckSettings& settings) {
    double slowest = 0;
    forEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveAtmosphere live = makeAtmosphere(plugin, set);
        Atmosphere& a = *live.atmosphere;
        std::vector<Segment> all = segments(settings, host, set);
        // Keeps the first eight segments, four from the eye and four from elsewhere. The minimum
        // matters when --rays asks for fewer: resize would otherwise append blank segments.
        all.resize(std::min<std::size_t>(all.size(), kBracketRays));
        // Rays outside a render (the editor's previews), two renders, an edit between them, and an
        // empty render.
        for (const Segment& s : all) fog(a, host, s, settings, &slowest);
        for (int render = 0; render < 2; ++render) {
            renderPrepare(a, host);
            for (const Segment& s : all) fog(a, host, s, settings, &slowest);
            renderEnd(a, host);
            NoteCall("Update(-1) between two renders");
            // The edit follows each of the two renders, so the empty render below also starts
            // after one.
            a.Update(-1, globalCore->editContext);
        }
        renderPrepare(a, host);
        renderEnd(a, host);
    });
    return {Outcome::kPass, "Fog outside a render, two renders with an edit between them and an empty render"};
}

// Runs the same segments twice inside one render and counts heap blocks in the second pass only.
// Storage that the plug-in sets up once and keeps is thus allowed, while an allocation repeated
// per ray is not.
CheckResult fogAllocations(const PluginUnderTest& plugin, const CheckSettings& settings) {
    std::int64_t calls = 0;
    forEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveAtmosphere live = makeAtmosphere(plugin, set);
        Atmosphere& a = *live.atmosphere;
        const std::vector<Segment> all = segments(settings, host, set);
        renderPrepare(a, host);
        double slowest = 0;
        // This pass also holds each call to finite colours and the time limit, so a breach of
        // those ends the check before any counting.
        for (const Segment& s : all) fog(a, host, s, settings, &slowest);  // fills what it keeps
        const HeapCounts before = ThreadHeapCounts();
        for (const Segment& s : all) {
            // Calls Fog directly and not through fog(), which builds its message strings for
            // Require even when the condition holds; those allocations would be counted against
            // the plug-in.
            Color colour(0.25, 0.5, 0.75);
            NoteCall("Fog, counting its heap allocations");
            a.Fog(host.Context(), &colour, &s.from, &s.to, s.toInfinity);
        }
        // Taken before renderEnd and before the message is built, so that neither adds to the
        // count.
        const HeapCounts used = ThreadHeapCounts() - before;
        renderEnd(a, host);
        Require(used.allocations == 0, std::to_string(all.size()) + " Fog calls allocated " +
                                           std::to_string(used.allocations) +
                                           " heap blocks in steady state (the same segments had run once before): a "
                                           "ray must allocate nothing; keep per-ray storage in the object");
        // Each segment ran in both passes: 48 segments add 96 calls.
        calls += static_cast<std::int64_t>(2 * all.size());
    });
    return {Outcome::kPass, "no heap allocation in steady state over " + std::to_string(calls) + " Fog calls"};
}
}  // namespace

void AddAtmosphereChecks(std::vector<Check>* checks) {
    checks->push_back({"render-bracket", isAtmosphere, renderBracket,
                       "Fog outside and inside RenderPrepare/RenderEnd, two renders, an empty one"});
    checks->push_back({"fog-colours", isAtmosphere, fogColours, "finite colours, each Fog call within --call-timeout"});
    checks->push_back({"sky-colours", isAtmosphere, skyColours, "SkyColors returns 0 or 1; a computed batch finite"});
    checks->push_back({"ray-allocations", isAtmosphere, fogAllocations, "no heap allocation per Fog call"});
}
