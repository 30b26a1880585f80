/*
 * Turns the results of a run into text: the figures of a rendered frame, the comparison of thread
 * counts, the plug-in types of the loaded modules, and a scene as checked. The public functions
 * write to the caller's stream and keep nothing between calls; the helpers do the counting,
 * medians and word wrapping. As the same stream serves several reports, fixed notation set here is
 * cleared again before the function that set it returns. The plug-in listing creates an object of
 * each type it lists, because the parameters are read from a live object.
 */
#include "refhost/app/Summary.h"

#include <algorithm>
#include <iomanip>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "host/ParamObj.h"
#include "loader/ObjectLayout.h"
#include "paramdocs/ParameterDescriptions.h"
#include "refhost/image/NonFinitePixels.h"
#include "refhost/render/PixelSampling.h"
#include "refhost/scene/ParameterAssignment.h"

void PrintFrameSummary(std::ostream& out, const std::string& what, const Frame& frame,
                       const std::map<std::string, std::int64_t>& moduleCounters) {
    const FrameStats& s = frame.stats;
    const PixelWindow& window = frame.image.window;
    // Widened before the multiplication, so that a huge window cannot overflow int: 50000 x 50000
    // is 2.5 billion, beyond 32 bits signed.
    const double pixels = static_cast<double>(window.Width()) * window.Height();
    out << what << "\n";
    out << "  image        " << frame.image.width << " x " << frame.image.height << " pixels";
    // The second corner is printed as stored, one past the last pixel: 100 to 200 covers columns
    // 100 to 199.
    if (window.Width() != frame.image.width || window.Height() != frame.image.height)
        out << ", cropped to " << window.x0 << "," << window.y0 << " - " << window.x1 << "," << window.y1;
    out << "\n";
    out << "  time         " << std::fixed << std::setprecision(3) << s.seconds << " s on " << s.threads
        << (s.threads == 1 ? " thread" : " threads") << " (processor time " << s.cpuSeconds << " s)\n";
    out << "  rays         " << s.eyeRays << " eye rays, " << s.fogCalls << " atmosphere calls";
    // One sample per pixel with the box filter is the plain case and goes unmentioned; a single
    // sample with another filter is still reported.
    if (s.samplesPerPixel > 1 || s.filter != "box")
        out << " (" << s.samplesPerPixel << " per pixel, " << s.filter << " filter)";
    if (s.tiles > 0) out << " in " << s.tiles << (s.tiles == 1 ? " tile" : " tiles");
    out << "\n";
    // The fixed notation set for the time still holds here, only the precision changes. 768000
    // reads over 640 x 480 pixels print as 2.50, and an empty window prints 0.00 instead of
    // dividing by zero.
    out << "  evaluations  " << s.evaluations << " host parameter reads, " << std::setprecision(2)
        << (pixels > 0 ? static_cast<double>(s.evaluations) / pixels : 0.0) << " per pixel\n";
    const NonFinitePixels nonFinite = FindNonFinitePixels(frame.image);
    if (nonFinite.Any()) out << "  non-finite   " << nonFinite.Describe() << "\n";
    // Both settings stick to the stream, so they are put back to the defaults, default notation
    // and 6 digits, before either way out below. Otherwise later numbers on the same stream would
    // print differently.
    out.unsetf(std::ios::floatfield);
    out << std::setprecision(6);
    if (moduleCounters.empty()) {
        out << "  module       (no statistics in the debug log)\n";
        return;
    }
    // One space shorter than the other labels, because each counter brings its own leading space.
    out << "  module      ";
    for (const auto& [name, value] : moduleCounters) out << " " << name << "=" << value;
    out << "\n";
}

namespace {
// Takes a copy because it sorts, while the callers still need the order of rendering. Times of
// 4.1, 4.0 and 4.6 give 4.1; an even count gives the mean of the middle two, so 2.0 and 3.0 give
// 2.5. No times give 0.
double medianSeconds(std::vector<FrameStats> frames) {
    std::sort(frames.begin(), frames.end(),
              [](const FrameStats& a, const FrameStats& b) { return a.seconds < b.seconds; });
    const std::size_t n = frames.size();
    return n == 0 ? 0 : (n % 2 ? frames[n / 2].seconds : (frames[n / 2 - 1].seconds + frames[n / 2].seconds) / 2);
}

void listTimes(std::ostream& out, const std::vector<FrameStats>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i)
        out << (i ? ", " : "") << frames[i].seconds << " s (processor " << frames[i].cpuSeconds << " s)";
}

constexpr double kMilliseconds = 1000;
constexpr double kPercent = 100;

// Where a render's threads spent their time, and the tile that bounds it: a tile is traced by one
// thread, so no render ends sooner than its dearest tile.
void listThreads(std::ostream& out, const FrameStats& s) {
    // A negative number means there is no dearest tile to name, and then the whole listing is left
    // out.
    if (s.dearestTile < 0) return;
    // The numbers take the notation and precision the caller has set. A dearest tile of 2 s out of
    // 8 s added up is 25 % of them.
    out << "  the last on " << s.threads << ": tiles " << s.tileSeconds << " s added up, the dearest (tile "
        << s.dearestTile << ") " << s.dearestTileSeconds << " s, "
        << (s.tileSeconds > 0 ? kPercent * s.dearestTileSeconds / s.tileSeconds : 0.0) << " % of them\n";
    for (std::size_t k = 0; k < s.perThread.size(); ++k) {
        const ThreadStats& t = s.perThread[k];
        // A width set with setw holds for the next item only, so it is given again for each
        // column.
        out << "    thread " << std::setw(2) << k << "  " << std::setw(3) << t.tiles << " tiles, busy " << t.busySeconds
            << " s (processor " << t.cpuSeconds << " s), clones " << kMilliseconds * t.cloneSeconds << " ms (waiting "
            << kMilliseconds * t.cloneWaitSeconds << " ms), prepare and end " << kMilliseconds * t.prepareSeconds
            << " ms, idle at the end " << t.idleSeconds << " s\n";
    }
}
}  // namespace

// Prints nothing unless both sides have a time. Medians of 6 s on one thread and 1.5 s on many
// give a speed-up of 4.00. The thread count is read from the first entry of `many`, so its entries
// must all come from the same count.
void PrintSpeedUp(std::ostream& out, const std::vector<FrameStats>& one, const std::vector<FrameStats>& many) {
    if (one.empty() || many.empty()) return;
    const double single = medianSeconds(one), parallel = medianSeconds(many);
    out << "speed-up     " << std::fixed << std::setprecision(2) << (parallel > 0 ? single / parallel : 0.0) << " x on "
        << many.front().threads << " threads (median " << std::setprecision(3) << single << " s on 1 thread, "
        << parallel << " s on " << many.front().threads << ")\n";
    out << "  1 thread     ";
    listTimes(out, one);
    out << "\n  " << many.front().threads << " threads   ";
    listTimes(out, many);
    out << "\n";
    // The last entry is the most recent render, so `many` must arrive in the order of rendering.
    listThreads(out, many.back());
    out.unsetf(std::ios::floatfield);
}

namespace {
constexpr std::size_t kListingWidth = 100;
constexpr const char* kDescriptionIndent = "      ";

// "Group/Name" when the parameter is in one of the object's groups.
std::string listedName(const vqload::ParameterEntry& entry) {
    return entry.groupName ? *entry.groupName + "/" + entry.param->name : entry.param->name;
}

// A description, its words wrapped under the item it describes.
void listText(std::ostream& out, const std::string& text, const char* indent) {
    std::istringstream words(text);
    std::string word, line;
    while (words >> word) {
        // The width includes the indent and the joining space: an indent of 6, a line of 88 and a
        // word of 5 make exactly 100 and still fit, while a word of 6 starts a new line. A word
        // too long for any line is printed whole on its own, since an empty line is never broken.
        // Line breaks in the text count as plain spaces.
        if (!line.empty() && std::string(indent).size() + line.size() + 1 + word.size() > kListingWidth) {
            out << indent << line << "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out << indent << line << "\n";
}

// `d` may be null, for an item without a description. A missing unit must be an empty string, not
// a null pointer, because its first character is read.
std::string unitText(const vqdocs::Description* d) {
    return d && *d->unit ? std::string("  [") + d->unit + "]" : std::string();
}

void listType(std::ostream& out, const vqload::PlugType& type) {
    out << "\n\"" << type.objectTypeName << "\" (factory \"" << type.factoryTypeName << "\", object type "
        << type.objectType << ")\n";
    if (const char* summary = vqdocs::TypeSummary(type.objectTypeName)) listText(out, summary, "  ");
    // Owned here, so the object is deleted on each way out of the function.
    std::unique_ptr<Plugged> object(type.Create());
    // A type whose object has no parameters to offer ends with its heading and summary.
    auto* withParams = dynamic_cast<ParamObj*>(object.get());
    if (!withParams) return;
    const vqload::ObjectLayout layout = vqload::DescribeLayout(*withParams);
    for (const vqload::ParameterEntry& entry : layout.parameters) {
        if (!entry.param) continue;
        const vqdocs::Description* d =
            vqdocs::FindDescription(type.objectTypeName, vqdocs::Item::Parameter, entry.index, entry.param->name);
        out << "  #" << entry.index << "  \"" << listedName(entry) << "\"  " << entry.param->KindName() << unitText(d)
            << "\n";
        if (d) listText(out, d->text, kDescriptionIndent);
    }
    for (std::size_t i = 0; i < layout.curves.size(); ++i) {
        const CurveHolder* curve = layout.curves[i];
        // Skipping an empty entry still advances `i`, so the descriptions are looked up by the
        // curve's position in the layout, not by its place in the printout.
        if (!curve) continue;
        const vqdocs::Description* d =
            vqdocs::FindDescription(type.objectTypeName, vqdocs::Item::Curve, static_cast<int>(i), curve->name);
        out << "  curve \"" << curve->name << "\"" << unitText(d) << "\n";
        if (d) listText(out, d->text, kDescriptionIndent);
    }
    if (layout.slots.empty()) return;
    out << "  " << layout.slots.size() << " sub-atmosphere slots\n";
    // The description of the first slot stands for all of them. The return above ensures that
    // there is a first one.
    const vqload::SlotEntry& first = layout.slots.front();
    if (const vqdocs::Description* d =
            vqdocs::FindDescription(type.objectTypeName, vqdocs::Item::Slot, first.index, first.name))
        listText(out, d->text, kDescriptionIndent);
}

// The opening quote is part of the separator, so two types A and B come out as "A", "B" with no
// trailing comma.
std::string typeNames(const vqload::ModuleSet& modules) {
    std::string names;
    for (const auto& module : modules.Modules())
        for (const vqload::PlugType& type : module->Types())
            names += (names.empty() ? "\"" : ", \"") + type.objectTypeName + "\"";
    return names;
}
}  // namespace

// With onlyType the module headings are left out, and the search goes on after a match, so a type
// offered by two modules is listed from both. Modules without types are an error only when a name
// was asked for.
void PrintModuleListing(std::ostream& out, const vqload::ModuleSet& modules, const std::string& onlyType) {
    bool listed = false;
    for (const auto& module : modules.Modules()) {
        if (onlyType.empty())
            out << module->Path() << ": interface " << module->Version() << "\n  " << module->About() << "\n";
        for (const vqload::PlugType& type : module->Types()) {
            if (!onlyType.empty() && !type.IsNamed(onlyType)) continue;
            listType(out, type);
            listed = true;
        }
    }
    if (!listed && !onlyType.empty())
        throw std::runtime_error("--list \"" + onlyType + "\": no plug-in type of that name; expected one of " +
                                 typeNames(modules));
}

namespace {
// The camera holds its field of view in radians; about 1.0472 prints as 60 degrees.
const double kDegreesPerRadian = 180 / 3.14159265358979323846;

// Counts the plug itself and everything nested in it: one with two sub-atmospheres, one of which
// has a sub-atmosphere of its own, gives 4.
std::size_t countPlugs(const PlugSetup& plug) {
    std::size_t n = 1;
    for (const PlugSetup& sub : plug.subAtmospheres) n += countPlugs(sub);
    return n;
}

// Adds up the settings the scene lists at each level of nesting, not the parameters the plug-in
// types offer.
std::size_t countSettings(const PlugSetup& plug) {
    std::size_t n = plug.parameters.size() + plug.curves.size();
    for (const PlugSetup& sub : plug.subAtmospheres) n += countSettings(sub);
    return n;
}
}  // namespace

// Tests nothing itself, although its first line declares the scene sound, so call it only once the
// scene has been prepared and checked. Both kinds of run do so after their constructor.
void PrintSceneCheck(std::ostream& out, const Scene& scene, const std::vector<std::string>& outputs,
                     const std::string& preview) {
    const CameraSetup& c = scene.camera;
    const SamplingSetup& s = scene.sampling;
    out << "check " << scene.file << ": the scene, its edits and every expression are sound; nothing rendered\n";
    out << "  image        " << c.width << " x " << c.height << " pixels";
    if (s.crop) out << ", cropped to " << s.crop->x0 << "," << s.crop->y0 << " - " << s.crop->x1 << "," << s.crop->y1;
    out << ", field of view " << c.fieldOfView * kDegreesPerRadian << " degrees\n";
    out << "  sampling     " << s.samplesPerPixel << (s.samplesPerPixel == 1 ? " eye ray" : " eye rays")
        << " per pixel, " << FilterName(s.filter) << " filter, seed " << s.seed << "\n";
    out << "  lights       " << scene.lights.size() << "\n";
    if (scene.atmosphere)
        out << "  atmosphere   \"" << scene.atmosphere->type << "\": " << countPlugs(*scene.atmosphere)
            << " plug-in(s), " << countSettings(*scene.atmosphere) << " parameter and curve settings\n";
    else
        out << "  atmosphere   none\n";
    if (scene.animation)
        out << "  animation    frames " << scene.animation->firstFrame << " to " << scene.animation->lastFrame << " at "
            << scene.animation->framesPerSecond << " per second\n";
    if (!preview.empty()) out << "  preview      " << preview << "\n";
    for (const std::string& file : outputs) out << "  output       " << file << "\n";
}
