// The sub-atmosphere protocol, driven as the volumetrics root drives it, with every parameter set.
#include <memory>
#include <string>

#include "host/Core.h"
#include "validate/AllocationCounter.h"
#include "validate/Checks.h"
#include "validate/Isolation.h"
#include "validate/LayerDriver.h"
#include "validate/LayerHarness.h"
#include "validate/ParameterSets.h"

namespace {
// Passed with each entry of AddLayerChecks as its filter, so that these checks take up
// sub-atmosphere plug-ins only.
bool isLayer(PlugKind kind) { return kind == PlugKind::kSubAtmosphere; }

constexpr int kFrameRays = 8;
// Random rays per parameter set of the checks that trace random rays only, unless --rays says.
constexpr int kRandomRays = 96;
// Rays of a single family per batch, and the points inside a layer kept from random rays.
constexpr std::size_t kInsidePoints = 48;

// Zero and negative counts both fall back to kRandomRays, so a check can't end up tracing no rays
// and passing for that reason.
int randomRays(const CheckSettings& settings) { return settings.rays > 0 ? settings.rays : kRandomRays; }

// Runs two whole frames on one layer object, so anything that FrameBegin sets up must survive
// being set up again, with rays already traced in between. The host, the layer and the ray maker
// are built afresh for each parameter set, so no state passes from one set to the next.
CheckResult frames(const PluginUnderTest& plugin, const CheckSettings& settings) {
    RequireFamily(settings, "random");
    Tally tally;
    ForEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveLayer live = MakeLayer(plugin, set);
        RayMaker maker(settings.seed, host.PlanetRadius());
        LayerDriver driver(*live.layer, host, {});
        for (int frame = 0; frame < 2; ++frame) {
            // Each preparation of the root begins the frame again, so FrameBegin comes more than once.
            BeginFrame(*live.layer, host);
            BeginFrame(*live.layer, host);
            TraceAll(driver, maker.Random(kFrameRays));
            BeginFrame(*live.layer, host);
            TraceAll(driver, maker.Random(kFrameRays));
            EndFrame(*live.layer);
        }
        // Two frames with two batches each make 4 * 8 = 32 rays per set; the count passed here has
        // to follow the TraceAll calls above.
        tally.Add(driver, 4 * kFrameRays);
    });
    return {Outcome::kPass, "two frames, each with FrameBegin three times; " + tally.Summary(settings)};
}

// Traces three batches on one layer: in a preview with no frame open, in a preview inside a frame,
// and in that same frame once the preview has ended. The last batch shows whether PreviewEnd
// leaves the frame's own set-up usable. That gives 3 * 8 = 24 rays per set for the tally.
CheckResult preview(const PluginUnderTest& plugin, const CheckSettings& settings) {
    RequireFamily(settings, "random");
    Tally tally;
    ForEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveLayer live = MakeLayer(plugin, set);
        RayMaker maker(settings.seed, host.PlanetRadius());
        LayerDriver driver(*live.layer, host, {});
        // A preview batch may come before any frame, and inside one.
        NoteCall("PreviewBegin before any frame");
        live.layer->PreviewBegin(host.Context());
        TraceAll(driver, maker.Random(kFrameRays));
        NoteCall("PreviewEnd");
        live.layer->PreviewEnd();
        BeginFrame(*live.layer, host);
        NoteCall("PreviewBegin inside a frame");
        live.layer->PreviewBegin(host.Context());
        TraceAll(driver, maker.Random(kFrameRays));
        NoteCall("PreviewEnd");
        live.layer->PreviewEnd();
        TraceAll(driver, maker.Random(kFrameRays));
        EndFrame(*live.layer);
        tally.Add(driver, 3 * kFrameRays);
    });
    return {Outcome::kPass, "PreviewBegin/PreviewEnd before and inside a frame; " + tally.Summary(settings)};
}

// Turns on the distance test of LayerDriver::observe without the order test, so a check of one ray
// family fails only for NaN or for a non-finite distance short of the ray's end. Event order is
// left to eventOrder, which runs over every family.
DriverOptions watchingDistances() {
    DriverOptions o;
    o.checkDistances = true;
    return o;
}

CheckResult zeroLength(const PluginUnderTest& plugin, const CheckSettings& settings) {
    return TraceBatches(plugin, settings, watchingDistances(),
                        [&](RayMaker& m, SubAtmos&, TestHost&) { return m.ZeroLength(RaysPerBatch(settings)); });
}

CheckResult toInfinity(const PluginUnderTest& plugin, const CheckSettings& settings) {
    return TraceBatches(plugin, settings, watchingDistances(),
                        [&](RayMaker& m, SubAtmos&, TestHost&) { return m.ToInfinity(RaysPerBatch(settings)); });
}

// Points just beyond the surfaces that random rays meet lie inside the layer; their distances from
// the planet's centre are the spheres that grazing rays touch.
struct FoundSurfaces {
    std::vector<Vec3d> inside;
    std::vector<double> radii;
};

// Traces random rays in a frame of its own and lets the driver collect a point and a radius at
// each surface event. The driver keeps raw pointers to the two vectors, which is sound because it
// goes out of use before they are returned. Both vectors come back empty when no ray meets a
// surface, so callers add rays that don't depend on them.
FoundSurfaces findSurfaces(RayMaker& m, SubAtmos& layer, TestHost& host, int rays) {
    FoundSurfaces found;
    // The reserved capacity is also the limit: the driver stores a point only while the size is
    // below the capacity. Without these two calls the capacity would be zero and nothing would be
    // collected.
    found.inside.reserve(kInsidePoints);
    found.radii.reserve(kInsidePoints);
    LayerDriver finder(layer, host, {});
    finder.surfacePoints = &found.inside;
    finder.surfaceRadii = &found.radii;
    BeginFrame(layer, host);
    TraceAll(finder, m.Random(rays));
    EndFrame(layer);
    return found;
}

// Joins two sets of starts: points just past the surfaces this very layer showed, and low starts
// that need no surface. The second set keeps the check at work on a layer whose random rays met
// nothing.
CheckResult fromInside(const PluginUnderTest& plugin, const CheckSettings& settings) {
    RequireFamily(settings, "random");
    return TraceBatches(plugin, settings, watchingDistances(), [&](RayMaker& m, SubAtmos& layer, TestHost& host) {
        std::vector<TestRay> rays = m.StartingAt(findSurfaces(m, layer, host, randomRays(settings)).inside);
        for (const TestRay& r : m.StartingLow(RaysPerBatch(settings))) rays.push_back(r);
        return rays;
    });
}

// The first batch is aimed at the radii where this layer's surfaces were found. The second passes
// an empty list, so it owes nothing to what the random rays happened to meet.
CheckResult grazing(const PluginUnderTest& plugin, const CheckSettings& settings) {
    RequireFamily(settings, "random");
    return TraceBatches(plugin, settings, watchingDistances(), [&](RayMaker& m, SubAtmos& layer, TestHost& host) {
        std::vector<TestRay> rays =
            m.Grazing(RaysPerBatch(settings), findSurfaces(m, layer, host, randomRays(settings)).radii);
        for (const TestRay& r : m.Grazing(RaysPerBatch(settings), {})) rays.push_back(r);
        return rays;
    });
}

// Needs both options: the order test compares distances, and comparisons with NaN are false, so a
// NaN would slip through it unless the distance test caught it first.
CheckResult eventOrder(const PluginUnderTest& plugin, const CheckSettings& settings) {
    DriverOptions o;
    o.checkOrder = true;
    o.checkDistances = true;
    return TraceEveryFamily(plugin, settings, o);
}

CheckResult surfaceFields(const PluginUnderTest& plugin, const CheckSettings& settings) {
    DriverOptions o;
    o.checkSurfaceFields = true;
    return TraceEveryFamily(plugin, settings, o);
}

// Starts extra light-visibility rays between the steps of a primary ray, then asks whether the
// next PrimaryStep and AddLight act on the primary ray again. It also checks that RayEnd stores
// null, for nested and primary rays alike.
CheckResult lightRays(const PluginUnderTest& plugin, const CheckSettings& settings) {
    DriverOptions o;
    o.nestBetweenSteps = true;
    o.checkCurrentRay = true;
    o.checkEnding = true;
    return TraceEveryFamily(plugin, settings, o);
}

// Differs from lightRays in what the layer finds in *state after a nested ray: the guard's
// reference instead of null. A layer that tests for null but otherwise trusts the reference passes
// there and is caught here. The guard is declared before the options that point to it and lives
// until every ray has been traced.
CheckResult staleReferences(const PluginUnderTest& plugin, const CheckSettings& settings) {
    StaleGuard guard(
        "read through a state reference that had gone stale: after a nested light-visibility ray, the reference "
        "the root held for the primary ray was out of date and the layer read through it; PrimaryStep and AddLight "
        "must act on the layer's own current ray and store its reference, never read through the one in *state");
    DriverOptions o;
    o.nestBetweenSteps = true;
    o.staleGuard = &guard;
    return TraceEveryFamily(plugin, settings, o);
}

CheckResult nullAddLight(const PluginUnderTest& plugin, const CheckSettings& settings) {
    DriverOptions o;
    // Must be off for nullAddLight to count: LayerDriver::lightOne nulls the reference only in the
    // branch taken when no shadows are traced.
    o.tracedShadows = false;
    o.nullAddLight = true;
    o.checkCurrentRay = true;
    return TraceEveryFamily(plugin, settings, o);
}

// Cuts rays short while the layer still has events to give, which RayEnd must cope with just as at
// a natural end. All three passes share one layer and one frame, so state left behind by a ray cut
// short can still upset the rays of the next pass.
CheckResult rayEnding(const PluginUnderTest& plugin, const CheckSettings& settings) {
    RequireFamily(settings, "random");
    Tally tally;
    const int rays = RaysPerBatch(settings) * 2;
    ForEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveLayer live = MakeLayer(plugin, set);
        RayMaker maker(settings.seed, host.PlanetRadius());
        BeginFrame(*live.layer, host);
        // Ended right after the first step, after two, and at their ends.
        for (int steps : {0, 2, -1}) {
            DriverOptions o;
            o.endAfterSteps = steps;
            o.checkEnding = true;
            LayerDriver driver(*live.layer, host, o);
            TraceAll(driver, maker.Random(rays));
            tally.Add(driver, static_cast<std::size_t>(rays));
        }
        EndFrame(*live.layer);
    });
    return {Outcome::kPass, "rays ended early and at their ends; " + tally.Summary(settings)};
}

// Gives only the first half of the message: which ray, and under what circumstances it differed.
// The caller appends the rule that was broken.
std::string differs(std::size_t i, const TestRay& ray, const char* how) {
    return "ray " + std::to_string(i) + " (" + ray.kind + ", " + DescribeRay(ray.query) + ") gave different events " +
           how;
}

CheckResult determinism(const PluginUnderTest& plugin, const CheckSettings& settings) {
    Tally tally;
    ForEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        RayMaker maker(settings.seed, host.PlanetRadius());
        // The rays are fixed before either run, because some families may depend on surfaces found
        // by tracing. The layer used for that is destroyed when the lambda returns, so neither of
        // the compared objects has seen a ray before its run.
        const std::vector<TestRay> rays = [&] {
            LiveLayer finder = MakeLayer(plugin, set);
            return RaysOfEveryFamily(maker, *finder.layer, host, RaysPerBatch(settings), settings);
        }();
        std::vector<RayDigest> first;
        for (int run = 0; run < 2; ++run) {
            LiveLayer live = MakeLayer(plugin, set);
            LayerDriver driver(*live.layer, host, {});
            BeginFrame(*live.layer, host);
            const std::vector<RayDigest> digests = TraceAll(driver, rays);
            for (std::size_t i = 0; i < rays.size(); ++i) {
                const RayDigest again = driver.Trace(rays[i]);
                Require(again == digests[i], differs(i, rays[i], "when traced again right after itself") +
                                                 ": the same ray must give the same events, whatever rays came before");
            }
            EndFrame(*live.layer);
            if (run == 0) first = digests;
            // In the first run both sides are the same digests and the loop can't fail; it is the
            // second run that compares two objects. The digests cover distances, surface flags and
            // colours bit for bit, so even a rounding difference fails.
            for (std::size_t i = 0; i < rays.size(); ++i)
                Require(first[i] == digests[i], differs(i, rays[i], "on a second object with the same parameters") +
                                                    ": the same ray must give the same events");
            tally.Add(driver, 2 * rays.size());
        }
    });
    return {Outcome::kPass, "every ray twice on one object and again on another; " + tally.Summary(settings)};
}

// Runs the same rays twice and counts the heap use of the second pass only. Scratch storage that
// grows to a steady size in the first pass is therefore allowed, while anything allocated afresh
// for each ray is not. The counts are those of this thread.
CheckResult rayAllocations(const PluginUnderTest& plugin, const CheckSettings& settings) {
    RequireFamily(settings, "random");
    Tally tally;
    ForEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveLayer live = MakeLayer(plugin, set);
        RayMaker maker(settings.seed, host.PlanetRadius());
        const std::vector<TestRay> rays = maker.Random(randomRays(settings));
        LayerDriver driver(*live.layer, host, {});
        BeginFrame(*live.layer, host);
        TraceAll(driver, rays);  // the first pass may fill what the layer keeps for its rays
        const HeapCounts before = ThreadHeapCounts();
        // Calls Trace directly, since TraceAll returns a vector of digests whose own allocation
        // would fall between the two counts.
        for (const TestRay& ray : rays) driver.Trace(ray);
        const HeapCounts used = ThreadHeapCounts() - before;
        EndFrame(*live.layer);
        const std::string n = std::to_string(rays.size());
        // Replaces the notes left by the last ray, so that a failure below is reported against the
        // whole pass and not against that ray's RayEnd.
        NoteCall("the rays, counted from their RayBegin to their RayEnd");
        NoteRay("random", "");
        // Tested before the allocation count, because a leak shows up there too and this message
        // says more. A negative number passes: the second pass may free blocks that the first one
        // had left.
        Require(used.LiveBlocks() <= 0,
                n + " rays left " + std::to_string(used.LiveBlocks()) + " blocks (" + std::to_string(used.liveBytes) +
                    " bytes) allocated after they had all ended: a ray leaks what it allocates; release it at RayEnd, "
                    "or better keep per-ray storage in the object so that a ray allocates nothing");
        Require(used.allocations == 0,
                n + " rays allocated " + std::to_string(used.allocations) +
                    " heap blocks in steady state (the same rays had run once before): a ray must allocate nothing; "
                    "keep per-ray storage in the object and reuse it");
        tally.Add(driver, 2 * rays.size());
    });
    return {Outcome::kPass, "no heap allocation in steady state; " + tally.Summary(settings)};
}
}  // namespace

// Appends to the list and leaves earlier entries alone. Each entry holds a name, the filter on the
// plug-in kind, the function to run and a one-line summary.
void AddLayerChecks(std::vector<Check>* checks) {
    // The checks of single ray families come first: a family a plug-in crashes or hangs on is left
    // out of its later checks, so that the fault is reported once, where it shows.
    checks->push_back({"zero-length-rays", isLayer, zeroLength, "rays of zero length: no crash or hang, distances"});
    checks->push_back({"rays-to-infinity", isLayer, toInfinity, "rays to infinity (end 5e49): distances"});
    checks->push_back({"rays-from-inside", isLayer, fromInside, "rays starting beyond a surface or low: distances"});
    checks->push_back({"grazing-rays", isLayer, grazing, "rays tangent to the surfaces met, from on them or before"});
    checks->push_back({"frames", isLayer, frames, "FrameBegin more than once per frame, two frames"});
    checks->push_back({"preview", isLayer, preview, "PreviewBegin/PreviewEnd before and inside a frame"});
    checks->push_back({"event-order", isLayer, eventOrder, "events in non-decreasing distance, every ray family"});
    checks->push_back({"surface-fields", isLayer, surfaceFields, "surface fields and colour finite, every ray family"});
    checks->push_back({"light-rays", isLayer, lightRays, "nested light-visibility rays; each call on the right ray"});
    checks->push_back({"stale-references", isLayer, staleReferences, "no read through a reference gone stale"});
    checks->push_back({"addlight-null-state", isLayer, nullAddLight, "AddLight with a null reference"});
    checks->push_back({"ray-ending", isLayer, rayEnding, "rays ended early and at their ends; RayEnd stores null"});
    checks->push_back({"determinism", isLayer, determinism, "the same ray twice, and on a second object"});
    checks->push_back({"ray-allocations", isLayer, rayAllocations, "no heap allocation per ray, nothing leaked"});
}
