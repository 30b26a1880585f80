/*
 * Renders the one image of a scene without an animation, reports what that render would take, or
 * passes the run on to the tile merge. The constructor turns down unsuitable options before any
 * rendering, and the other methods work from the options, scene and thread count it stored. With
 * --compare-threads, timing renders run before the final one; they share their tile costs with it,
 * and its own time completes the comparison.
 */
#include "refhost/app/StillRun.h"

#include <string>

#include "host/Camera.h"
#include "refhost/app/DebugLogWatch.h"
#include "refhost/app/ExitDuringPhase.h"
#include "refhost/app/RunWarnings.h"
#include "refhost/app/Summary.h"
#include "refhost/render/Progress.h"
#include "refhost/scene/SceneLights.h"
#include "refhost/scene/SetUpCamera.h"

namespace {

// An odd number of times on each side makes the median a measured time and not the mean of two.
constexpr int kComparisonRounds = 3;  // renders on each thread count for --compare-threads

// Passes when no output is given, whatever else is set. Otherwise the message names the first
// option found in the order tested: --frames with --resume reports --frames. The last name needs
// no test, since the condition above has established that one of the four is set.
void refuseAnimationOptions(const Options& options, const Scene& scene) {
    if (options.outputs.empty() || !(options.frames || options.resume || options.listFrames || options.missingFrames))
        return;
    throw UsageError(std::string(options.frames       ? "--frames"
                                 : options.resume     ? "--resume"
                                 : options.listFrames ? "--list-frames"
                                                      : "--missing-frames") +
                     ": the scene " + scene.file + " has no animation; expected a scene with an \"animation\" section");
}

// The preview is left out under the same condition as in Render, so only files that would be
// written are checked.
std::vector<std::string> filesOf(const Options& options) {
    std::vector<std::string> files = options.outputs;
    if (!options.preview.empty() && !options.listFrames && !options.missingFrames) files.push_back(options.preview);
    return files;
}

}  // namespace

StillRun::StillRun(const Options& options, const vqload::ModuleSet& modules, PreparedScene prepared, RunStreams streams)
    : options(options),
      prepared(std::move(prepared)),
      streams(streams),
      coding(ImageCodingOf(options, this->prepared.scene, modules)),
      threads(ThreadsFor(options)) {
    const Scene& scene = this->prepared.scene;
    CheckPreviewPossible(options, scene, this->prepared.atmosphere.get());
    refuseAnimationOptions(options, scene);
    CheckFilesCanBeCreated(options, filesOf(options));
    WarnOfUnmeantValues(streams.err, scene, this->prepared.atmosphere.get());
    // A merge renders nothing, so the memory estimate does not apply to it. Under --check the
    // refusal is left to PrintCheck, which prints the estimate first.
    const bool renders = options.merges.empty() && (!options.outputs.empty() || !options.preview.empty());
    if (renders && !options.check) RefuseWhatCannotFit(options, scene, threads, "the render of " + scene.file);
}

void StillRun::PrintCheck() const {
    PrintSceneCheck(streams.out, prepared.scene, options.outputs, options.preview);
    // The empty list stands where an animated run passes its selected frames.
    PrintRenderCheck(streams.out, options, prepared.scene, {}, threads);
    // As the render would, once the estimate is printed.
    if (!options.outputs.empty() || !options.preview.empty())
        RefuseWhatCannotFit(options, prepared.scene, threads, "the render of " + prepared.scene.file);
}

void StillRun::Merge() const { RunMerge(streams, options, prepared.scene, coding); }

void StillRun::Render() {
    // Shared by the preview and the final render: an exception in either skips Keep, and the
    // destructor then removes whatever was written.
    ImagesOfRun images;
    if (!options.preview.empty() && !options.listFrames && !options.missingFrames)
        RenderPreview(streams, options, prepared.scene, *prepared.atmosphere, coding, images);
    if (!options.outputs.empty()) renderOutputs(images);
    images.Keep();
}

// Renders on one thread and on `threads` by turns, so that a machine whose speed drifts during the
// run (other work, clock changes) weighs on both alike; the final render on `threads` follows.
void StillRun::compareThreadCounts(std::vector<FrameStats>* one, std::vector<FrameStats>* many,
                                   TileCosts* costs) const {
    const Scene& scene = prepared.scene;
    const SceneLights lights(scene.lights);
    Camera camera;
    SetUpCamera(camera, scene.camera);
    const Renderer renderer(scene, lights, camera);
    for (int round = 0; round < kComparisonRounds; ++round) {
        ProgressBar single("render (1 thread)", options.progress);
        // Only the statistics are kept; the image of a timing render is dropped.
        one->push_back(renderer.Render(prepared.atmosphere.get(), 1, single, nullptr, std::nullopt, costs).stats);
        // The last round stops after its single-thread render, because the final render in
        // renderOutputs supplies the missing time on `threads`. With 3 rounds, `one` leaves here
        // with 3 entries and `many` with 2.
        if (round + 1 == kComparisonRounds) break;
        ProgressBar all("render (" + std::to_string(threads) + " threads)", options.progress);
        many->push_back(renderer.Render(prepared.atmosphere.get(), threads, all, nullptr, std::nullopt, costs).stats);
    }
}

void StillRun::renderOutputs(ImagesOfRun& images) {
    const Scene& scene = prepared.scene;
    std::vector<FrameStats> one, many;
    // The renders that compare thread counts take their tiles dearest first from the first round on.
    TileCosts costs;
    if (options.compareThreads) compareThreadCounts(&one, &many, &costs);
    const SceneLights lights(scene.lights);
    Camera camera;
    SetUpCamera(camera, scene.camera);
    // Created after the comparison, just before the final render, so that the counters asked of it
    // below start there and not at the timing renders.
    DebugLogWatch log;
    ProgressBar progress("render", options.progress);
    const Frame frame = InPhase("render", [&] {
        return Renderer(scene, lights, camera)
            .Render(prepared.atmosphere.get(), threads, progress, nullptr, options.tiles, &costs);
    });
    const std::string what = "render " + JoinFiles(options.outputs);
    WriteFrame(streams, options, images, frame, options.outputs, coding, what);
    if (!options.quiet)
        PrintFrameSummary(streams.out, what + " (scene " + scene.file + ", " + DescribeAtmosphere(scene) + ")", frame,
                          log.CountersSince());
    // If this throws, Render does not reach Keep and the images just written are removed, although
    // the summary has been printed.
    RefuseNothingFinite(frame, what);
    // `one` is empty unless thread counts were compared.
    if (options.quiet || one.empty()) return;
    // Must be added last: PrintSpeedUp takes the final entry of `many` for its listing per thread.
    many.push_back(frame.stats);
    PrintSpeedUp(streams.out, one, many);
}
