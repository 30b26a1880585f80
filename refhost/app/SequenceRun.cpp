/*
 * Renders an animated scene frame by frame, or reports what such a render would do. The
 * constructor settles the list of selected frames, and the listing, the check and the render all
 * walk that one list, so they agree on numbers and order. File names come from FilesOfFrame alone,
 * and both --missing-frames and --resume ask frameComplete whether a frame is done. Render makes
 * the preview first and then the frames, settling each frame's images before the next frame
 * starts.
 */
#include "refhost/app/SequenceRun.h"

#include <chrono>

#include "refhost/animation/FrameNumbering.h"
#include "refhost/app/DebugLogWatch.h"
#include "refhost/app/ExitDuringPhase.h"
#include "refhost/app/RunWarnings.h"
#include "refhost/app/Summary.h"
#include "refhost/render/FrameLoop.h"
#include "refhost/render/Progress.h"
#include "refhost/scene/ParameterTracks.h"
#include "refhost/scene/SceneAnimation.h"

namespace {

// Without --frames the whole animation is taken in steps of 1. A range reaching outside it is
// refused, not clipped: with an animation of 1 to 48, a range of 40 to 60 throws.
std::vector<int> selectedFrames(const Options& options, const Animation& animation) {
    const FrameRange all{animation.firstFrame, animation.lastFrame, 1};
    const FrameRange range = options.frames ? *options.frames : all;
    if (range.first < all.first || range.last > all.last)
        throw UsageError("--frames " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                         ": outside the scene's animation; expected frames from " + std::to_string(all.first) + " to " +
                         std::to_string(all.last));
    return range.Frames();
}

// A single frame may go to a plain name. From two frames on, a pattern without a number would give
// each frame the same file, so that later frames would replace earlier ones.
void checkNumberedOutputs(const Options& options, std::size_t frameCount) {
    if (frameCount <= 1) return;
    for (const std::string& pattern : options.outputs)
        if (!HasFrameNumber(pattern))
            throw UsageError("--output " + pattern + ": an animation of " + std::to_string(frameCount) +
                             " frames needs a numbered name; expected a run of '#' for the frame number, e.g. "
                             "out/flyby.####.png");
}

// Images only ever appear under their own names once complete (they are flushed and renamed into
// place), but a disk that filled or a copy that broke off leaves a file that is not whole: a frame
// is done only when each of its images decodes at the frame's size.
bool frameComplete(const Options& options, const std::vector<std::string>& files, const Scene& scene, int frame) {
    // The expected size comes from the scene evaluated at this frame, not from the scene's base
    // camera.
    const CameraSetup cam = SceneAt(scene, frame).camera;
    for (const std::string& file : files)
        if (!ImageFileIsWhole(ResolvedPath(options, file), cam.width, cam.height)) return false;
    return true;
}

}  // namespace

// The members are initialised in the order the class declares them, and `coding` reads
// this->prepared, so `prepared` must stay declared before it. The parameter of the same name has
// been moved from by then, hence the explicit this-> here and in the body. `options` is held by
// reference and must outlive the run.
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
    // With neither outputs nor --check, `frames` stays empty and the methods that loop over it do
    // nothing.
    if (!framesToRender) return;
    if (options.compareThreads) throw UsageError("--compare-threads: times a still; the scene is animated");
    frames = selectedFrames(options, *scene.animation);
    checkNumberedOutputs(options, frames.size());
    // Bound once here to find their faults; the frame loop binds them again to the objects it renders.
    if (atmosphere) ParameterTracks(scene.animation->parameters, *atmosphere, scene.planetRadius);
    // Listing needs only the frame numbers and file names, so it ends before the folders are
    // tested or a warning is printed. Together with --check the remaining steps still run.
    if ((options.listFrames || options.missingFrames) && !options.check) return;
    checkOutputFolders();
    WarnOfUnmeantValues(streams.err, scene, atmosphere);
    WarnOfEditsTheAnimationOverrides(streams.err, this->prepared);
    if (!options.check && !options.outputs.empty())
        RefuseWhatCannotFit(options, scene, threads, "the sequence of " + scene.file);
}

// One name per pattern, in the order of options.outputs; empty when no output is given.
std::vector<std::string> SequenceRun::FilesOfFrame(int frame) const {
    std::vector<std::string> files;
    for (const std::string& pattern : options.outputs) files.push_back(NumberedFile(pattern, frame));
    return files;
}

// Gathers the files of the whole sequence up front, so that an unusable folder stops the run
// before the first render and not at the frame that reaches it.
void SequenceRun::checkOutputFolders() const {
    std::vector<std::string> files;
    if (!options.preview.empty()) files.push_back(options.preview);
    for (int frame : frames)
        for (const std::string& file : FilesOfFrame(frame)) files.push_back(file);
    CheckFilesCanBeCreated(options, files);
}

void SequenceRun::PrintCheck() const {
    PrintSceneCheck(streams.out, prepared.scene, options.outputs, options.preview);
    PrintRenderCheck(streams.out, options, prepared.scene, frames, threads);
    // As the render would, once the estimate is printed.
    if (!options.outputs.empty())
        RefuseWhatCannotFit(options, prepared.scene, threads, "the sequence of " + prepared.scene.file);
}

void SequenceRun::MissingFrames() const {
    for (int number : frames)
        if (!frameComplete(options, FilesOfFrame(number), prepared.scene, number)) streams.out << number << "\n";
}

void SequenceRun::ListFrames() const {
    for (int number : frames)
        for (const std::string& file : FilesOfFrame(number)) streams.out << number << "\t" << file << "\n";
}

// `images` covers the preview alone, as renderFrames keeps its own per frame. If a frame throws,
// Keep is not reached and the preview is removed, while the frames already finished stay.
void SequenceRun::Render() {
    ImagesOfRun images;
    if (!options.preview.empty()) RenderPreview(streams, options, prepared.scene, *prepared.atmosphere, coding, images);
    if (!options.outputs.empty()) renderFrames();
    images.Keep();
}

void SequenceRun::renderFrames() {
    const Scene& scene = prepared.scene;
    // Decided before anything is rendered. It holds a part of `frames` in the same order, which
    // the walk below depends on.
    std::vector<int> toRender;
    for (int number : frames)
        if (!options.resume || !frameComplete(options, FilesOfFrame(number), scene, number)) toRender.push_back(number);
    FrameLoop loop(scene, prepared.atmosphere.get(), threads);
    SequenceProgress sequence;
    sequence.count = static_cast<int>(frames.size());
    sequence.toRender = static_cast<int>(toRender.size());
    sequence.start = std::chrono::steady_clock::now();
    std::size_t next = 0;
    for (std::size_t position = 0; position < frames.size(); ++position) {
        const int number = frames[position];
        const std::vector<std::string> files = FilesOfFrame(number);
        // `next` points at the next frame to render. With frames 1 to 4 and 2 complete, toRender
        // is 1, 3, 4: at frame 2 the entry at `next` is 3, so 2 is skipped and `next` stays put
        // for frame 3. The size test comes first because complete frames at the end leave `next`
        // past the last entry.
        if (next >= toRender.size() || toRender[next] != number) {
            if (!options.quiet) streams.out << "frame " << number << ": complete, skipped\n";
            continue;
        }
        ++next;
        // Counts from 1 among all selected frames, skipped ones included, whereas renderedBefore
        // and toRender count only frames that need rendering.
        sequence.position = static_cast<int>(position) + 1;
        DebugLogWatch log;
        ProgressBar progress("frame " + std::to_string(number), options.progress, sequence);
        const Frame frame =
            InPhase("render of frame " + std::to_string(number), [&] { return loop.Render(number, progress); });
        ++sequence.renderedBefore;
        --sequence.toRender;
        const std::string what = "frame " + std::to_string(number) + " (" + std::to_string(position + 1) + " of " +
                                 std::to_string(frames.size()) + "): render " + JoinFiles(files);
        // Made anew for each frame: if its second image fails, its first is removed again, and
        // earlier frames are untouched.
        ImagesOfRun images;
        WriteFrame(streams, options, images, frame, files, coding, what);
        images.Keep();
        if (!options.quiet)
            PrintFrameSummary(streams.out, what + " (scene " + scene.file + ", " + DescribeAtmosphere(scene) + ")",
                              frame, log.CountersSince());
        // Comes after Keep and the summary, so if this throws, the frame's images stay on disk and
        // its figures are already printed.
        RefuseNothingFinite(frame, what);
    }
}
