#pragma once
// What the sub-atmosphere checks share: a live layer with a parameter set, the frame bracket, the
// parameter-set loop that names the set of a failure, the rays of every family, and a tally of
// what the rays met.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "root/SubAtmos.h"
#include "validate/CheckResult.h"
#include "validate/LayerDriver.h"
#include "validate/ParameterSets.h"
#include "validate/PluginUnderTest.h"
#include "validate/TestHost.h"
#include "validate/TestRays.h"

struct LiveLayer {
    std::unique_ptr<Plugged> object;
    SubAtmos* layer = nullptr;
};

// A new object of the plug-in with the set's parameters; its identity says it is a sub-atmosphere,
// so it is one to the root. Skips the check when the layer takes no rays.
LiveLayer MakeLayer(const PluginUnderTest& plugin, const ParameterSet& set);

void BeginFrame(SubAtmos& layer, TestHost& host);
void EndFrame(SubAtmos& layer);

// Runs body once per parameter set of the run; a failure names the set it happened with.
template <class Body>
void ForEachSet(const CheckSettings& settings, Body body) {
    for (const ParameterSet& set : StandardParameterSets(settings.seed, settings.fixed)) {
        try {
            body(set);
        } catch (const CheckFailure& failure) {
            throw CheckFailure(std::string(failure.what()) + " (with " + set.Describe() + ")");
        }
    }
}

// Rays of every family the run has not left out, perFamily of each: random, to infinity, of zero
// length, grazing the surfaces that random rays meet (and spheres at random altitudes), and
// starting just beyond those surfaces or low around the ground. Finding the surfaces traces rays
// on the layer in a frame of its own.
std::vector<TestRay> RaysOfEveryFamily(RayMaker& maker, SubAtmos& layer, TestHost& host, int perFamily,
                                       const CheckSettings& settings);

// Rays per family in a batch, and whether a check that has traced batches of them for a parameter
// set since started goes on: with --rays one batch, otherwise batches until the set's share of the
// check's time is spent.
int RaysPerBatch(const CheckSettings& settings);
bool MoreBatches(const CheckSettings& settings, int batches, std::chrono::steady_clock::time_point started);

// Skips a check that needs rays of the family when the run has left it out.
void RequireFamily(const CheckSettings& settings, const char* family);

std::vector<RayDigest> TraceAll(LayerDriver& driver, const std::vector<TestRay>& rays);

// What the driver saw, summed over the parameter sets.
struct Tally {
    std::int64_t rays = 0, events = 0, surfaces = 0, refusals = 0, lightRays = 0;
    void Add(const LayerDriver& d, std::size_t n);
    std::string Summary(const CheckSettings& settings) const;
};

// Makes one batch of rays for a layer.
using RayBatchMaker = std::function<std::vector<TestRay>(RayMaker&, SubAtmos&, TestHost&)>;

// Traces batches of rays from makeRays on a fresh layer per parameter set, each batch on a fresh
// frame, with the driver's options; the summary of what they met is the pass message.
CheckResult TraceBatches(const PluginUnderTest& plugin, const CheckSettings& settings, const DriverOptions& options,
                         const RayBatchMaker& makeRays);

// TraceBatches over rays of every family.
CheckResult TraceEveryFamily(const PluginUnderTest& plugin, const CheckSettings& settings,
                             const DriverOptions& options);

std::string Count(std::int64_t n, const char* what);
