#pragma once
// The command line of vq_render. The options are defined once, in Options.cpp, grouped by what
// they concern; --help is generated from those definitions.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/animation/FrameNumbering.h"
#include "refhost/image/Image.h"
#include "refhost/render/TileGrid.h"

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::vector<std::string> modules;  // every --module, in the order given
    std::string scene;
    std::vector<std::string> outputs;
    std::string preview;
    std::vector<std::string> overrides;      // [SLOT:]NAME=VALUE or scene.path=VALUE
    int threads = 0;                         // 0: every core
    int width = 0, height = 0;               // 0: as the scene says
    std::optional<FrameRange> frames;        // of an animated scene; none: all its frames
    bool resume = false;                     // skip frames whose images are all there
    bool listFrames = false;                 // print each frame's files instead of rendering
    bool missingFrames = false;              // print the frames whose images are not all whole
    std::optional<TileRange> tiles;          // of the tiles the render renders; none: all of them
    bool listTiles = false;                  // print the tiles the render would render
    std::vector<std::string> merges;         // tile parts to merge into the outputs instead of rendering
    std::optional<std::uint64_t> maxMemory;  // bytes a render may take; none: what the machine has
    bool compareThreads = false;
    bool progress = true;
    bool quiet = false;
    bool list = false;
    std::string listType;  // of --list: one plug-in type only; "": every type
    bool help = false;
    bool version = false;
    bool usage = false;  // run with no arguments at all
    Transfer transfer = Transfer::Srgb;
    ImageEncoding encoding;  // PNG depth and EXR channel type (transfer aside)
    // Sampling as the command line sets it over the scene's; none: as the scene says.
    std::optional<int> samplesPerPixel;
    std::optional<std::string> filter;  // "box", "gaussian", "mitchell"
    std::optional<std::uint64_t> seed;
    std::optional<PixelWindow> crop;
    bool check = false;     // read and check everything, render nothing
    bool serve = false;     // serve the live preview page instead of rendering to files
    int port = 8080;        // of --serve, on 127.0.0.1; 0: any free port
    std::string moduleLog;  // where the module's debug log of the run is kept; empty: nowhere
    std::string folder;     // the working folder the command line's files are named from
};

// A file of the command line as the folder the run started in names it. The runs open their
// files by these paths: the module works in a folder of its own (ModuleFolder).
std::string ResolvedPath(const Options& options, const std::string& file);

// The render threads of a run: --threads, or one per core.
int ThreadsFor(const Options& options);

// Throws UsageError with a message that names the option and what it expects.
Options ParseOptions(int argc, char** argv);
// --help: generated from the option definitions.
std::string HelpText();
// What a run without arguments prints: how to call the program, and where the rest is told.
std::string UsageText();
std::string VersionText();
