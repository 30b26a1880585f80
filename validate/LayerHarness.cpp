/*
 * Sends batches of test rays through a new layer for each parameter set and adds up what they met.
 * TraceBatches runs the loop: MakeLayer builds the layer, a callback makes the rays, a LayerDriver
 * traces them between BeginFrame and EndFrame, and a Tally takes over the driver's counts. The
 * callback runs before the batch's frame opens, because RaysOfEveryFamily traces rays in a frame
 * of its own and the two must not nest. Notes of the current call and ray are set ahead of the
 * plug-in calls, so that a crash or hang can be placed.
 */
#include "validate/LayerHarness.h"

#include <algorithm>

#include "host/Core.h"
#include "validate/Isolation.h"

namespace {
// Rays per family in a batch when the check's time decides how many batches run, and the most
// batches per parameter set.
constexpr int kAutoBatch = 8;
// Bounds a set whose rays trace quickly: at 8 rays per batch, a full-size family gets at most 8 *
// 256 = 2048 rays.
constexpr int kMostBatches = 256;

bool leftOut(const CheckSettings& settings, const char* family) {
    return std::find(settings.leftOutFamilies.begin(), settings.leftOutFamilies.end(), family) !=
           settings.leftOutFamilies.end();
}

// Filters by each ray's own family label, so the caller can make a family first and have it
// dropped here when it is left out.
void append(std::vector<TestRay>* to, const CheckSettings& settings, const std::vector<TestRay>& rays) {
    for (const TestRay& r : rays)
        if (!leftOut(settings, r.family)) to->push_back(r);
}
}  // namespace

LiveLayer MakeLayer(const PluginUnderTest& plugin, const ParameterSet& set) {
    NoteSetting(set.Describe());
    NoteRay("", "");
    NoteCall("Create");
    LiveLayer live;
    // The smart pointer takes the object before anything can throw, so a skipped or failed check
    // still destroys it. The layer pointer set below only borrows it.
    live.object.reset(plugin.factory->Create());
    Require(live.object != nullptr, "the factory's Create returned null");
    live.layer = static_cast<SubAtmos*>(live.object.get());
    NoteCall("Update while parameters were set");
    ApplyParameterSet(*live.layer, set);
    NoteCall("IsRayTraced");
    if (!live.layer->IsRayTraced()) throw CheckSkipped("IsRayTraced answers false: the root sends the layer no rays");
    return live;
}

void BeginFrame(SubAtmos& layer, TestHost& host) {
    NoteRay("", "");  // a hang or crash here belongs to no ray
    TestHost::SetRendering(true);
    double value = 0;
    NoteCall("FrameBegin");
    layer.FrameBegin(host.Context(), &value);
}

void EndFrame(SubAtmos& layer) {
    NoteRay("", "");
    NoteCall("FrameEnd");
    layer.FrameEnd();
    // The rendering flag covers both frame calls: it is set before FrameBegin and cleared only
    // after FrameEnd has returned.
    TestHost::SetRendering(false);
}

std::vector<TestRay> RaysOfEveryFamily(RayMaker& maker, SubAtmos& layer, TestHost& host, int perFamily,
                                       const CheckSettings& settings) {
    const std::vector<TestRay> random = maker.Random(perFamily);
    std::vector<Vec3d> inside;
    std::vector<double> radii;
    inside.reserve(static_cast<std::size_t>(perFamily));
    radii.reserve(static_cast<std::size_t>(perFamily));
    // When random rays are left out, this search must not trace them either. Both lists then stay
    // empty for the calls below that take them.
    if (!leftOut(settings, "random")) {
        LayerDriver finder(layer, host, {});
        finder.surfacePoints = &inside;
        finder.surfaceRadii = &radii;
        BeginFrame(layer, host);
        TraceAll(finder, random);
        EndFrame(layer);
    }
    std::vector<TestRay> rays;
    append(&rays, settings, random);
    append(&rays, settings, maker.ToInfinity(perFamily));
    append(&rays, settings, maker.ZeroLength(perFamily));
    append(&rays, settings, maker.Grazing(perFamily, radii));
    // The division rounds down, so the floor of 1 keeps small batches covered: 8 per family gives
    // 2 rays here, and 3 gives 1 instead of 0.
    append(&rays, settings, maker.Grazing(std::max(1, perFamily / 4), {}));
    append(&rays, settings, maker.StartingAt(inside));
    append(&rays, settings, maker.StartingLow(std::max(1, perFamily / 2)));
    return rays;
}

void RequireFamily(const CheckSettings& settings, const char* family) {
    if (leftOut(settings, family))
        throw CheckSkipped(std::string("not run: it needs rays of the family ") + family +
                           ", which the plug-in crashed or hung on in an earlier check (reported there)");
}

int RaysPerBatch(const CheckSettings& settings) { return settings.rays > 0 ? settings.rays : kAutoBatch; }

bool MoreBatches(const CheckSettings& settings, int batches, std::chrono::steady_clock::time_point started) {
    if (batches == 0) return true;
    if (settings.rays > 0 || batches >= kMostBatches) return false;
    // The time is split evenly over the standard sets: 60 seconds over 6 sets would give each 10.
    // It is looked at only between batches, so the last batch may run past the share.
    const double share = settings.raySeconds / static_cast<double>(StandardParameterSets(0).size());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() < share;
}

std::vector<RayDigest> TraceAll(LayerDriver& driver, const std::vector<TestRay>& rays) {
    std::vector<RayDigest> digests;
    digests.reserve(rays.size());
    for (const TestRay& ray : rays) digests.push_back(driver.Trace(ray));
    return digests;
}

std::string Count(std::int64_t n, const char* what) { return std::to_string(n) + " " + what; }

void Tally::Add(const LayerDriver& d, std::size_t n) {
    // The driver does not count its rays, so the caller passes their number.
    rays += static_cast<std::int64_t>(n);
    events += d.events;
    surfaces += d.surfaceEvents;
    refusals += d.refusals;
    lightRays += d.lightRays;
}

std::string Tally::Summary(const CheckSettings& settings) const {
    std::string text = Count(rays, "rays") + " over " + ParameterSetCount() +
                       " parameter sets: " + Count(events, "events") + ", " + Count(surfaces, "surface events") + ", " +
                       Count(lightRays, "light-visibility rays") + ", " + Count(refusals, "refused");
    for (const std::string& family : settings.leftOutFamilies)
        text += "; rays of the family " + family + " left out, the plug-in failed on one in an earlier check";
    return text;
}

CheckResult TraceBatches(const PluginUnderTest& plugin, const CheckSettings& settings, const DriverOptions& options,
                         const RayBatchMaker& makeRays) {
    Tally tally;
    ForEachSet(settings, [&](const ParameterSet& set) {
        TestHost host;
        // Declared after the host, so the layer is destroyed first, while the host it ran with
        // still exists.
        LiveLayer live = MakeLayer(plugin, set);
        RayMaker maker(settings.seed, host.PlanetRadius());
        // The clock starts once the layer is built. Making the rays counts towards the share,
        // including the search for surfaces.
        const auto started = std::chrono::steady_clock::now();
        for (int batch = 0; MoreBatches(settings, batch, started); ++batch) {
            const std::vector<TestRay> rays = makeRays(maker, *live.layer, host);
            // A new driver for each batch starts its counts at zero; reusing one would make Add
            // count earlier batches again.
            LayerDriver driver(*live.layer, host, options);
            BeginFrame(*live.layer, host);
            TraceAll(driver, rays);
            EndFrame(*live.layer);
            tally.Add(driver, rays.size());
        }
    });
    return {Outcome::kPass, tally.Summary(settings)};
}

CheckResult TraceEveryFamily(const PluginUnderTest& plugin, const CheckSettings& settings,
                             const DriverOptions& options) {
    return TraceBatches(plugin, settings, options, [&](RayMaker& maker, SubAtmos& layer, TestHost& host) {
        return RaysOfEveryFamily(maker, layer, host, RaysPerBatch(settings), settings);
    });
}
