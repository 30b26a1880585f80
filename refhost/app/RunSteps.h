#pragma once
// The steps the render runs share: the images' coding, the output checks made before anything is
// rendered, the preview, and writing a frame's images once its pixels are judged.
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "loader/ModuleSet.h"
#include "refhost/app/Options.h"
#include "refhost/image/Image.h"
#include "refhost/render/RenderMemory.h"
#include "refhost/render/Renderer.h"
#include "refhost/scene/Scene.h"

// Where a run reports: summaries on out, warnings on err.
struct RunStreams {
    std::ostream& out;
    std::ostream& err;
};

// Every image of the run is coded alike and records the scene and the modules.
ImageFileSettings ImageCodingOf(const Options& options, const Scene& scene, const vqload::ModuleSet& modules);

std::string DescribeAtmosphere(const Scene& scene);
std::string JoinFiles(const std::vector<std::string>& files);  // "a.png, a.pfm"

// Each file's folder takes a new file (the first file of each folder is tried); throws as the
// image's writing would. Files are named as on the command line (ResolvedPath finds them).
void CheckFilesCanBeCreated(const Options& options, const std::vector<std::string>& files);

// Names pixels that are not finite on err; when no pixel is finite nothing is written and the
// run fails. Otherwise writes the frame to every file, with the frame's render time.
void WriteFrame(RunStreams streams, const Options& options, ImagesOfRun& images, const Frame& frame,
                const std::vector<std::string>& files, const ImageFileSettings& coding, const std::string& what);
// After the frame's summary: the run fails when no pixel of the frame was finite.
void RefuseNothingFinite(const Frame& frame, const std::string& what);

// --check: the render's own lines after the scene's: the frames (of a sequence) and the estimated
// peak memory with the limit it must fit.
void PrintRenderCheck(std::ostream& out, const Options& options, const Scene& scene, const std::vector<int>& frames,
                      int threads);
// --check's memory line: the estimate on the threads, and the limit it must fit.
void PrintMemoryCheck(std::ostream& out, const Options& options, const MemoryEstimate& estimate, int threads);
// The render's peak memory, estimated before anything is allocated; refused (std::runtime_error)
// when it cannot fit.
void RefuseWhatCannotFit(const Options& options, const Scene& scene, int threads, const std::string& what);

// A split render writes tile parts only, and a tile part holds a still's tiles (UsageError).
void CheckTileOutputs(const Options& options, const Scene& scene);
// --list-tiles: what a split of the render may share out, "NUMBER<tab>X0,Y0,X1,Y1" each.
void ListTiles(std::ostream& out, const Scene& scene);
// --merge: the parts' tiles into the outputs, as the whole render would write them.
void RunMerge(RunStreams streams, const Options& options, const Scene& scene, const ImageFileSettings& coding);

// The sky preview of --preview, written and summarised; the atmosphere must exist (checked by the
// run's preparation).
void RenderPreview(RunStreams streams, const Options& options, const Scene& scene, Atmosphere& atmosphere,
                   const ImageFileSettings& coding, ImagesOfRun& images);
// The preview needs an atmosphere: a fault of the scene (std::runtime_error).
void CheckPreviewPossible(const Options& options, const Scene& scene, const Atmosphere* atmosphere);
