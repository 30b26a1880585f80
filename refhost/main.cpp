// vq_render: the reference host. Loads the module through its exports, builds the scene's
// plug-ins, previews and renders, writes the images and prints a summary.
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/Camera.h"
#include "host/Core.h"
#include "refhost/animation/FrameNumbering.h"
#include "refhost/app/DebugLogWatch.h"
#include "refhost/app/ExitDuringPhase.h"
#include "refhost/app/Options.h"
#include "refhost/app/Summary.h"
#include "refhost/image/NonFinitePixels.h"
#include "refhost/render/FrameLoop.h"
#include "refhost/render/PixelSampling.h"
#include "refhost/render/RenderMemory.h"
#include "refhost/render/Renderer.h"
#include "refhost/render/TileParts.h"
#include "refhost/scene/LoadScene.h"
#include "refhost/scene/SceneAnimation.h"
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
    for (const std::string& file : files) {
        if (IsTilePartName(file)) {
            WriteTilePart(frame.image, frame.tiles, frame.stats.seconds, file);
            images.Track(file);
        } else {
            images.Write(frame.image, file, settings);
        }
    }
}

// A split render writes tile parts only, and a tile part holds a still's tiles.
void checkTileOutputs(const Options& options, const Scene& scene) {
    bool parts = false, images = false;
    for (const std::string& file : options.outputs) (IsTilePartName(file) ? parts : images) = true;
    if (options.tiles && images)
        throw UsageError("--tiles: writes a tile part; expected --output NAME.tiles only (--merge writes the image)");
    if (parts && (scene.animation || !options.preview.empty() || options.compareThreads))
        throw UsageError(
            "--output NAME.tiles: a tile part holds a still's tiles; expected a scene without an "
            "animation, and no --preview or --compare-threads");
    if (options.tiles && !parts) throw UsageError("--tiles: expected --output NAME.tiles");
    const int count = static_cast<int>(TilesToRender(scene, std::nullopt).size());
    if (options.tiles && options.tiles->last >= count)
        throw UsageError("--tiles " + std::to_string(options.tiles->first) + "-" + std::to_string(options.tiles->last) +
                         ": the render has tiles 0 to " + std::to_string(count - 1));
}

// The render's peak memory, estimated before anything is allocated; refused when it cannot fit.
void refuseWhatCannotFit(const Options& options, const Scene& scene, int threads, const std::string& what) {
    RefuseUnlessItFits(
        EstimateRenderMemory(scene, threads, options.outputs, options.encoding.exrType == ExrType::Float),
        CurrentMemoryLimit(options.maxMemory), what);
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
    Frame frame = InPhase("preview", [&] { return renderer.Preview(*atmosphere, progress, &declined); });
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
    Frame frame =
        InPhase("render", [&] { return renderer.Render(atmosphere, threads, progress, nullptr, options.tiles); });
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

// --merge: the parts' tiles into the outputs, as the whole render would write them.
void runMerge(const Options& options, const Scene& scene, const ImageFileSettings& coding, ImagesOfRun& images) {
    if (scene.animation) throw UsageError("--merge: puts a still's tile parts together; the scene is animated");
    for (const std::string& file : options.outputs)
        if (IsTilePartName(file)) throw UsageError("--merge: writes images; expected --output with .png, .pfm or .exr");
    const CameraSetup& cam = scene.camera;
    const PixelWindow window = scene.sampling.crop.value_or(PixelWindow{0, 0, cam.width, cam.height});
    Frame frame;
    frame.image = MergeTileParts(options.merges, cam.width, cam.height, window, TilesToRender(scene, std::nullopt),
                                 &frame.stats.seconds);
    std::string files;
    for (const std::string& f : options.outputs) files += (files.empty() ? "" : ", ") + f;
    const bool usable = checkFinite(frame, "merge " + files);
    if (!usable) throw nothingFinite(frame, "merge " + files);
    writeAll(images, frame, options.outputs, coding);
    if (!options.quiet)
        std::cout << "merge " << files << ": " << TilesToRender(scene, std::nullopt).size() << " tiles from "
                  << options.merges.size() << " part(s), rendered in " << frame.stats.seconds << " s in all\n";
}

// --list-tiles: what a split of the render may share out.
void listTiles(const Scene& scene) {
    const TileGrid grid(scene.camera.width, scene.camera.height);
    const std::vector<int> tiles = TilesToRender(scene, std::nullopt);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const PixelWindow w = grid.Tile(tiles[i]);
        std::cout << i << "\t" << w.x0 << "," << w.y0 << "," << w.x1 << "," << w.y1 << "\n";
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

// Images only ever appear under their own names once complete (they are flushed and renamed into
// place), but a disk that filled or a copy that broke off leaves a file that is not whole: a frame
// is done only when each of its images decodes at the frame's size.
bool frameComplete(const std::vector<std::string>& files, const Scene& scene, int frame) {
    const CameraSetup cam = SceneAt(scene, frame).camera;
    for (const std::string& file : files)
        if (!ImageFileIsWhole(file, cam.width, cam.height)) return false;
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
    if (options.missingFrames) {
        for (int number : frames)
            if (!frameComplete(filesOfFrame(options, number), scene, number)) std::cout << number << "\n";
        return;
    }
    refuseWhatCannotFit(options, scene, threadsFor(options), "the sequence of " + scene.file);
    std::vector<int> toRender;
    for (int number : frames)
        if (!options.resume || !frameComplete(filesOfFrame(options, number), scene, number)) toRender.push_back(number);
    FrameLoop loop(scene, atmosphere, threadsFor(options));
    SequenceProgress sequence;
    sequence.count = static_cast<int>(frames.size());
    sequence.toRender = static_cast<int>(toRender.size());
    sequence.start = std::chrono::steady_clock::now();
    std::size_t next = 0;
    for (std::size_t position = 0; position < frames.size(); ++position) {
        const int number = frames[position];
        const std::vector<std::string> files = filesOfFrame(options, number);
        if (next >= toRender.size() || toRender[next] != number) {
            if (!options.quiet) std::cout << "frame " << number << ": complete, skipped\n";
            continue;
        }
        ++next;
        sequence.position = static_cast<int>(position) + 1;
        DebugLogWatch log;
        ProgressBar progress("frame " + std::to_string(number), options.progress, sequence);
        Frame frame =
            InPhase("render of frame " + std::to_string(number), [&] { return loop.Render(number, progress); });
        ++sequence.renderedBefore;
        --sequence.toRender;
        std::string names;
        for (const std::string& f : files) names += (names.empty() ? "" : ", ") + f;
        const std::string what = "frame " + std::to_string(number) + " (" + std::to_string(position + 1) + " of " +
                                 std::to_string(frames.size()) + "): render " + names;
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

    checkTileOutputs(options, scene);
    if (options.listTiles) {
        listTiles(scene);
        return 0;
    }
    const int threads = threadsFor(options);
    if (options.check) {
        PrintSceneCheck(std::cout, scene, options.outputs, options.preview);
        std::cout << "  memory       "
                  << DescribeEstimate(EstimateRenderMemory(scene, threads, options.outputs,
                                                           options.encoding.exrType == ExrType::Float))
                  << " on " << threads << (threads == 1 ? " thread" : " threads") << "; the limit is "
                  << MemoryText(CurrentMemoryLimit(options.maxMemory).bytes) << " ("
                  << CurrentMemoryLimit(options.maxMemory).source << ")\n";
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
    if (!options.merges.empty()) {
        runMerge(options, scene, coding, images);
        images.Keep();
        return 0;
    }
    if (!scene.animation && (!options.outputs.empty() || !options.preview.empty()))
        refuseWhatCannotFit(options, scene, threads, "the render of " + scene.file);
    if (!options.preview.empty() && !options.listFrames && !options.missingFrames)
        runPreview(renderer, atmosphere.get(), options, scene, coding, images);
    if (!options.outputs.empty()) {
        if (scene.animation)
            runSequence(atmosphere.get(), options, scene, coding);
        else if (options.frames || options.resume || options.listFrames || options.missingFrames)
            throw UsageError(std::string(options.frames       ? "--frames"
                                         : options.resume     ? "--resume"
                                         : options.listFrames ? "--list-frames"
                                                              : "--missing-frames") +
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
