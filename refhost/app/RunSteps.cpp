#include "refhost/app/RunSteps.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iterator>
#include <set>
#include <sstream>

#include "host/Camera.h"

#include "refhost/app/DebugLogWatch.h"
#include "refhost/app/Summary.h"
#include "refhost/image/NonFinitePixels.h"
#include "refhost/render/MemoryEstimate.h"
#include "refhost/render/Progress.h"
#include "refhost/scene/SceneLights.h"
#include "refhost/scene/SetUpCamera.h"

namespace {

constexpr double kBytesPerKibibyte = 1024.0;

bool usable(RunStreams streams, const Frame& frame, const std::string& what) {
    const NonFinitePixels nonFinite = FindNonFinitePixels(frame.image);
    if (nonFinite.Any() && !nonFinite.All())
        streams.err << "vq_render: warning: " << what << ": " << nonFinite.Describe() << "; a PNG shows them black\n";
    return !nonFinite.All();
}

// One decimal in the largest unit the amount fills: "3.5 MiB", "20.3 KiB".
std::string describeBytes(std::uint64_t bytes) {
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    double amount = static_cast<double>(bytes) / kBytesPerKibibyte;
    std::size_t unit = 0;
    while (amount >= kBytesPerKibibyte && unit + 1 < std::size(units)) {
        amount /= kBytesPerKibibyte;
        ++unit;
    }
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << amount << " " << units[unit];
    return text.str();
}

std::string frameCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " frame" : " frames"); }

}  // namespace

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
        if (folders.insert(std::filesystem::path(path).parent_path()).second) CheckImageFileCanBeCreated(path, file);
    }
}

void WriteFrame(RunStreams streams, const Options& options, ImagesOfRun& images, const Frame& frame,
                const std::vector<std::string>& files, const ImageFileSettings& coding, const std::string& what) {
    if (!usable(streams, frame, what)) return;
    ImageFileSettings settings = coding;
    settings.provenance.renderSeconds = frame.stats.seconds;
    for (const std::string& file : files) images.Write(frame.image, ResolvedPath(options, file), settings, file);
}

void RefuseNothingFinite(const Frame& frame, const std::string& what) {
    const NonFinitePixels nonFinite = FindNonFinitePixels(frame.image);
    if (nonFinite.All()) throw std::runtime_error(what + ": " + nonFinite.Describe() + "; no image was written");
}

void PrintRenderCheck(std::ostream& out, const Scene& scene, const std::vector<int>& frames, int threads) {
    if (scene.animation) {
        out << "  frames       " << frameCount(frames.size());
        if (!frames.empty()) out << ", " << frames.front() << " to " << frames.back();
        out << "\n";
    }
    const int lanes = RenderThreads::LanesFor(scene.camera.height);
    out << "  threads      " << std::max(1, std::min(threads, lanes)) << "\n";
    const MemoryEstimate memory = EstimateRenderMemory(scene);
    out << "  memory       about " << describeBytes(memory.Total()) << " at the peak (the image "
        << describeBytes(memory.imageBytes) << ", its samples " << describeBytes(memory.filmBytes)
        << "), besides the plug-ins' own\n";
}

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
    Frame frame = Renderer(scene, lights, view).Preview(atmosphere, progress, &declined);
    if (declined)
        streams.err << "vq_render: warning: the atmosphere declined sky previews (its \"Preview quality(%)\" is "
                       "below 0.5, or the eye is farther than two planet radii); those rows are black\n";
    const std::string what = "preview " + options.preview;
    WriteFrame(streams, options, images, frame, {options.preview}, coding, what);
    if (!options.quiet)
        PrintFrameSummary(streams.out, what + " (" + DescribeAtmosphere(scene) + ")", frame, log.CountersSince());
    RefuseNothingFinite(frame, what);
}
