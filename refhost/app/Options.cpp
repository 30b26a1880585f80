/*
 * Turns the command line into an Options: CLI11 splits it and checks single values, and the code
 * here adds the rules that span several options. ParseOptions binds the option groups to one
 * Options object, parses, refuses leftovers and then checks that the chosen mode has what it
 * needs. An empty command line, --help and --version return before that last check. Errors from
 * CLI11 leave as UsageError, like those found here. The working folder is recorded last, so that
 * ResolvedPath can still find the user's files after the process has changed folder.
 */
#include "refhost/app/Options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <CLI/CLI.hpp>

#include "refhost/render/TileParts.h"
#include "refhost/scene/Scene.h"

namespace {

constexpr const char* kVersion = "vq_render 1.1 (plug-in interface 3.0)";
constexpr int kMaxThreads = 1024;
// 9007199254740992, the bound up to which a double holds every whole number exactly. It has 16
// digits, and the length test in seedNumber relies on that.
constexpr unsigned long long kMaxSeed = 1ull << 53;
constexpr int kMaxImageSide = 16384;
constexpr int kMaxPort = 65535;
constexpr std::size_t kDescriptionColumn = 26;

// Shown both by --help, through HelpFormatter, and by UsageText.
const char* const kUsageLines =
    "Usage:\n"
    "  vq_render --module MODULE --scene SCENE --output IMAGE [options]\n"
    "  vq_render --module MODULE --scene SCENE --preview IMAGE [--output IMAGE] [options]\n"
    "  vq_render --module MODULE --scene SCENE --check [options]\n"
    "  vq_render --module MODULE --scene SCENE --serve [--port N] [options]\n"
    "  vq_render --module MODULE --list [TYPE]\n";

const char* const kDescription =
    "vq_render: renders a planet scene through a plug-in module, as a host does.\n"
    "\n"
    "The module is loaded through its four exports (Version, AboutString, NumPlugs, Plugin) and\n"
    "never linked. The scene file (JSON) gives the planet, camera, lights and the atmosphere with\n"
    "its parameters; see docs/scene-format.md.";

// A raw string: the backslashes of the log's path and the line breaks are printed as they stand
// here.
const char* const kFooter = R"(Summary (standard output): image size, time, threads, eye rays and atmosphere calls, host
parameter evaluations per pixel (reads of the plug-ins' parameters during the frame), and the
module's own statistics, summed over the tiles' clones (the module writes them to its debug
log, c:\qelvo\zarnholm\log.txt in its working folder, from which they are read; each run gives
the module a folder of its own under the temporary folder and removes it at the end, so that no
log is left behind: --module-log keeps it).

Exit status: 0 on success; 1 for a bad scene, module or image file (the message names the file,
the field and, where known, the line), for a render with no finite pixel (every pixel NaN or
infinite; pixels that are not finite are counted in a warning and in the summary, with the first
of them) and for a render whose estimated peak memory is above the limit (the message gives
both); 2 for a bad command line. A failed run leaves no image
behind: images are written under a temporary name and renamed when complete, and those already
written (a preview before its render) are removed again when a later step fails.)";

// The usage lines in place of CLI11's one-line "Usage: vq_render [OPTIONS]".
class HelpFormatter : public CLI::Formatter {
public:
    // Both arguments are ignored: the text is fixed whatever options the app holds, so a new mode
    // has to be added to kUsageLines by hand.
    std::string make_usage(const CLI::App*, std::string) const override { return std::string("\n") + kUsageLines; }
};

// A whole number in [lo, hi]; checked on the text, so that the message quotes what was given.
CLI::Validator wholeNumber(int lo, int hi) {
    // CLI11 takes an empty string from a validator as "accepted" and anything else as the error
    // message, which reaches ParseOptions as a ParseError. The other validators here follow the
    // same convention.
    return CLI::Validator(
        [lo, hi](std::string& text) -> std::string {
            char* end = nullptr;
            long value = std::strtol(text.c_str(), &end, 10);
            // strtol stops at the first character it cannot use, so "12x" leaves end on the 'x'
            // and is refused. Empty text needs a test of its own: it gives 0 with end on the
            // terminator, which a range starting at 0 would accept.
            if (text.empty() || *end != '\0' || value < lo || value > hi)
                return "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                       ", found \"" + text + "\"";
            return std::string();
        },
        "", "whole number");
}

// A seed as the scene file takes it: a whole number from 0 to 2^53.
CLI::Validator seedNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // The length test comes before the conversion and keeps it from overflowing: 16 digits
            // are at most 9999999999999999, well within 64 bits. Signs and blanks, which strtoull
            // would take, are refused by the digit test. 9007199254740992 passes and
            // 9007199254740993 does not.
            const bool digits =
                !text.empty() && text.size() <= 16 && text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || std::strtoull(text.c_str(), nullptr, 10) > kMaxSeed)
                return "expected a whole number from 0 to 2^53, found \"" + text + "\"";
            return std::string();
        },
        "", "seed");
}

CLI::Validator oneOf(const std::vector<std::string>& words) {
    // The words are captured by value because the validator is kept by the option and outlives the
    // list passed in.
    return CLI::Validator(
        [words](std::string& text) -> std::string {
            // The match is exact, case included. The list grows while the words are compared and
            // is used only if none fits: "Box" gives "expected box or gaussian or mitchell, found
            // "Box"".
            std::string list;
            for (const std::string& w : words) {
                if (w == text) return std::string();
                list += (list.empty() ? "" : " or ") + w;
            }
            return "expected " + list + ", found \"" + text + "\"";
        },
        "", "word");
}

// "A-B": whole numbers from 0, A <= B.
bool parseTileRange(const std::string& text, TileRange* range) {
    // Splits at the first dash, so in "1-2-3" the second part is "2-3" and fails the digit test.
    // The next line refuses an empty part on either side, which the digit test alone would let
    // through to stoi.
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == text.size()) return false;
    const std::string first = text.substr(0, dash), last = text.substr(dash + 1);
    const auto number = [](const std::string& digits, int* value) {
        // Nine digits are at most 999999999, which fits an int, so stoi cannot throw out of range.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return false;
        *value = std::stoi(digits);
        return true;
    };
    // The comparison comes last because it needs both numbers read. On failure the range may be
    // half written: "3-x" has already set first to 3.
    return number(first, &range->first) && number(last, &range->last) && range->first <= range->last;
}

CLI::Validator imageFileName() {
    return CLI::Validator(
        [](std::string& file) -> std::string {
            // The message starts with the file name, so that with several --output values it shows
            // which one was refused.
            return IsImageFileName(file) || IsTilePartName(file)
                       ? std::string()
                       : file + ": expected a file name ending in .png, .pfm or .exr (or .tiles, a tile part)";
        },
        "", "image file");
}

void defineInputs(CLI::App& app, Options& o) {
    // A list option of CLI11 would by default go on taking the values that follow it. With
    // allow_extra_args(false) each --module takes one value and repeating the option appends;
    // --set, --output and --merge work the same way.
    app.add_option("--module", o.modules,
                   "a plug-in module to load (vq_fog_e6.so, vq_fog_e6.dll). Repeatable: the\n"
                   "scene may use the plug-in types of every module given (a sub-atmosphere\n"
                   "of one in the root of another); each type name from one module only.")
        ->type_name("FILE")
        ->allow_extra_args(false);
    app.add_option("--scene", o.scene, "the scene file to render.")->type_name("FILE");
    app.add_option("--set", o.overrides,
                   "set a parameter after the scene is loaded, as an edit: NAME as in a scene\n"
                   "file (\"Caching\", \"Shadows/Density\", \"#17\"), VALUE as in a scene file\n"
                   "(a number, true/false, [r,g,b], or an expression). With SLOT, the\n"
                   "parameter of the sub-atmosphere in that slot of the root.\n"
                   "A PATH of the scene instead (camera.fieldOfView, planet.radius,\n"
                   "lights[0].direction, sampling.samplesPerPixel, ...) sets that field before\n"
                   "the scene is read, under the same checks as in the file. Repeatable.")
        ->type_name("[SLOT:]NAME=VALUE|PATH=VALUE")
        ->allow_extra_args(false);
    // TYPE may be left out, so listType cannot show that a bare --list was given. ParseOptions
    // sets o.list from the option's count instead.
    app.add_option("--list", o.listType,
                   "list the modules' plug-in types with their parameters, curves and slots,\n"
                   "each with its unit and what it does (docs/parameters.md has the same);\n"
                   "with TYPE (\"Surface\", \"Volumetrics\", ...) that type only.")
        ->type_name("[TYPE]")
        ->expected(0, 1);
    app.add_flag("--check", o.check,
                 "read and check the scene, its edits and every expression against the\n"
                 "module, print what would be rendered, and render nothing (exit 0 or 1).");
}

void defineOutputs(CLI::App& app, Options& o) {
    app.add_option("--output", o.outputs,
                   "write the final render to FILE; the extension chooses the format:\n"
                   ".png  8- or 16-bit RGB (--png-depth), sRGB transfer (see --transfer),\n"
                   "      values clamped to 0..1;\n"
                   ".pfm  linear 32-bit float RGB (portable float map), values as rendered;\n"
                   ".exr  OpenEXR, linear RGB, half or float (--exr-type), values as rendered,\n"
                   "      with the scene file, the module's about text and the render time\n"
                   "      in its header.\n"
                   "May be given more than once (e.g. a .png and a .pfm of the same render).")
        ->type_name("FILE")
        ->allow_extra_args(false)
        ->check(imageFileName());
    // With take_last a repeated option is not an error and the last value counts, where CLI11
    // would otherwise refuse the second one. The other single-valued options with take_last behave
    // alike.
    app.add_option("--preview", o.preview,
                   "render a sky preview to FILE first: one SkyColors batch per row with the\n"
                   "render flag off, over the camera's preview field of view, as a host's sky\n"
                   "preview does (it is where the \"Surface\" learns its step scale). Every\n"
                   "preview ray starts black: the image shows only what the atmosphere gives.\n"
                   "With --output as well, the final render follows, with whatever the\n"
                   "preview taught the plug-ins (preview, then render, as a user works).")
        ->type_name("FILE")
        ->check(imageFileName())
        ->take_last();
    // CLI11 runs the check before this callback, so t is one of the two words and everything but
    // "linear" means srgb. --png-depth and --exr-type lean on the same order. Without the option
    // the callback does not run and the default in Options stays.
    app.add_option_function<std::string>(
           "--transfer", [&o](const std::string& t) { o.transfer = t == "linear" ? Transfer::Linear : Transfer::Srgb; },
           "how PNG codes are made from linear values: srgb (default) encodes with the\n"
           "sRGB curve and tags the file sRGB; linear stores the clamped values as they\n"
           "are (for images whose film stage already applied a gamma), tagged gamma 1.")
        ->type_name("srgb|linear")
        ->check(oneOf({"srgb", "linear"}))
        ->take_last();
    app.add_option_function<std::string>(
           "--png-depth", [&o](const std::string& d) { o.encoding.pngDepth = d == "16" ? 16 : 8; },
           "bits per channel of PNG images: 8 (the default) or 16.")
        ->type_name("8|16")
        ->check(oneOf({"8", "16"}))
        ->take_last();
    app.add_option_function<std::string>(
           "--exr-type",
           [&o](const std::string& t) { o.encoding.exrType = t == "float" ? ExrType::Float : ExrType::Half; },
           "the channel type of EXR images: half (the default, 16-bit float) or float\n"
           "(32-bit).")
        ->type_name("half|float")
        ->check(oneOf({"half", "float"}))
        ->take_last();
}

// Four whole numbers, comma-separated and each within int; a number out of that range is refused,
// not wrapped into it.
bool readCorners(const std::string& text, PixelWindow& w) {
    // The corners are written as they are read, so a false result can leave w partly filled; the
    // caller passes a window of its own and drops it on failure.
    int* corners[4] = {&w.x0, &w.y0, &w.x1, &w.y1};
    const char* at = text.c_str();
    for (int i = 0; i < 4; ++i) {
        // A comma is expected before every number but the first, and at moves past it here.
        if (i > 0 && *at++ != ',') return false;
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // make a good number look bad.
        errno = 0;
        const long value = std::strtol(at, &end, 10);
        // end == at means that no number was found, as in "0,,5,5". The int limits matter where
        // long has 64 bits: 4294967296 fits there but would turn into 0 in the cast below.
        if (end == at || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
        *corners[i] = static_cast<int>(value);
        at = end;
    }
    // Text after the fourth number, such as a fifth one, makes the whole value invalid.
    return *at == '\0';
}

// X0,Y0,X1,Y1: four whole numbers, the window's corners (X1, Y1 exclusive).
CLI::Validator cropWindow(Options& o) {
    // --crop is defined without a variable to fill, so this check also stores the window. o must
    // therefore outlive the app that holds the validator.
    return CLI::Validator(
        [&o](std::string& text) -> std::string {
            PixelWindow w;
            // Since X1 and Y1 are exclusive, equal corners would be an empty window: 0,0,1,1 is
            // the smallest accepted and holds one pixel. The window is not compared with the
            // image's size here, because that may come from the scene, which is not read yet.
            if (!readCorners(text, w) || w.x0 < 0 || w.y0 < 0 || w.x1 <= w.x0 || w.y1 <= w.y0)
                return "expected X0,Y0,X1,Y1, whole numbers with 0 <= X0 < X1 and 0 <= Y0 < Y1, found \"" + text + "\"";
            o.crop = w;
            return std::string();
        },
        "", "window");
}

void defineSampling(CLI::App& app, Options& o) {
    app.add_option("--spp", o.samplesPerPixel,
                   "eye rays per pixel (default: the scene's sampling.samplesPerPixel, else 1):\n"
                   "stratified over the pixel, each jittered within its stratum, the same\n"
                   "for a given --seed on any number of threads. 1 is the pixel's centre.")
        ->type_name("N")
        ->check(wholeNumber(1, kMaxSamplesPerPixel))
        ->take_last();
    app.add_option("--filter", o.filter,
                   "the reconstruction filter that weighs the eye rays into pixels: box (the\n"
                   "default: the pixel's own rays, averaged), gaussian (radius 1.5 pixels) or\n"
                   "mitchell (Mitchell-Netravali, B = C = 1/3, radius 2 pixels).")
        ->type_name("box|gaussian|mitchell")
        ->check(oneOf({"box", "gaussian", "mitchell"}))
        ->take_last();
    app.add_option("--seed", o.seed, "the seed of the jitter (default: the scene's sampling.seed, else 0).")
        ->type_name("N")
        ->check(seedNumber())
        ->take_last();
    app.add_option("--crop",
                   "render only the pixels X0 <= x < X1, Y0 <= y < Y1; PNG and PFM hold\n"
                   "the whole frame, black outside, EXR the window as its data window.")
        ->type_name("X0,Y0,X1,Y1")
        ->check(cropWindow(o))
        ->take_last();
}

void defineRendering(CLI::App& app, Options& o) {
    // A 0 is stored as given; ThreadsFor turns it into a real count, so code that needs the number
    // of threads should ask there and not read o.threads.
    app.add_option("--threads", o.threads,
                   "render threads; 0 (the default) uses every core. Each thread renders\n"
                   "whole tiles (64 x 64 pixels), each on a clone of the atmosphere of its own.")
        ->type_name("N")
        ->check(wholeNumber(0, kMaxThreads))
        ->take_last();
    app.add_option("--width", o.width, "override the scene's image width (pixels).")
        ->type_name("N")
        ->check(wholeNumber(1, kMaxImageSide))
        ->take_last();
    app.add_option("--height", o.height, "override the scene's image height (pixels).")
        ->type_name("N")
        ->check(wholeNumber(1, kMaxImageSide))
        ->take_last();
    app.add_option_function<std::string>(
           "--tiles",
           [&o](const std::string& text) {
               // Parsed into a local first, so that o.tiles is assigned only from a range that was
               // read completely.
               TileRange range;
               // A ValidationError thrown inside a callback comes out of app.parse as a
               // ParseError, so ParseOptions reports it like any other bad value.
               if (!parseTileRange(text, &range))
                   throw CLI::ValidationError("--tiles " + text + ": expected A-B, tile numbers from 0 with A <= B");
               o.tiles = range;
           },
           "render only tiles A to B of those the render has (numbered from 0 as\n"
           "--list-tiles prints them) into a tile part (--output NAME.tiles), for a\n"
           "frame split across processes; --merge puts the parts together.")
        ->type_name("A-B")
        ->take_last();
    app.add_flag("--list-tiles", o.listTiles,
                 "print the tiles the render would render, one line each\n"
                 "(\"NUMBER<tab>X0,Y0,X1,Y1\"), and render nothing.");
    app.add_option("--merge", o.merges,
                   "instead of rendering, put the tile parts together (every tile of the\n"
                   "render in one of them) and write the outputs, exactly as a render of the\n"
                   "whole frame writes them. Repeatable.")
        ->type_name("PART")
        ->allow_extra_args(false);
    // MiB to bytes. The value is widened before the shift: 4096 << 20 is 4294967296, which a
    // 32-bit int cannot hold. The largest value accepted stays below 2^51.
    app.add_option_function<int>(
           "--max-memory", [&o](int megabytes) { o.maxMemory = static_cast<std::uint64_t>(megabytes) << 20; },
           "refuse a render whose estimated peak memory is above N MiB (default:\n"
           "the memory available, or the process's limits if lower).")
        ->type_name("N")
        ->check(wholeNumber(1, INT_MAX))
        ->take_last();
    app.add_flag("--compare-threads", o.compareThreads,
                 "render on one thread and on --threads threads by turns, three times each,\n"
                 "and report every time and the speed-up of the medians; for the last render on\n"
                 "--threads threads also its dearest tile's share of the tiles' time and what\n"
                 "each thread did (tiles, busy and processor time, clones, preparation, idle at\n"
                 "the end). The images written are those of the last render on --threads threads.");
}

void defineServing(CLI::App& app, Options& o) {
    app.add_flag("--serve", o.serve,
                 "serve a live preview of the scene in the browser on 127.0.0.1: the image,\n"
                 "rendered coarse first and then in full, the plug-ins' parameters, the\n"
                 "camera and the lights, edited as a host edits them; \"Save\" writes the\n"
                 "edited scene. An animated scene opens at its first frame (or the first of\n"
                 "--frames), with a slider over its frames. Runs until interrupted.");
    app.add_option("--port", o.port, "the port of --serve (default 8080; 0: any free port, printed).")
        ->type_name("N")
        ->check(wholeNumber(0, kMaxPort))
        ->take_last();
}

void defineAnimation(CLI::App& app, Options& o) {
    app.add_option_function<std::string>(
           "--frames",
           [&o](const std::string& range) {
               // ParseFrameRange throws std::invalid_argument, which the handlers in ParseOptions
               // do not catch. It is turned into a ValidationError here, with the option and the
               // given text put before the reason.
               try {
                   o.frames = ParseFrameRange(range);
               } catch (const std::invalid_argument& e) {
                   throw CLI::ValidationError("--frames " + range + ": " + e.what());
               }
           },
           "of an animated scene (one with an \"animation\" section), render frames A\n"
           "to B, every STEP-th (default: every frame of the animation). A frame gives\n"
           "the same image whether it is rendered alone or within a sequence.\n"
           "Outputs are numbered: the last run of '#' in the file name becomes the\n"
           "frame number, padded with zeros (out/flyby.####.png gives\n"
           "out/flyby.0012.png); a single frame may be written to a plain name.")
        ->type_name("A-B[:STEP]")
        ->take_last();
    app.add_flag("--resume", o.resume,
                 "with an animated scene, skip the frames whose images are all whole\n"
                 "already (each decodes at the frame's size); others are rendered again.");
    app.add_flag("--missing-frames", o.missingFrames,
                 "with an animated scene, print the selected frames whose images are not\n"
                 "all whole (missing, empty, truncated or not decodable: what --resume\n"
                 "renders again), one line each, and render nothing.");
    app.add_flag("--list-frames", o.listFrames,
                 "with an animated scene, print the files of every selected frame, one\n"
                 "line each (\"FRAME<tab>FILE\"), and render nothing (for scripts that split\n"
                 "an animation into tasks or check that every frame is there).");
}

void defineReports(CLI::App& app, Options& o) {
    // This flag has to clear a field, while a flag bound to a bool sets it, hence the callback.
    app.add_flag_callback(
        "--no-progress", [&o] { o.progress = false; },
        "no progress bar. Without this option a bar, with the time left at the\n"
        "pace of the tiles done so far (for a sequence: frame i of N, and the time\n"
        "left for the whole sequence), is drawn on standard error when that is a\n"
        "terminal.");
    app.add_flag("--quiet", o.quiet, "no summary.");
    app.add_option("--module-log", o.moduleLog,
                   "keep the module's debug log of this run in FILE (replaced). The module\n"
                   "writes it in a working folder of the run's own, which is removed at the\n"
                   "end; the summary's module statistics are read from it.")
        ->type_name("FILE")
        ->take_last();
    // An ordinary flag to CLI11, so unlike --help it does not stop the parse: a bad value or an
    // unknown option elsewhere on the line is still reported first.
    app.add_flag("--version", o.version, "the program's version and the plug-in interface it hosts.");
}

// The options are bound to o by reference, directly or through callbacks, so o must stay in place
// and alive until the app has parsed.
void defineOptions(CLI::App& app, Options& o) {
    // The column width belongs to the formatter object, so the formatter is replaced first; a
    // width set before would go to the one thrown away.
    app.formatter(std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width(kDescriptionColumn);
    app.set_help_flag("--help,-h", "this text.");
    app.footer(kFooter);
    // Anything left unparsed is reported in this program's own words.
    app.allow_extras();
    // The help lists the options in the order in which they are defined, so the order of these
    // calls is the order of its text.
    defineInputs(app, o);
    defineOutputs(app, o);
    defineSampling(app, o);
    defineRendering(app, o);
    defineServing(app, o);
    defineAnimation(app, o);
    defineReports(app, o);
}

// CLI11's messages begin with the option's name ("--module: 1 required FILE missing").
std::string optionNamed(const std::string& message) { return message.substr(0, message.find(':')); }

// Throws on every path, which ParseOptions needs: after its handler it would otherwise go on with
// options that were only partly read.
void rethrowInOwnWords(const CLI::ParseError& e) {
    const std::string message = e.what();
    // CLI11 uses ArgumentMismatch for too many values as well, so the text is searched too.
    // "--module: 1 required FILE missing" becomes "--module: expected a value after it"; other
    // messages pass unchanged.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && message.find("missing") != std::string::npos)
        throw UsageError(optionNamed(message) + ": expected a value after it");
    throw UsageError(message);
}

// allow_extras makes CLI11 collect what it does not know instead of throwing, so without this call
// a misspelt option would be dropped silently. Only the first leftover is reported.
void refuseExtras(const CLI::App& app) {
    const std::vector<std::string> extras = app.remaining();
    if (extras.empty()) return;
    const std::string& first = extras.front();
    // rfind with position 0 can match only at the start, which makes it a "begins with" test. A
    // stray negative number such as -5 is therefore reported as an unknown option.
    if (first.rfind('-', 0) == 0) throw UsageError(first + ": unknown option (see --help)");
    throw UsageError(first + ": unexpected argument; every value follows its option (see --help)");
}

// Brings different spellings of a path to one form, so that "a.png" and "./x/../a.png" compare
// equal. weakly_canonical also accepts a file that does not exist yet, which is usual for an
// output. Relative names are taken from the current folder, so this has to run while the process
// is still in the user's.
std::filesystem::path resolved(const std::string& file) {
    std::error_code ignored;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(file, ignored), ignored);
}

// The render would replace the preview without a word.
void refuseSharedFile(const Options& o) {
    if (o.preview.empty()) return;
    for (const std::string& output : o.outputs)
        if (resolved(output) == resolved(o.preview))
            throw UsageError("--preview " + o.preview + ": the same file as --output " + output +
                             "; expected another file for the preview");
}

// The modes are tested from the one that needs least to the one that needs most, and each returns
// before demands that do not concern it: --list needs only a module, --check and --serve also a
// scene, a render also an image to write. The order also settles combinations: with --check and
// --serve together, the rules of --check apply.
void checkRequired(const Options& o) {
    if (o.modules.empty()) throw UsageError("--module: missing; expected the plug-in module to load");
    if (o.list) return;
    if (o.scene.empty()) throw UsageError("--scene: missing; expected the scene file to render");
    // No output is required for a check, but a preview that shares its file with an output is
    // refused just as it would be for the render.
    if (o.check) {
        refuseSharedFile(o);
        return;
    }
    if (o.serve) {
        if (!o.outputs.empty() || !o.preview.empty())
            throw UsageError("--serve: renders to the page only; expected no --output or --preview with it");
        if (!o.moduleLog.empty())
            throw UsageError(
                "--module-log: --serve leaves the module's log in the working folder; expected no "
                "--module-log with it");
        return;
    }
    // Options such as --merge, --list-tiles, --list-frames and --missing-frames have no branch
    // above, so they too need an --output or --preview.
    if (o.outputs.empty() && o.preview.empty())
        throw UsageError(
            "--output: missing; expected an image to write (.png, .pfm or .exr), or --preview, or --check");
    refuseSharedFile(o);
}

}  // namespace

// Works on the text alone, without looking at the disk. With the folder /home/u, "../a.png"
// becomes "/home/a.png", while an absolute file replaces the folder and keeps its place. An empty
// name stays empty, so that an option not given is not mistaken for the folder itself.
std::string ResolvedPath(const Options& options, const std::string& file) {
    if (file.empty() || options.folder.empty()) return file;
    return (std::filesystem::path(options.folder) / file).lexically_normal().string();
}

int ThreadsFor(const Options& options) {
    if (options.threads > 0) return options.threads;
    // hardware_concurrency returns 0 when the number of cores cannot be told; one thread is used
    // then, so the result is at least 1.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

std::string HelpText() {
    CLI::App app(kDescription, "vq_render");
    // Only gives the definitions fields to bind to. Using the parser's own definitions keeps the
    // help in step with what is accepted.
    Options unused;
    defineOptions(app, unused);
    return app.help();
}

std::string UsageText() { return std::string(kUsageLines) + "\n'vq_render --help' explains every option.\n"; }

std::string VersionText() { return std::string(kVersion) + "\n"; }

Options ParseOptions(int argc, char** argv) {
    Options o;
    // A bare call is answered with the usage flag and not with an error; checkRequired would
    // otherwise complain of the missing --module.
    if (argc <= 1) {
        o.usage = true;
        return o;
    }
    CLI::App app(kDescription, "vq_render");
    defineOptions(app, o);
    // CallForHelp is itself a ParseError in CLI11, so its handler must come first, or --help would
    // end as a UsageError.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        o.help = true;
        return o;
    } catch (const CLI::ParseError& e) {
        rethrowInOwnWords(e);
    }
    refuseExtras(app);
    o.list = app.count("--list") > 0;
    // The version needs no module or scene. On this early return, as on the two above, folder
    // stays unset.
    if (o.version) return o;
    checkRequired(o);
    std::error_code ignored;
    // Taken before a ModuleFolder moves the process elsewhere. If the folder cannot be read the
    // string is empty, and ResolvedPath then returns names unchanged.
    o.folder = std::filesystem::current_path(ignored).string();
    return o;
}
