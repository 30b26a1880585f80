// The sub-atmosphere protocol, driven as the volumetrics root drives it, with every parameter set.
#include <memory>
#include <string>
#include <thread>

#include "host/Core.h"
#include "validate/AllocationCounter.h"
#include "validate/Checks.h"
#include "validate/Isolation.h"
#include "validate/LayerDriver.h"
#include "validate/ParameterSets.h"

namespace {
// Puts a sub-atmosphere plug-in through its protocol and reports the first breach as a
// CheckFailure. A typical body goes through the standard parameter sets, makes a new layer for
// each with makeLayer, makes rays with a RayMaker, and sends them through a LayerDriver between
// beginFrame and endFrame. The driver does the checking while it traces, steered by DriverOptions;
// several checks differ only in those options and in their rays and share traceInFrames. Others
// compare digests, heap counts or threads themselves. AddLayerChecks at the end enters the bodies
// in the registry.
bool isLayer(PlugKind kind) { return kind == PlugKind::kSubAtmosphere; }

// Rays per parameter set for the checks of degenerate rays.
constexpr int kDegenerateRays = 16;
// Small on purpose of the frame and preview checks, which trace several batches per parameter set:
// frames sends 2 frames of 2 batches, 32 rays.
constexpr int kFrameRays = 8;
// The capacity fromInside reserves, at which the driver stops collecting surface points.
constexpr std::size_t kInsidePoints = 48;

// object owns the plug-in's object; layer is the same object seen as a SubAtmos and is valid only
// as long as object lives.
struct LiveLayer {
    std::unique_ptr<Plugged> object;
    SubAtmos* layer = nullptr;
};

// A new object of the plug-in with the set's parameters; its identity says it is a sub-atmosphere,
// so it is one to the root.
LiveLayer makeLayer(const PluginUnderTest& plugin, const ParameterSet& set) {
    // Noted before the first call into the plug-in, so that a crash in Create is already reported
    // with its parameter set.
    NoteSetting(set.Describe());
    NoteCall("Create");
    LiveLayer live;
    live.object.reset(plugin.factory->Create());
    Require(live.object != nullptr, "the factory's Create returned null");
    live.layer = static_cast<SubAtmos*>(live.object.get());
    NoteCall("Update while parameters were set");
    ApplyParameterSet(*live.layer, set);
    NoteCall("IsRayTraced");
    // This ends the whole check as skipped, not just this set, because forEachSet catches only
    // CheckFailure.
    if (!live.layer->IsRayTraced()) throw CheckSkipped("IsRayTraced answers false: the root sends the layer no rays");
    return live;
}

// Rendering is switched on before FrameBegin and, in endFrame, off only after FrameEnd, so both
// calls run with it on. value is a place for FrameBegin to write to; nothing here reads it.
void beginFrame(SubAtmos& layer, TestHost& host) {
    TestHost::SetRendering(true);
    double value = 0;
    NoteCall("FrameBegin");
    layer.FrameBegin(host.Context(), &value);
}

void endFrame(SubAtmos& layer) {
    NoteCall("FrameEnd");
    layer.FrameEnd();
    TestHost::SetRendering(false);
}

// Runs body once per parameter set; a failure names the set it happened with.
template <class Body>
void forEachSet(const CheckSettings& settings, Body body) {
    // Stops at the first set that fails. Crashes and hangs do not come through here as exceptions;
    // they get their set from the NoteSetting in makeLayer.
    for (const ParameterSet& set : StandardParameterSets(settings.seed)) {
        try {
            body(set);
        } catch (const CheckFailure& failure) {
            throw CheckFailure(std::string(failure.what()) + " (with " + set.Describe() + ")");
        }
    }
}

std::string count(std::int64_t n, const char* what) { return std::to_string(n) + " " + what; }

// Digest i belongs to ray i, which determinism and threads rely on when they compare by index. A
// breach leaves as an exception from Trace, so callers that need only the driver's checks ignore
// the digests.
std::vector<RayDigest> traceAll(LayerDriver& driver, const std::vector<TestRay>& rays) {
    std::vector<RayDigest> digests;
    digests.reserve(rays.size());
    for (const TestRay& ray : rays) digests.push_back(driver.Trace(ray));
    return digests;
}

// Traces rays on a fresh layer in a frame of its own and sums up what the driver saw.
struct Tally {
    std::int64_t rays = 0, events = 0, surfaces = 0, refusals = 0, lightRays = 0;
    // Adds the driver's running totals, so call it once per driver, after its last ray; a second
    // call would count the earlier rays' events again. The driver does not count primary rays, so
    // the caller passes their number as n.
    void Add(const LayerDriver& d, std::size_t n) {
        rays += static_cast<std::int64_t>(n);
        events += d.events;
        surfaces += d.surfaceEvents;
        refusals += d.refusals;
        lightRays += d.lightRays;
    }
    std::string Summary() const {
        return count(rays, "rays") + " over " + ParameterSetCount() + " parameter sets: " + count(events, "events") +
               ", " + count(surfaces, "surface events") + ", " + count(lightRays, "light-visibility rays") + ", " +
               count(refusals, "refused");
    }
};

// The common body of the checks that need one frame per parameter set. makeRays gets the maker,
// the layer and the host, and runs before the frame begins, so it may run a frame of its own, as
// fromInside does. The digests are dropped: a set passes when no call of the driver throws.
template <class MakeRays>
CheckResult traceInFrames(const PluginUnderTest& plugin, const CheckSettings& settings, const DriverOptions& options,
                          MakeRays makeRays) {
    Tally tally;
    forEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveLayer live = makeLayer(plugin, set);
        // The same seed for each set, so that a failure can be repeated and the sets meet the same
        // sequence of random numbers.
        RayMaker maker(settings.seed, host.PlanetRadius());
        const std::vector<TestRay> rays = makeRays(maker, *live.layer, host);
        LayerDriver driver(*live.layer, host, options);
        beginFrame(*live.layer, host);
        traceAll(driver, rays);
        endFrame(*live.layer);
        tally.Add(driver, rays.size());
    });
    return {Outcome::kPass, tally.Summary()};
}

CheckResult frames(const PluginUnderTest& plugin, const CheckSettings& settings) {
    Tally tally;
    forEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveLayer live = makeLayer(plugin, set);
        RayMaker maker(settings.seed, host.PlanetRadius());
        LayerDriver driver(*live.layer, host, {});
        for (int frame = 0; frame < 2; ++frame) {
            // Each preparation of the root begins the frame again, so FrameBegin comes more than once.
            beginFrame(*live.layer, host);
            // No FrameEnd comes in between, so a layer must be able to start over from FrameBegin,
            // and must not count on one FrameEnd for each FrameBegin. The third call comes after
            // rays have been traced, when the layer holds state from them.
            beginFrame(*live.layer, host);
            traceAll(driver, maker.Random(kFrameRays));
            beginFrame(*live.layer, host);
            traceAll(driver, maker.Random(kFrameRays));
            endFrame(*live.layer);
        }
        // Two batches in each of two frames: 4 * 8 = 32 rays, all through the one driver.
        tally.Add(driver, 4 * kFrameRays);
    });
    return {Outcome::kPass, "two frames, each with FrameBegin three times; " + tally.Summary()};
}

CheckResult preview(const PluginUnderTest& plugin, const CheckSettings& settings) {
    Tally tally;
    forEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveLayer live = makeLayer(plugin, set);
        RayMaker maker(settings.seed, host.PlanetRadius());
        LayerDriver driver(*live.layer, host, {});
        // A preview batch may come before any frame, and inside one.
        NoteCall("PreviewBegin before any frame");
        // Rays are traced here with no FrameBegin having been called, so whatever the layer needs
        // for its rays must also be set up by PreviewBegin.
        live.layer->PreviewBegin(host.Context());
        traceAll(driver, maker.Random(kFrameRays));
        NoteCall("PreviewEnd");
        live.layer->PreviewEnd();
        beginFrame(*live.layer, host);
        NoteCall("PreviewBegin inside a frame");
        live.layer->PreviewBegin(host.Context());
        traceAll(driver, maker.Random(kFrameRays));
        NoteCall("PreviewEnd");
        live.layer->PreviewEnd();
        // The frame goes on after the preview, so PreviewEnd must not release what FrameBegin has
        // set up.
        traceAll(driver, maker.Random(kFrameRays));
        endFrame(*live.layer);
        tally.Add(driver, 3 * kFrameRays);
    });
    return {Outcome::kPass, "PreviewBegin/PreviewEnd before and inside a frame; " + tally.Summary()};
}

// Both options are needed: the order tests in the driver use < and so let a NaN through, which the
// distance test catches.
CheckResult eventOrder(const PluginUnderTest& plugin, const CheckSettings& settings) {
    DriverOptions o;
    o.checkOrder = true;
    o.checkDistances = true;
    return traceInFrames(plugin, settings, o,
                         [&](RayMaker& m, SubAtmos&, TestHost&) { return m.Random(settings.rays); });
}

CheckResult surfaceFields(const PluginUnderTest& plugin, const CheckSettings& settings) {
    DriverOptions o;
    o.checkSurfaceFields = true;
    return traceInFrames(plugin, settings, o,
                         [&](RayMaker& m, SubAtmos&, TestHost&) { return m.Random(settings.rays); });
}

// Refusing such a ray is fine. If the layer answers, the distance must be finite or at or beyond
// the end, and no step is asked for when the first event already lies at the end.
CheckResult zeroLength(const PluginUnderTest& plugin, const CheckSettings& settings) {
    DriverOptions o;
    o.checkDistances = true;
    return traceInFrames(plugin, settings, o,
                         [](RayMaker& m, SubAtmos&, TestHost&) { return m.ZeroLength(kDegenerateRays); });
}

CheckResult toInfinity(const PluginUnderTest& plugin, const CheckSettings& settings) {
    DriverOptions o;
    o.checkDistances = true;
    return traceInFrames(plugin, settings, o,
                         [](RayMaker& m, SubAtmos&, TestHost&) { return m.ToInfinity(kDegenerateRays); });
}

// Takes two passes per parameter set. A first driver finds surfaces with random rays in a frame of
// its own, and the rays that start at the points found are then traced in the frame of
// traceInFrames. The finder's events are not in the tally, which sees only the second driver.
CheckResult fromInside(const PluginUnderTest& plugin, const CheckSettings& settings) {
    DriverOptions o;
    o.checkDistances = true;
    return traceInFrames(plugin, settings, o, [&](RayMaker& m, SubAtmos& layer, TestHost& host) {
        // Points just beyond the surfaces that random rays meet lie inside the layer.
        std::vector<Vec3d> points;
        // The reserve is also the limit: the driver adds points only while size is below capacity,
        // so without it none would be collected.
        points.reserve(kInsidePoints);
        LayerDriver finder(layer, host, {});
        finder.surfacePoints = &points;
        beginFrame(layer, host);
        traceAll(finder, m.Random(settings.rays));
        endFrame(layer);
        std::vector<TestRay> rays = m.StartingAt(points);
        // Added whether or not surfaces were found, so a layer in which the random rays meet none
        // still gets rays to answer.
        for (const TestRay& r : m.StartingLow(kDegenerateRays)) rays.push_back(r);
        return rays;
    });
}

// Nests light-visibility rays between primary steps as well as at surfaces, and after each one
// requires the layer to be back on the primary ray. checkEnding adds that RayEnd stores null for
// both kinds of ray.
CheckResult lightRays(const PluginUnderTest& plugin, const CheckSettings& settings) {
    DriverOptions o;
    o.nestBetweenSteps = true;
    o.checkCurrentRay = true;
    o.checkEnding = true;
    return traceInFrames(plugin, settings, o,
                         [&](RayMaker& m, SubAtmos&, TestHost&) { return m.Random(settings.rays); });
}

CheckResult staleReferences(const PluginUnderTest& plugin, const CheckSettings& settings) {
    // Lives outside traceInFrames because the drivers of all sets keep a pointer to it through the
    // options. The text is what the check reports when a layer reads through the guard's
    // reference.
    StaleGuard guard(
        "read through a state reference that had gone stale: after a nested light-visibility ray, the reference "
        "the root held for the primary ray was out of date and the layer read through it; PrimaryStep and AddLight "
        "must act on the layer's own current ray and store its reference, never read through the one in *state");
    DriverOptions o;
    o.nestBetweenSteps = true;
    o.staleGuard = &guard;
    return traceInFrames(plugin, settings, o,
                         [&](RayMaker& m, SubAtmos&, TestHost&) { return m.Random(settings.rays); });
}

CheckResult nullAddLight(const PluginUnderTest& plugin, const CheckSettings& settings) {
    DriverOptions o;
    // Must be off for nullAddLight to count: lightSurface looks at it only when it traces no
    // shadows. AddLight then gets a null reference with no other ray having been on the layer in
    // between.
    o.tracedShadows = false;
    o.nullAddLight = true;
    o.checkCurrentRay = true;
    return traceInFrames(plugin, settings, o,
                         [&](RayMaker& m, SubAtmos&, TestHost&) { return m.Random(settings.rays); });
}

CheckResult rayEnding(const PluginUnderTest& plugin, const CheckSettings& settings) {
    Tally tally;
    forEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveLayer live = makeLayer(plugin, set);
        RayMaker maker(settings.seed, host.PlanetRadius());
        beginFrame(*live.layer, host);
        // Ended right after the first step, after two, and at their ends.
        for (int steps : {0, 2, -1}) {
            DriverOptions o;
            o.endAfterSteps = steps;
            o.checkEnding = true;
            // A driver for each limit, since the options are fixed when it is made; its totals
            // therefore go into the tally once.
            LayerDriver driver(*live.layer, host, o);
            traceAll(driver, maker.Random(kDegenerateRays));
            tally.Add(driver, kDegenerateRays);
        }
        endFrame(*live.layer);
    });
    return {Outcome::kPass, "rays ended early and at their ends; " + tally.Summary()};
}

std::string differs(std::size_t i, const TestRay& ray, const char* how) {
    return "ray " + std::to_string(i) + " (" + ray.kind + ") gave different events " + how;
}

CheckResult determinism(const PluginUnderTest& plugin, const CheckSettings& settings) {
    Tally tally;
    forEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        RayMaker maker(settings.seed, host.PlanetRadius());
        // Made once, outside the loop over runs, so that both objects get exactly the same rays.
        const std::vector<TestRay> rays = maker.Random(settings.rays);
        std::vector<RayDigest> first;
        for (int run = 0; run < 2; ++run) {
            LiveLayer live = makeLayer(plugin, set);
            LayerDriver driver(*live.layer, host, {});
            beginFrame(*live.layer, host);
            const std::vector<RayDigest> digests = traceAll(driver, rays);
            for (std::size_t i = 0; i < rays.size(); ++i) {
                // The repeat starts after the whole batch: with three rays the order is 0 1 2 0 1
                // 2, so ray 0 now follows ray 2. A layer that carries something over from one ray
                // to the next gives a different digest here.
                const RayDigest again = driver.Trace(rays[i]);
                Require(again == digests[i], differs(i, rays[i], "when traced again right after itself") +
                                                 ": the same ray must give the same events, whatever rays came before");
            }
            endFrame(*live.layer);
            // In the first run this makes the comparison below one of equal values; it tells
            // something only in the second run, on the second object.
            if (run == 0) first = digests;
            for (std::size_t i = 0; i < rays.size(); ++i)
                Require(first[i] == digests[i], differs(i, rays[i], "on a second object with the same parameters") +
                                                    ": the same ray must give the same events");
            tally.Add(driver, 2 * rays.size());
        }
    });
    return {Outcome::kPass, "every ray twice on one object and again on another; " + tally.Summary()};
}

// Traces the same rays on three clones, one alone and then two at once, and compares digests ray
// by ray. The original is only cloned and gets no frame and no rays.
CheckResult threads(const PluginUnderTest& plugin, const CheckSettings& settings) {
    Tally tally;
    forEachSet(settings, [&](const ParameterSet& set) {
        LiveLayer live = makeLayer(plugin, set);
        std::vector<TestRay> rays;
        {
            TestHost host;
            RayMaker maker(settings.seed, host.PlanetRadius());
            rays = maker.Random(settings.rays);
        }
        // The clones are made first: Clone reads the original, which nothing else may call meanwhile.
        std::unique_ptr<Plugged> clones[3];
        for (auto& clone : clones) {
            NoteCall("Clone");
            clone.reset(live.layer->Clone(0, 0));
            Require(clone != nullptr, "Clone returned null: it must make a new object with the same values");
        }
        // Each call has a host and driver of its own, so the threads share only the rays, which
        // they read. Exceptions become text because one that left a thread's function would end
        // the process through std::terminate.
        auto traceOnClone = [&](Plugged* clone, std::vector<RayDigest>* out, std::string* failure) {
            try {
                TestHost host;
                auto* layer = static_cast<SubAtmos*>(clone);
                LayerDriver driver(*layer, host, {});
                double value = 0;
                layer->FrameBegin(host.Context(), &value);
                *out = traceAll(driver, rays);
                layer->FrameEnd();
            } catch (const std::exception& e) {
                *failure = e.what();
            }
        };
        // Switched once around all three traces, not by beginFrame and endFrame in each, where the
        // thread that finished first would switch rendering off under the other.
        TestHost::SetRendering(true);
        std::vector<RayDigest> alone, a, b;
        std::string failures[3];
        // The reference run ends before the threads start, so its digests cannot be disturbed by
        // them.
        traceOnClone(clones[0].get(), &alone, &failures[0]);
        std::thread one(traceOnClone, clones[1].get(), &a, &failures[1]);
        std::thread two(traceOnClone, clones[2].get(), &b, &failures[2]);
        one.join();
        two.join();
        TestHost::SetRendering(false);
        // Has to come before the comparison: a trace that failed leaves its digest vector empty,
        // and indexing it would read out of bounds.
        for (const std::string& failure : failures) Require(failure.empty(), failure);
        for (std::size_t i = 0; i < rays.size(); ++i)
            Require(a[i] == alone[i] && b[i] == alone[i],
                    differs(i, rays[i], "on two clones traced on two threads at once than on one clone alone") +
                        ": clones must share nothing that their rays write");
        tally.rays += static_cast<std::int64_t>(3 * rays.size());
    });
    return {Outcome::kPass, "two clones on two threads gave the one-thread events for " + std::to_string(tally.rays) +
                                " rays over " + ParameterSetCount() + " parameter sets"};
}

CheckResult rayAllocations(const PluginUnderTest& plugin, const CheckSettings& settings) {
    Tally tally;
    forEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveLayer live = makeLayer(plugin, set);
        RayMaker maker(settings.seed, host.PlanetRadius());
        const std::vector<TestRay> rays = maker.Random(settings.rays);
        LayerDriver driver(*live.layer, host, {});
        beginFrame(*live.layer, host);
        traceAll(driver, rays);  // the first pass may fill what the layer keeps for its rays
        const HeapCounts before = ThreadHeapCounts();
        // Not traceAll, whose vector of digests would itself be counted as an allocation. The
        // driver builds its own strings only when it fails.
        for (const TestRay& ray : rays) driver.Trace(ray);
        // Taken before endFrame, so that what FrameEnd allocates or frees is not put down to the
        // rays.
        const HeapCounts used = ThreadHeapCounts() - before;
        endFrame(*live.layer);
        const std::string n = std::to_string(rays.size());
        // Leaks are tested first because a leaked block is also an allocation, and the message
        // about the leak says more. Below zero is allowed: rays may free blocks from before the
        // count began.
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
    return {Outcome::kPass, "no heap allocation in steady state; " + tally.Summary()};
}
}  // namespace

// The name is what a check is known by and need not match its function. The bodies are plain
// function pointers and cannot capture anything, so a variant of a check needs a small function of
// its own that sets the options.
void AddLayerChecks(std::vector<Check>* checks) {
    checks->push_back({"frames", isLayer, frames});
    checks->push_back({"preview", isLayer, preview});
    checks->push_back({"event-order", isLayer, eventOrder});
    checks->push_back({"surface-fields", isLayer, surfaceFields});
    checks->push_back({"zero-length-rays", isLayer, zeroLength});
    checks->push_back({"rays-to-infinity", isLayer, toInfinity});
    checks->push_back({"rays-from-inside", isLayer, fromInside});
    checks->push_back({"light-rays", isLayer, lightRays});
    checks->push_back({"stale-references", isLayer, staleReferences});
    checks->push_back({"addlight-null-state", isLayer, nullAddLight});
    checks->push_back({"ray-ending", isLayer, rayEnding});
    checks->push_back({"determinism", isLayer, determinism});
    checks->push_back({"threads", isLayer, threads});
    checks->push_back({"ray-allocations", isLayer, rayAllocations});
}
