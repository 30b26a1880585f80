#pragma once
// A render of an animated scene: the preview, then every selected frame in order on clones that
// live through the sequence. Each frame's images are written as soon as it is rendered and kept
// once all of them are there, so a failed or interrupted run keeps the frames it finished and
// leaves no frame with only some of its images. Constructing the run is its whole preparation.
#include <string>
#include <vector>

#include "loader/ModuleSet.h"
#include "refhost/app/Options.h"
#include "refhost/app/PrepareScene.h"
#include "refhost/app/RunSteps.h"

class SequenceRun {
public:
    // Checks everything the frames need short of rendering: the frames selected against the
    // animation, numbered output names for several frames, the animation's parameter tracks bound
    // to the plug-ins and their keys checked, the output folders and the estimated peak memory
    // (unless only listing the frames, or checking: --check prints the estimate, then refuses);
    // warns of values a user cannot mean and of --set values a track overrides. Throws UsageError,
    // SceneError or std::runtime_error as the render would.
    SequenceRun(const Options& options, const vqload::ModuleSet& modules, PreparedScene prepared, RunStreams streams);

    const std::vector<int>& Frames() const { return frames; }  // selected, in order
    std::vector<std::string> FilesOfFrame(int frame) const;

    // --check: what the render would do.
    void PrintCheck() const;
    // --list-frames: "FRAME<tab>FILE" for every file of every selected frame.
    void ListFrames() const;
    // --missing-frames: the selected frames whose images are not all whole, one a line.
    void MissingFrames() const;
    // The preview (if asked for), then the frames (if an output is given).
    void Render();

private:
    void checkOutputFolders() const;
    void renderFrames();

    const Options& options;
    PreparedScene prepared;
    RunStreams streams;
    ImageFileSettings coding;
    int threads;
    std::vector<int> frames;
};
