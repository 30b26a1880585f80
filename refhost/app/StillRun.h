#pragma once
// A render of a scene without an animation: the preview, then the final render, each written and
// summarised. Constructing the run is its whole preparation; PrintCheck and Render follow it.
#include <vector>

#include "loader/ModuleSet.h"
#include "refhost/app/Options.h"
#include "refhost/app/PrepareScene.h"
#include "refhost/app/RunSteps.h"

class StillRun {
public:
    // Checks everything the render needs short of rendering: the options that take an animation,
    // the preview's atmosphere, the output folders, the estimated peak memory (unless checking or
    // merging); warns of values a user cannot mean. Throws UsageError or std::runtime_error as the
    // render would.
    StillRun(const Options& options, const vqload::ModuleSet& modules, PreparedScene prepared, RunStreams streams);

    // --check: what the render would do.
    void PrintCheck() const;
    // --merge: the tile parts put together into the outputs, instead of rendering.
    void Merge() const;
    // The preview (if asked for), then the render (if an output is given); the images are kept only
    // when every step succeeds.
    void Render();

private:
    void renderOutputs(ImagesOfRun& images);
    void compareThreadCounts(std::vector<FrameStats>* one, std::vector<FrameStats>* many, TileCosts* costs) const;

    const Options& options;
    PreparedScene prepared;
    RunStreams streams;
    ImageFileSettings coding;
    int threads;
};
