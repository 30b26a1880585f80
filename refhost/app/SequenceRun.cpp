#include "refhost/app/SequenceRun.h"

#include <fstream>

#include "refhost/animation/FrameNumbering.h"
#include "refhost/app/DebugLogWatch.h"
#include "refhost/app/RunWarnings.h"
#include "refhost/app/Summary.h"
#include "refhost/render/FrameLoop.h"
#include "refhost/render/Progress.h"
#include "refhost/scene/ParameterTracks.h"

namespace {

std::vector<int> selectedFrames(const Options& options, const Animation& animation) {
    const FrameRange all{animation.firstFrame, animation.lastFrame, 1};
    const FrameRange range = options.frames ? *options.frames : all;
    if (range.first < all.first || range.last > all.last)
        throw UsageError("--frames " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                         ": outside the scene's animation; expected frames from " + std::to_string(all.first) + " to " +
                         std::to_string(all.last));
    return range.Frames();
}

void checkNumberedOutputs(const Options& options, std::size_t frameCount) {
    if (frameCount <= 1) return;
    for (const std::string& pattern : options.outputs)
        if (!HasFrameNumber(pattern))
            throw UsageError("--output " + pattern + ": an animation of " + std::to_string(frameCount) +
                             " frames needs a numbered name; expected a run of '#' for the frame number, e.g. "
                             "out/flyby.####.png");
}

// Complete images only ever appear under their own names (they are renamed into place).
bool frameComplete(const Options& options, const std::vector<std::string>& files) {
    for (const std::string& file : files)
        if (!std::ifstream(ResolvedPath(options, file), std::ios::binary)) return false;
    return true;
}

}  // namespace

SequenceRun::SequenceRun(const Options& options, const vqload::ModuleSet& modules, PreparedScene prepared,
                         RunStreams streams)
    : options(options),
      prepared(std::move(prepared)),
      streams(streams),
      coding(ImageCodingOf(options, this->prepared.scene, modules)),
      threads(ThreadsFor(options)) {
    const Scene& scene = this->prepared.scene;
    Atmosphere* atmosphere = this->prepared.atmosphere.get();
    CheckPreviewPossible(options, scene, atmosphere);
    const bool framesToRender = !options.outputs.empty() || options.check;
    if (!framesToRender) return;
    if (options.compareThreads) throw UsageError("--compare-threads: times a still; the scene is animated");
    frames = selectedFrames(options, *scene.animation);
    checkNumberedOutputs(options, frames.size());
    // Bound once here to find their faults; the frame loop binds them again to the objects it renders.
    if (atmosphere) ParameterTracks(scene.animation->parameters, *atmosphere, scene.planetRadius);
    if (options.listFrames && !options.check) return;
    checkOutputFolders();
    WarnOfUnmeantValues(streams.err, scene, atmosphere);
    WarnOfEditsTheAnimationOverrides(streams.err, this->prepared);
}

std::vector<std::string> SequenceRun::FilesOfFrame(int frame) const {
    std::vector<std::string> files;
    for (const std::string& pattern : options.outputs) files.push_back(NumberedFile(pattern, frame));
    return files;
}

void SequenceRun::checkOutputFolders() const {
    std::vector<std::string> files;
    if (!options.preview.empty()) files.push_back(options.preview);
    for (int frame : frames)
        for (const std::string& file : FilesOfFrame(frame)) files.push_back(file);
    CheckFilesCanBeCreated(options, files);
}

void SequenceRun::PrintCheck() const {
    PrintSceneCheck(streams.out, prepared.scene, options.outputs, options.preview);
    PrintRenderCheck(streams.out, prepared.scene, frames, threads);
}

void SequenceRun::ListFrames() const {
    for (int number : frames)
        for (const std::string& file : FilesOfFrame(number)) streams.out << number << "\t" << file << "\n";
}

void SequenceRun::Render() {
    ImagesOfRun images;
    if (!options.preview.empty()) RenderPreview(streams, options, prepared.scene, *prepared.atmosphere, coding, images);
    if (!options.outputs.empty()) renderFrames();
    images.Keep();
}

void SequenceRun::renderFrames() {
    const Scene& scene = prepared.scene;
    FrameLoop loop(scene, prepared.atmosphere.get(), threads);
    for (int number : frames) {
        const std::vector<std::string> files = FilesOfFrame(number);
        if (options.resume && frameComplete(options, files)) {
            if (!options.quiet) streams.out << "frame " << number << ": complete, skipped\n";
            continue;
        }
        DebugLogWatch log;
        ProgressBar progress("frame " + std::to_string(number), options.progress);
        const Frame frame = loop.Render(number, progress);
        const std::string what = "frame " + std::to_string(number) + ": render " + JoinFiles(files);
        ImagesOfRun images;
        WriteFrame(streams, options, images, frame, files, coding, what);
        images.Keep();
        if (!options.quiet)
            PrintFrameSummary(streams.out, what + " (scene " + scene.file + ", " + DescribeAtmosphere(scene) + ")",
                              frame, log.CountersSince());
        RefuseNothingFinite(frame, what);
    }
}
