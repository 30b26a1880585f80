/*
 * Turns the command line into an Options value in one pass from left to right, then checks that
 * what the chosen mode needs is there. Each problem with an argument ends the parse with a
 * UsageError that names the option, so a caller gets either a complete set of options or none.
 * Options that take a single value keep the last one given, while outputs and overrides collect
 * all of theirs in order. The help text is a separate constant that parsing never consults.
 */
#include "refhost/Options.h"

#include <cstdlib>

namespace {

// A raw string: line breaks, quotes and backslashes are printed as typed, and a closing
// parenthesis directly followed by a double quote would end it early. The options and defaults
// named here are not derived from ParseOptions, so a change there has to be repeated by hand.
const char* const kHelp = R"(vq_render: renders a planet scene through a plug-in module, as a host does.

Usage:
  vq_render --module MODULE --scene SCENE --output IMAGE [options]
  vq_render --module MODULE --scene SCENE --preview IMAGE [--output IMAGE] [options]
  vq_render --module MODULE --list

The module is loaded through its four exports (Version, AboutString, NumPlugs, Plugin) and never
linked. The scene file (JSON) gives the planet, camera, lights and the atmosphere with its
parameters; see docs/scene-format.md.

Options:
  --module FILE       the plug-in module to load (vq_fog_e6.so, vq_fog_e6.dll).
  --scene FILE        the scene file to render.
  --output FILE       write the final render to FILE; the extension chooses the format:
                      .png  8-bit RGB, sRGB transfer (see --transfer), values clamped to 0..1;
                      .pfm  linear 32-bit float RGB (portable float map), values as rendered.
                      May be given more than once (e.g. a .png and a .pfm of the same render).
  --preview FILE      render a sky preview to FILE first: one SkyColors batch per row with the
                      render flag off, over the camera's preview field of view, as a host's sky
                      preview does (it is where the "Surface" learns its step scale). Every
                      preview ray starts black: the image shows only what the atmosphere gives.
                      With --output as well, the final render follows, with whatever the
                      preview taught the plug-ins (preview, then render, as a user works).
  --threads N         render threads; 0 (the default) uses every core. Each thread renders
                      whole rows on its own clone of the atmosphere.
  --compare-threads   render on one thread and on --threads threads by turns, three times each,
                      and report every time and the speed-up of the medians; the images written
                      are those of the last render on --threads threads.
  --set [SLOT:]NAME=VALUE
                      set a parameter after the scene is loaded, as an edit: NAME as in a scene
                      file ("Caching", "Shadows/Density", "#17"), VALUE as in a scene file
                      (a number, true/false, [r,g,b], or an expression). With SLOT, the
                      parameter of the sub-atmosphere in that slot of the root. Repeatable.
  --frames A-B[:STEP]
                      of an animated scene (one with an "animation" section), render frames A
                      to B, every STEP-th (default: every frame of the animation). A frame gives
                      the same image whether it is rendered alone or within a sequence.
                      Outputs are numbered: the last run of '#' in the file name becomes the
                      frame number, padded with zeros (out/flyby.####.png gives
                      out/flyby.0012.png); a single frame may be written to a plain name.
  --resume            with an animated scene, skip the frames whose images all exist already
                      (an image only appears under its name once it is complete).
  --list-frames       with an animated scene, print the files of every selected frame, one
                      line each ("FRAME<tab>FILE"), and render nothing (for scripts that split
                      an animation into tasks or check that every frame is there).
  --width N, --height N
                      override the scene's image size (pixels).
  --transfer srgb|linear
                      how PNG codes are made from linear values: srgb (default) encodes with the
                      sRGB curve and tags the file sRGB; linear stores the clamped values as they
                      are (for images whose film stage already applied a gamma), tagged gamma 1.
  --no-progress       no progress bar (it is drawn on standard error only when that is a
                      terminal).
  --quiet             no summary.
  --list              list the module's plug-in types with their parameters, curves and slots.
  --help              this text.

Summary (standard output): image size, time, threads, eye rays and atmosphere calls, host
parameter evaluations per pixel (reads of the plug-ins' parameters during the frame), and the
module's own statistics, summed over the render threads' clones (the module writes them to its
debug log, c:\qelvo\zarnholm\log.txt in the working directory, from which they are read).

Exit status: 0 on success; 1 for a bad scene, module or image file (the message names the file,
the field and, where known, the line) and for a render with no finite pixel (every pixel NaN or
infinite; pixels that are not finite are counted in a warning and in the summary, with the first
of them); 2 for a bad command line. A failed run leaves no image
behind: images are written under a temporary name and renamed when complete, and those already
written (a preview before its render) are removed again when a later step fails.
)";

// Accepts a whole decimal number between lo and hi, both included. strtol stops at the first
// character it cannot use, so "12x" leaves end at the x and is refused. A number too large for
// long comes back as the limit of that type, which lies far outside the ranges used below.
int readInt(const std::string& option, const std::string& text, int lo, int hi) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // The test for empty text is needed because strtol gives 0 for it with end at the terminator,
    // which would pass as a valid 0 for --threads.
    if (text.empty() || *end != '\0' || value < lo || value > hi)
        throw UsageError(option + ": expected a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", found \"" + text + "\"");
    // Loses nothing, since the value now lies between two ints.
    return static_cast<int>(value);
}

}  // namespace

const char* HelpText() { return kHelp; }

// Starts at 1 because argv[0] is the program's name. Arguments are judged one at a time, so the
// first bad one is reported, and the checks for missing options wait until the whole line has been
// read, which lets options come in any order.
Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option; that is why i is captured by reference. The value is taken whatever it looks
        // like: "--module --list" makes "--list" the module name.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + ": expected a value after it");
            return argv[++i];
        };
        // Only sets a flag, so the rest of the line is still parsed and an unknown option after
        // --help is still an error.
        if (arg == "--help" || arg == "-h") o.help = true;
        else if (arg == "--module") o.module = value();
        else if (arg == "--scene") o.scene = value();
        else if (arg == "--output") {
            std::string file = value();
            // Checked here so that a wrong extension is reported at once; WriteImage would notice
            // it only when the image is ready to be written.
            if (!IsImageFileName(file)) throw UsageError("--output " + file + ": expected a file name ending in .png or .pfm");
            o.outputs.push_back(file);
        } else if (arg == "--preview") {
            o.preview = value();
            // This also refuses an empty name, so an empty preview after parsing means that the
            // option was not given.
            if (!IsImageFileName(o.preview)) throw UsageError("--preview " + o.preview + ": expected a file name ending in .png or .pfm");
        } else if (arg == "--threads") o.threads = readInt(arg, value(), 0, 1024);
        else if (arg == "--width") o.width = readInt(arg, value(), 1, 16384);
        else if (arg == "--height") o.height = readInt(arg, value(), 1, 16384);
        else if (arg == "--set") o.overrides.push_back(value());
        else if (arg == "--frames") {
            std::string range = value();
            try {
                o.frames = ParseFrameRange(range);
            } catch (const std::invalid_argument& e) {
                // Turns the range parser's exception into the one used for the rest of the command
                // line, adding the option and the text that was given.
                throw UsageError("--frames " + range + ": " + e.what());
            }
        } else if (arg == "--resume") o.resume = true;
        else if (arg == "--list-frames") o.listFrames = true;
        else if (arg == "--compare-threads") o.compareThreads = true;
        else if (arg == "--no-progress") o.progress = false;
        else if (arg == "--quiet") o.quiet = true;
        else if (arg == "--list") o.list = true;
        else if (arg == "--transfer") {
            std::string t = value();
            if (t == "srgb") o.transfer = Transfer::Srgb;
            else if (t == "linear") o.transfer = Transfer::Linear;
            else throw UsageError("--transfer: expected srgb or linear, found \"" + t + "\"");
        } else throw UsageError(arg + ": unknown option (see --help)");
    }
    // The order of these checks sets what each mode requires: help needs nothing, --list only a
    // module, and everything else, --list-frames included, also a scene and at least one image
    // name.
    if (o.help) return o;
    if (o.module.empty()) throw UsageError("--module: missing; expected the plug-in module to load");
    if (o.list) return o;
    if (o.scene.empty()) throw UsageError("--scene: missing; expected the scene file to render");
    // Either kind of image is enough, so a preview can be rendered without a final image.
    if (o.outputs.empty() && o.preview.empty())
        throw UsageError("--output: missing; expected an image to write (.png or .pfm), or --preview");
    return o;
}
