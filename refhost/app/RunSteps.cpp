/*
 * Holds the steps around the rendering itself: checks that throw before work starts, listings, the
 * merging of tile parts, the preview, and the writing of a frame. Merged and previewed frames both
 * go through WriteFrame, which silently skips a frame without a finite pixel; RefuseNothingFinite
 * turns that case into an error, so a caller needs both. An ImagesOfRun is handed along to collect
 * the files written, and whoever owns it decides when to call Keep.
 */
#include "refhost/app/RunSteps.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "host/Camera.h"

#include "refhost/app/DebugLogWatch.h"
#include "refhost/app/ExitDuringPhase.h"
#include "refhost/app/Summary.h"
#include "refhost/image/NonFinitePixels.h"
#include "refhost/render/Progress.h"
#include "refhost/render/RenderMemory.h"
#include "refhost/render/TileGrid.h"
#include "refhost/render/TileParts.h"
#include "refhost/scene/SceneLights.h"
#include "refhost/scene/SetUpCamera.h"

namespace {

// False only when no pixel is finite. That case prints nothing here, because RefuseNothingFinite
// reports it; a frame that is partly finite gets the warning and is still written.
bool usable(RunStreams streams, const Frame& frame, const std::string& what) {
    const NonFinitePixels nonFinite = FindNonFinitePixels(frame.image);
    if (nonFinite.Any() && !nonFinite.All())
        streams.err << "vq_render: warning: " << what << ": " << nonFinite.Describe() << "; a PNG shows them black\n";
    return !nonFinite.All();
}

std::string frameCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " frame" : " frames"); }

}  // namespace

// Leaves the render time unset, as the result serves every frame of a run; WriteFrame fills the
// time into its own copy.
ImageFileSettings ImageCodingOf(const Options& options, const Scene& scene, const vqload::ModuleSet& modules) {
    ImageFileSettings coding;
    coding.transfer = options.transfer;
    coding.encoding = options.encoding;
    coding.provenance.sceneFile = scene.file;
    // The about texts of the modules, one line each.
    for (const auto& module : modules.Modules())
        coding.provenance.moduleAbout += (coding.provenance.moduleAbout.empty() ? "" : "\n") + module->About();
    return coding;
}

std::string DescribeAtmosphere(const Scene& scene) {
    return scene.atmosphere ? "atmosphere \"" + scene.atmosphere->type + "\"" : "no atmosphere";
}

std::string JoinFiles(const std::vector<std::string>& files) {
    std::string joined;
    for (const std::string& f : files) joined += (joined.empty() ? "" : ", ") + f;
    return joined;
}

void CheckFilesCanBeCreated(const Options& options, const std::vector<std::string>& files) {
    std::set<std::filesystem::path> folders;
    for (const std::string& file : files) {
        const std::string path = ResolvedPath(options, file);
        // insert().second is true only the first time a folder is seen, so out/a.png and out/a.exr
        // cost one trial. Folders are compared by the text of the resolved path, so one folder
        // spelled in two ways is simply tried twice.
        if (folders.insert(std::filesystem::path(path).parent_path()).second) CheckImageFileCanBeCreated(path, file);
    }
}

void WriteFrame(RunStreams streams, const Options& options, ImagesOfRun& images, const Frame& frame,
                const std::vector<std::string>& files, const ImageFileSettings& coding, const std::string& what) {
    if (!usable(streams, frame, what)) return;
    // Copied so that the caller's coding does not carry one frame's render time into the next.
    ImageFileSettings settings = coding;
    settings.provenance.renderSeconds = frame.stats.seconds;
    for (const std::string& file : files) {
        const std::string path = ResolvedPath(options, file);
        if (IsTilePartName(file)) {
            // A tile part takes the frame's tiles and seconds instead of the image settings. It is
            // not written through ImagesOfRun, so it has to be tracked by hand, which happens only
            // once the writing has succeeded.
            WriteTilePart(frame.image, frame.tiles, frame.stats.seconds, path, file);
            images.Track(path);
        } else {
            images.Write(frame.image, path, settings, file);
        }
    }
}

// Examines the pixels itself and so can stand before or after WriteFrame. RunMerge calls it first
// and fails without a summary; RenderPreview calls it last, so that the summary is still printed.
void RefuseNothingFinite(const Frame& frame, const std::string& what) {
    const NonFinitePixels nonFinite = FindNonFinitePixels(frame.image);
    if (nonFinite.All()) throw std::runtime_error(what + ": " + nonFinite.Describe() + "; no image was written");
}

void PrintRenderCheck(std::ostream& out, const Options& options, const Scene& scene, const std::vector<int>& frames,
                      int threads) {
    if (scene.animation) {
        out << "  frames       " << frameCount(frames.size());
        // Only the ends of the list are shown: frames 10 to 19 give "10 frames, 10 to 19". An
        // empty list prints "0 frames" alone, since front() and back() are undefined on an empty
        // vector.
        if (!frames.empty()) out << ", " << frames.front() << " to " << frames.back();
        out << "\n";
    }
    PrintMemoryCheck(out, options,
                     EstimateRenderMemory(scene, threads, options.outputs, options.encoding.exrType == ExrType::Float),
                     threads);
}

// Takes a finished estimate, so a mode whose memory is estimated differently from a render's can
// print the same line.
void PrintMemoryCheck(std::ostream& out, const Options& options, const MemoryEstimate& estimate, int threads) {
    const MemoryLimit limit = CurrentMemoryLimit(options.maxMemory);
    out << "  memory       " << DescribeEstimate(estimate) << " on " << threads
        << (threads == 1 ? " thread" : " threads") << "; the limit is " << MemoryText(limit.bytes) << " ("
        << limit.source << ")\n";
}

// The estimate is made with the same arguments as in PrintRenderCheck. Change both together, or
// --check would show another figure than the one a render is refused on.
void RefuseWhatCannotFit(const Options& options, const Scene& scene, int threads, const std::string& what) {
    RefuseUnlessItFits(
        EstimateRenderMemory(scene, threads, options.outputs, options.encoding.exrType == ExrType::Float),
        CurrentMemoryLimit(options.maxMemory), what);
}

void CheckTileOutputs(const Options& options, const Scene& scene) {
    bool parts = false, images = false;
    // The conditional chooses which flag to set. With --tiles only parts are allowed; without it,
    // parts and images may stand side by side.
    for (const std::string& file : options.outputs) (IsTilePartName(file) ? parts : images) = true;
    if (options.tiles && images)
        throw UsageError("--tiles: writes a tile part; expected --output NAME.tiles only (--merge writes the image)");
    if (parts && (scene.animation || !options.preview.empty() || options.compareThreads))
        throw UsageError(
            "--output NAME.tiles: a tile part holds a still's tiles; expected a scene without an "
            "animation, and no --preview or --compare-threads");
    // Images were refused above, so this is reached only when there is no output at all.
    if (options.tiles && !parts) throw UsageError("--tiles: expected --output NAME.tiles");
    // Counted without the --tiles range, which is numbered within the whole render's list. With 12
    // tiles the last valid number is 11, so 0-12 is refused.
    const int count = static_cast<int>(TilesToRender(scene, std::nullopt).size());
    if (options.tiles && options.tiles->last >= count)
        throw UsageError("--tiles " + std::to_string(options.tiles->first) + "-" + std::to_string(options.tiles->last) +
                         ": the render has tiles 0 to " + std::to_string(count - 1));
}

void ListTiles(std::ostream& out, const Scene& scene) {
    const TileGrid grid(scene.camera.width, scene.camera.height);
    const std::vector<int> tiles = TilesToRender(scene, std::nullopt);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const PixelWindow w = grid.Tile(tiles[i]);
        // Prints the position in the list, not the grid's own number tiles[i], because --tiles is
        // checked against the list's length. If the list held grid tiles 5, 6 and 9, they would
        // appear as 0, 1 and 2.
        out << i << "\t" << w.x0 << "," << w.y0 << "," << w.x1 << "," << w.y1 << "\n";
    }
}

void RunMerge(RunStreams streams, const Options& options, const Scene& scene, const ImageFileSettings& coding) {
    if (scene.animation) throw UsageError("--merge: puts a still's tile parts together; the scene is animated");
    for (const std::string& file : options.outputs)
        if (IsTilePartName(file)) throw UsageError("--merge: writes images; expected --output with .png, .pfm or .exr");
    const CameraSetup& cam = scene.camera;
    const PixelWindow window = scene.sampling.crop.value_or(PixelWindow{0, 0, cam.width, cam.height});
    std::vector<std::string> parts;
    // Keeps the order of options.merges: MergeTileParts receives both lists, the paths to open and
    // the names as given.
    for (const std::string& part : options.merges) parts.push_back(ResolvedPath(options, part));
    Frame frame;
    const std::vector<int> tiles = TilesToRender(scene, std::nullopt);
    // Also fills in the frame's seconds, which WriteFrame then records in the images and the
    // summary prints.
    frame.image = MergeTileParts(parts, options.merges, cam.width, cam.height, window, tiles, &frame.stats.seconds);
    const std::string what = "merge " + JoinFiles(options.outputs);
    RefuseNothingFinite(frame, what);
    ImagesOfRun images;
    WriteFrame(streams, options, images, frame, options.outputs, coding, what);
    // Reached only when every output has been written; an exception earlier leaves the images
    // without Keep.
    images.Keep();
    if (!options.quiet)
        streams.out << what << ": " << tiles.size() << " tiles from " << options.merges.size()
                    << " part(s), rendered in " << frame.stats.seconds << " s in all\n";
}

// A null atmosphere is fine as long as no preview is asked for. RenderPreview takes a reference,
// so this check must come before it.
void CheckPreviewPossible(const Options& options, const Scene& scene, const Atmosphere* atmosphere) {
    if (!options.preview.empty() && !atmosphere)
        throw std::runtime_error(scene.file + ": --preview needs an atmosphere in the scene");
}

void RenderPreview(RunStreams streams, const Options& options, const Scene& scene, Atmosphere& atmosphere,
                   const ImageFileSettings& coding, ImagesOfRun& images) {
    bool declined = false;
    DebugLogWatch log;
    ProgressBar progress("preview", options.progress);
    const SceneLights lights(scene.lights);
    Camera view;
    SetUpCamera(view, scene.camera);
    Frame frame =
        InPhase("preview", [&] { return Renderer(scene, lights, view).Preview(atmosphere, progress, &declined); });
    // A declined preview is not a failure: the frame is still written and summarised.
    if (declined)
        streams.err << "vq_render: warning: the atmosphere declined sky previews (its \"Preview quality(%)\" is "
                       "below 0.5, or the eye is farther than two planet radii); those rows are black\n";
    const std::string what = "preview " + options.preview;
    WriteFrame(streams, options, images, frame, {options.preview}, coding, what);
    if (!options.quiet)
        PrintFrameSummary(streams.out, what + " (" + DescribeAtmosphere(scene) + ")", frame, log.CountersSince());
    // Throws after the summary. The images belong to the caller, so calling Keep on them is left
    // to it.
    RefuseNothingFinite(frame, what);
}
