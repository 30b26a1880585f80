// vq_render: the reference host. Loads the module through its exports, builds the scene's
// plug-ins, previews and renders, writes the images and prints a summary.
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/Camera.h"
#include "host/Core.h"
#include "refhost/animation/FrameNumbering.h"
#include "refhost/app/DebugLogWatch.h"
#include "refhost/app/Options.h"
#include "refhost/app/Summary.h"
#include "refhost/image/NonFinitePixels.h"
#include "refhost/render/FrameLoop.h"
#include "refhost/render/PixelSampling.h"
#include "refhost/render/Renderer.h"
#include "refhost/scene/LoadScene.h"
#include "refhost/scene/SceneAssembly.h"
#include "refhost/scene/SceneError.h"
#include "refhost/scene/SceneLights.h"
#include "refhost/scene/SetUpCamera.h"
#include "refhost/serve/Serve.h"

namespace {

constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;
constexpr int kComparisonRounds = 3;  // renders on each thread count for --compare-threads

int threadsFor(const Options& options) {
    if (options.threads > 0) return options.threads;
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

// Every image of the run is coded alike and records the scene and module; the render time is the frame's.
void writeAll(ImagesOfRun& images, const Frame& frame, const std::vector<std::string>& files,
              const ImageFileSettings& coding) {
    ImageFileSettings settings = coding;
    settings.provenance.renderSeconds = frame.stats.seconds;
    for (const std::string& file : files) images.Write(frame.image, file, settings);
}

// Pixels that are not finite are named before the image is written; when no pixel is finite
// the render failed and nothing is written. Returns whether the frame may be written.
bool checkFinite(const Frame& frame, const std::string& what) {
    const NonFinitePixels nonFinite = FindNonFinitePixels(frame.image);
    if (nonFinite.Any() && !nonFinite.All())
        std::cerr << "vq_render: warning: " << what << ": " << nonFinite.Describe() << "; a PNG shows them black\n";
    return !nonFinite.All();
}

std::runtime_error nothingFinite(const Frame& frame, const std::string& what) {
    return std::runtime_error(what + ": " + FindNonFinitePixels(frame.image).Describe() + "; no image was written");
}

std::string describeAtmosphere(const Scene& scene) {
    return scene.atmosphere ? "atmosphere \"" + scene.atmosphere->type + "\"" : "no atmosphere";
}

void runPreview(const Renderer& renderer, Atmosphere* atmosphere, const Options& options, const Scene& scene,
                const ImageFileSettings& coding, ImagesOfRun& images) {
    if (!atmosphere) throw std::runtime_error(scene.file + ": --preview needs an atmosphere in the scene");
    bool declined = false;
    DebugLogWatch log;
    ProgressBar progress("preview", options.progress);
    Frame frame = renderer.Preview(*atmosphere, progress, &declined);
    if (declined)
        std::cerr << "vq_render: warning: the atmosphere declined sky previews (its \"Preview quality(%)\" is below "
                     "0.5, or the eye is farther than two planet radii); those rows are black\n";
    const bool usable = checkFinite(frame, "preview " + options.preview);
    if (usable) writeAll(images, frame, {options.preview}, coding);
    if (!options.quiet)
        PrintFrameSummary(std::cout, "preview " + options.preview + " (" + describeAtmosphere(scene) + ")", frame,
                          log.CountersSince());
    if (!usable) throw nothingFinite(frame, "preview " + options.preview);
}

// Renders on one thread and on `threads` by turns, so that a machine whose speed drifts during the
// run (other work, clock changes) weighs on both alike; the final render on `threads` follows.
void compareThreadCounts(const Renderer& renderer, Atmosphere* atmosphere, int threads, const Options& options,
                         std::vector<FrameStats>* one, std::vector<FrameStats>* many) {
    for (int round = 0; round < kComparisonRounds; ++round) {
        ProgressBar single("render (1 thread)", options.progress);
        one->push_back(renderer.Render(atmosphere, 1, single).stats);
        if (round + 1 == kComparisonRounds) break;
        ProgressBar all("render (" + std::to_string(threads) + " threads)", options.progress);
        many->push_back(renderer.Render(atmosphere, threads, all).stats);
    }
}

void runRender(const Renderer& renderer, Atmosphere* atmosphere, const Options& options, const Scene& scene,
               const ImageFileSettings& coding, ImagesOfRun& images) {
    const int threads = threadsFor(options);
    std::vector<FrameStats> one, many;
    if (options.compareThreads) compareThreadCounts(renderer, atmosphere, threads, options, &one, &many);
    DebugLogWatch log;
    ProgressBar progress("render", options.progress);
    Frame frame = renderer.Render(atmosphere, threads, progress);
    std::string files;
    for (const std::string& f : options.outputs) files += (files.empty() ? "" : ", ") + f;
    const bool usable = checkFinite(frame, "render " + files);
    if (usable) writeAll(images, frame, options.outputs, coding);
    if (!options.quiet)
        PrintFrameSummary(std::cout,
                          "render " + files + " (scene " + scene.file + ", " + describeAtmosphere(scene) + ")", frame,
                          log.CountersSince());
    if (!usable) throw nothingFinite(frame, "render " + files);
    if (options.quiet) return;
    if (!one.empty()) {
        many.push_back(frame.stats);
        PrintSpeedUp(std::cout, one, many);
    }
}

std::vector<int> selectedFrames(const Options& options, const Animation& animation) {
    const FrameRange all{animation.firstFrame, animation.lastFrame, 1};
    const FrameRange range = options.frames ? *options.frames : all;
    if (range.first < all.first || range.last > all.last)
        throw UsageError("--frames " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                         ": outside the scene's animation; expected frames from " + std::to_string(all.first) + " to " +
                         std::to_string(all.last));
    return range.Frames();
}

std::vector<std::string> filesOfFrame(const Options& options, int frame) {
    std::vector<std::string> files;
    for (const std::string& pattern : options.outputs) files.push_back(NumberedFile(pattern, frame));
    return files;
}

// Complete images only ever appear under their own names (they are renamed into place).
bool frameComplete(const std::vector<std::string>& files) {
    for (const std::string& file : files)
        if (!std::ifstream(file, std::ios::binary)) return false;
    return true;
}

void checkNumberedOutputs(const Options& options, std::size_t frameCount) {
    if (frameCount <= 1) return;
    for (const std::string& pattern : options.outputs)
        if (!HasFrameNumber(pattern))
            throw UsageError("--output " + pattern + ": an animation of " + std::to_string(frameCount) +
                             " frames needs a numbered name; expected a run of '#' for the frame number, e.g. "
                             "out/flyby.####.png");
}

// Every selected frame in order, on clones that live through the sequence. Each frame's images
// are written as soon as it is rendered and kept once all of them are there, so a failed or
// interrupted run keeps the frames it finished and leaves no frame with only some of its images.
void runSequence(Atmosphere* atmosphere, const Options& options, const Scene& scene, const ImageFileSettings& coding) {
    if (options.compareThreads) throw UsageError("--compare-threads: times a still; the scene is animated");
    const std::vector<int> frames = selectedFrames(options, *scene.animation);
    checkNumberedOutputs(options, frames.size());
    if (options.listFrames) {
        for (int number : frames)
            for (const std::string& file : filesOfFrame(options, number)) std::cout << number << "\t" << file << "\n";
        return;
    }
    FrameLoop loop(scene, atmosphere, threadsFor(options));
    for (int number : frames) {
        const std::vector<std::string> files = filesOfFrame(options, number);
        if (options.resume && frameComplete(files)) {
            if (!options.quiet) std::cout << "frame " << number << ": complete, skipped\n";
            continue;
        }
        DebugLogWatch log;
        ProgressBar progress("frame " + std::to_string(number), options.progress);
        Frame frame = loop.Render(number, progress);
        std::string names;
        for (const std::string& f : files) names += (names.empty() ? "" : ", ") + f;
        const std::string what = "frame " + std::to_string(number) + ": render " + names;
        const bool usable = checkFinite(frame, what);
        ImagesOfRun images;
        if (usable) writeAll(images, frame, files, coding);
        images.Keep();
        if (!options.quiet)
            PrintFrameSummary(std::cout, what + " (scene " + scene.file + ", " + describeAtmosphere(scene) + ")", frame,
                              log.CountersSince());
        if (!usable) throw nothingFinite(frame, what);
    }
}

// The command line's size and sampling over the scene's; a crop must lie within the image.
void applySamplingOptions(const Options& options, Scene& scene) {
    if (options.width) scene.camera.width = options.width;
    if (options.height) scene.camera.height = options.height;
    SamplingSetup& sampling = scene.sampling;
    if (options.samplesPerPixel) sampling.samplesPerPixel = *options.samplesPerPixel;
    if (options.filter) FilterNamed(*options.filter, &sampling.filter);
    if (options.seed) sampling.seed = *options.seed;
    if (!options.crop) return;
    const PixelWindow& crop = *options.crop;
    const int width = scene.camera.width, height = scene.camera.height;
    if (crop.x1 > width || crop.y1 > height)
        throw UsageError("--crop " + std::to_string(crop.x0) + "," + std::to_string(crop.y0) + "," +
                         std::to_string(crop.x1) + "," + std::to_string(crop.y1) + ": outside the " +
                         std::to_string(width) + " x " + std::to_string(height) + " image; expected X1 up to " +
                         std::to_string(width) + " and Y1 up to " + std::to_string(height));
    sampling.crop = crop;
}

// The about texts of the modules, one line each.
std::string aboutTexts(const vqload::ModuleSet& modules) {
    std::string text;
    for (const auto& module : modules.Modules()) text += (text.empty() ? "" : "\n") + module->About();
    return text;
}

int run(const Options& options) {
    vqload::ModuleSet modules;
    for (const std::string& path : options.modules) modules.Add(path);
    if (options.list) {
        PrintModuleListing(std::cout, modules, options.listType);
        return 0;
    }
    if (options.serve)
        return ServeScene(options, modules, [&options](Scene& scene) { applySamplingOptions(options, scene); });
    const CommandLineEdits edits = SplitCommandLineEdits(options.overrides);
    const std::vector<SceneEdit>& sceneEdits = edits.scene;
    const std::vector<std::string>& parameterEdits = edits.parameters;
    Scene scene = LoadScene(options.scene, sceneEdits);
    applySamplingOptions(options, scene);
    // The plug-ins read the planet radius when they are created.
    globalCore->SetPlanetRadius(scene.planetRadius);

    AtmospherePtr atmosphere;
    if (scene.atmosphere) atmosphere = AssembleAtmosphere(*scene.atmosphere, modules, scene.planetRadius);
    for (const std::string& assignment : parameterEdits) {
        if (!atmosphere) throw SceneError("--set " + assignment + ": the scene has no atmosphere to set it on");
        ApplyOverride(*atmosphere, assignment, scene.planetRadius);
    }

    if (options.check) {
        PrintSceneCheck(std::cout, scene, options.outputs, options.preview);
        return 0;
    }

    Camera camera;
    SetUpCamera(camera, scene.camera);
    SceneLights lights(scene.lights);
    Renderer renderer(scene, lights, camera);

    ImageFileSettings coding;
    coding.transfer = options.transfer;
    coding.encoding = options.encoding;
    coding.provenance.sceneFile = scene.file;
    coding.provenance.moduleAbout = aboutTexts(modules);
    ImagesOfRun images;
    if (!options.preview.empty() && !options.listFrames)
        runPreview(renderer, atmosphere.get(), options, scene, coding, images);
    if (!options.outputs.empty()) {
        if (scene.animation)
            runSequence(atmosphere.get(), options, scene, coding);
        else if (options.frames || options.resume || options.listFrames)
            throw UsageError(std::string(options.frames   ? "--frames"
                                         : options.resume ? "--resume"
                                                          : "--list-frames") +
                             ": the scene " + scene.file +
                             " has no animation; expected a scene with an \"animation\" section");
        else
            runRender(renderer, atmosphere.get(), options, scene, coding, images);
    }
    images.Keep();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "vq_render: " << e.what() << "\n";
        return kExitUsage;
    }
    if (options.usage) {
        std::cerr << UsageText();
        return kExitUsage;
    }
    if (options.help || options.version) {
        std::cout << (options.help ? HelpText() : VersionText());
        return 0;
    }
    try {
        return run(options);
    } catch (const UsageError& e) {
        std::cerr << "vq_render: " << e.what() << "\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "vq_render: error: " << e.what() << "\n";
        return kExitBadInput;
    }
}
