// What a layer may touch of what the root hands it: the RayQuery only during RayBegin, the light
// list's cursor never, and nothing that a nested light-visibility ray changes may change what
// AddLight gives; and what a single call may cost as the segment grows.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/Core.h"
#include "validate/Checks.h"
#include "validate/Isolation.h"
#include "validate/LayerHarness.h"
#include "validate/PoisonedPage.h"

namespace {
bool isLayer(PlugKind kind) { return kind == PlugKind::kSubAtmosphere; }

// The cost bound of a single call: on a segment of kLongSegment, or to infinity, of the line of a
// segment of kShortSegment, a call may make at most kCostGrowth times the parameter reads and heap
// bytes of the short segment's costliest call of its kind, plus kReadSlack reads and kByteSlack bytes.
constexpr double kShortSegment = 1000;
constexpr double kLongSegment = 100000;
constexpr std::int64_t kCostGrowth = 4;
constexpr std::int64_t kReadSlack = 64;
constexpr std::int64_t kByteSlack = 4096;
constexpr std::size_t kLightsPerSurface = 16;

CheckResult rayQuery(const PluginUnderTest& plugin, const CheckSettings& settings) {
    PoisonedPage page(
        "read the RayQuery after RayBegin had returned: the root owns one query and rewrites it for every ray, nested "
        "light-visibility rays included, so a later call reads another ray's values; copy in RayBegin what later "
        "calls need (into the ray's state) and keep no pointer to the query");
    DriverOptions o;
    o.queryPage = &page;
    CheckResult result = TraceEveryFamily(plugin, settings, o);
    result.message = "the query closed to reads after every RayBegin; " + result.message;
    return result;
}

std::string text(const Color& c) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "(%.17g, %.17g, %.17g)", c.red, c.green, c.blue);
    return buffer;
}

// Two objects with the same parameters trace the same rays in the same order, so that whatever a
// layer carries from one ray to the next (a cache between neighbouring rays) is alike on both; only
// the first has light-visibility rays nested before its AddLight calls, the second gets the same
// light colours without them.
CheckResult addLightNesting(const PluginUnderTest& plugin, const CheckSettings& settings) {
    Tally tally;
    std::int64_t compared = 0;
    ForEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveLayer nestedLayer = MakeLayer(plugin, set);
        LiveLayer plainLayer = MakeLayer(plugin, set);
        RayMaker maker(settings.seed, host.PlanetRadius());
        const auto started = std::chrono::steady_clock::now();
        std::vector<Color> lights;
        lights.reserve(kLightsPerSurface);
        for (int batch = 0; MoreBatches(settings, batch, started); ++batch) {
            std::vector<TestRay> rays;
            {
                // The rays are found on an object of their own, so that both traced ones start alike.
                LiveLayer finder = MakeLayer(plugin, set);
                rays = RaysOfEveryFamily(maker, *finder.layer, host, RaysPerBatch(settings), settings);
            }
            BeginFrame(*nestedLayer.layer, host);
            BeginFrame(*plainLayer.layer, host);
            for (const TestRay& ray : rays) {
                lights.clear();
                DriverOptions nested;
                nested.lightLog = &lights;
                LayerDriver withRays(*nestedLayer.layer, host, nested);
                const RayDigest a = withRays.Trace(ray);
                DriverOptions plain;
                plain.tracedShadows = false;
                plain.nullAddLight = true;
                plain.lightLog = &lights;
                plain.replayLights = true;
                LayerDriver without(*plainLayer.layer, host, plain);
                const RayDigest b = without.Trace(ray);
                if (a != b) NoteCall("AddLight, with light-visibility rays nested before it and without them");
                Require(a == b,
                        "AddLight gave the surface colour " + text(a.surfaceColour) +
                            " with light-visibility rays nested before it, and " + text(b.surfaceColour) +
                            " on a second object without them, for the same light colours, on " + ray.kind +
                            (a.events == b.events ? std::string() : " (the primary rays' events differed as well)") +
                            ": what AddLight gives must not depend on the nested rays; keep no pointer to "
                            "the RayQuery (the root rewrites it for every light-visibility ray) and nothing "
                            "that another ray on the layer overwrites");
                compared += withRays.surfaceEvents;
                tally.Add(withRays, 1);
            }
            EndFrame(*nestedLayer.layer);
            EndFrame(*plainLayer.layer);
        }
    });
    return {Outcome::kPass,
            Count(compared, "surface events") + " lit alike with and without nested rays; " + tally.Summary(settings)};
}

CheckResult lightCursor(const PluginUnderTest& plugin, const CheckSettings& settings) {
    DriverOptions o;
    o.checkLightCursor = true;
    CheckResult result = TraceEveryFamily(plugin, settings, o);
    result.message = "the light list's cursor where the root left it after every AddLight; " + result.message;
    return result;
}

// The costliest call of each kind on one segment of a line.
CallMeter meterSegment(SubAtmos& layer, TestHost& host, const TestRay& ray, double end) {
    CallMeter meter;
    DriverOptions o;
    o.meter = &meter;
    TestRay segment = ray;
    segment.query.end = end;
    LayerDriver driver(layer, host, o);
    driver.Trace(segment);
    return meter;
}

bool withinBound(const CallCost& longer, const CallCost& shorter) {
    return longer.reads <= kCostGrowth * shorter.reads + kReadSlack &&
           longer.bytes <= kCostGrowth * shorter.bytes + kByteSlack;
}

void requireBounded(const CallMeter& shorter, const CallMeter& longer, const char* segment, const TestRay& ray) {
    for (int k = 0; k < kCallKinds; ++k) {
        const CallCost& s = shorter.most[k];
        const CallCost& l = longer.most[k];
        if (withinBound(l, s)) continue;
        NoteCall(CallKindName(static_cast<CallKind>(k)));
        NoteRay(ray.family, DescribeRay(ray.query).c_str());
        throw CheckFailure(
            std::string("a single ") + CallKindName(static_cast<CallKind>(k)) + " call on " + segment +
            " of the line of " + ray.kind + " made " + std::to_string(l.reads) + " parameter reads and allocated " +
            std::to_string(l.bytes) + " bytes, against " + std::to_string(s.reads) + " reads and " +
            std::to_string(s.bytes) +
            " bytes on its 1 km segment: a call's work must not grow with the segment's length (the bound: " +
            std::to_string(kCostGrowth) + " times the 1 km segment's, plus " + std::to_string(kReadSlack) +
            " reads and " + std::to_string(kByteSlack) +
            " bytes); read parameters where the ray is, step by step, and keep no per-segment buffers");
    }
}

CheckResult callCost(const PluginUnderTest& plugin, const CheckSettings& settings) {
    std::int64_t lines = 0;
    CallCost most;
    ForEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        LiveLayer live = MakeLayer(plugin, set);
        CountParameterReads(*live.layer);
        NoteCall("Update(-1) after every parameter was given a function that counts its reads");
        live.layer->Update(-1, globalCore->editContext);
        RayMaker maker(settings.seed, host.PlanetRadius());
        const auto started = std::chrono::steady_clock::now();
        for (int batch = 0; MoreBatches(settings, batch, started); ++batch) {
            const std::vector<TestRay> rays =
                RaysOfEveryFamily(maker, *live.layer, host, RaysPerBatch(settings), settings);
            BeginFrame(*live.layer, host);
            for (const TestRay& ray : rays) {
                // Once unmetered: what a layer fills the first time it meets a ray is no per-call cost.
                for (double end : {kShortSegment, kLongSegment, kRayToInfinity})
                    meterSegment(*live.layer, host, ray, end);
                const CallMeter shorter = meterSegment(*live.layer, host, ray, kShortSegment);
                const CallMeter longer = meterSegment(*live.layer, host, ray, kLongSegment);
                const CallMeter endless = meterSegment(*live.layer, host, ray, kRayToInfinity);
                requireBounded(shorter, longer, "the 100 km segment", ray);
                requireBounded(shorter, endless, "the ray to infinity", ray);
                for (const CallCost& c : endless.most) {
                    most.reads = std::max(most.reads, c.reads);
                    most.bytes = std::max(most.bytes, c.bytes);
                }
                ++lines;
            }
            EndFrame(*live.layer);
        }
    });
    return {Outcome::kPass, Count(lines, "lines") +
                                " traced over 1 km, 100 km and to infinity: no call's cost grows with the length "
                                "beyond the bound; the costliest call to infinity " +
                                Count(most.reads, "parameter reads") + ", " + Count(most.bytes, "bytes")};
}
}  // namespace

void AddRootUseChecks(std::vector<Check>* checks) {
    checks->push_back({"ray-query", isLayer, rayQuery, "no read of the RayQuery after RayBegin returns"});
    checks->push_back({"addlight-nesting", isLayer, addLightNesting,
                       "AddLight gives the same colour with and without nested light-visibility rays"});
    checks->push_back({"light-cursor", isLayer, lightCursor, "AddLight leaves the light list's cursor in place"});
    checks->push_back({"call-cost", isLayer, callCost,
                       "a call's parameter reads and heap bytes do not grow with the segment's length"});
}
