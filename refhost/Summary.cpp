/*
 * Prints the reports of a run: the figures of one frame, the speed-up between two sets of frames,
 * and the contents of a loaded module. The first two work from finished statistics, whereas the
 * module listing creates one object per factory to look at its parameters and destroys it before
 * the next.
 */
#include "refhost/Summary.h"

#include <algorithm>
#include <iomanip>
#include <memory>

#include "host/ParamObj.h"
#include "refhost/NonFinitePixels.h"
#include "refhost/ParameterAssignment.h"

void PrintFrameSummary(std::ostream& out, const std::string& what, const Frame& frame,
                       const std::map<std::string, std::int64_t>& moduleCounters) {
    const FrameStats& s = frame.stats;
    const double pixels = static_cast<double>(frame.image.width) * frame.image.height;
    out << what << "\n";
    out << "  image        " << frame.image.width << " x " << frame.image.height << " pixels\n";
    out << "  time         " << std::fixed << std::setprecision(3) << s.seconds << " s on " << s.threads
        << (s.threads == 1 ? " thread" : " threads") << " (processor time " << s.cpuSeconds << " s)\n";
    out << "  rays         " << s.eyeRays << " eye rays, " << s.fogCalls << " atmosphere calls\n";
    // The per-pixel figure divides by a double, so fractions survive, and an image without pixels
    // gives 0.00 instead of a division by zero.
    out << "  evaluations  " << s.evaluations << " host parameter reads, " << std::setprecision(2)
        << (pixels > 0 ? s.evaluations / pixels : 0.0) << " per pixel\n";
    const NonFinitePixels nonFinite = FindNonFinitePixels(frame.image);
    if (nonFinite.Any()) out << "  non-finite   " << nonFinite.Describe() << "\n";
    // Done before the early return below, so both ways out leave the stream with the default
    // number format.
    out.unsetf(std::ios::floatfield);
    out << std::setprecision(6);
    if (moduleCounters.empty()) {
        out << "  module       (no statistics in the debug log)\n";
        return;
    }
    out << "  module      ";
    for (const auto& [name, value] : moduleCounters) out << " " << name << "=" << value;
    out << "\n";
}

namespace {
// Takes its own copy to sort. Three frames of 1, 2 and 9 s give 2; four of 1, 2, 4 and 9 s give (2
// + 4) / 2 = 3.
double medianSeconds(std::vector<FrameStats> frames) {
    std::sort(frames.begin(), frames.end(), [](const FrameStats& a, const FrameStats& b) { return a.seconds < b.seconds; });
    const std::size_t n = frames.size();
    return n == 0 ? 0 : (n % 2 ? frames[n / 2].seconds : (frames[n / 2 - 1].seconds + frames[n / 2].seconds) / 2);
}

void listTimes(std::ostream& out, const std::vector<FrameStats>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i)
        out << (i ? ", " : "") << frames[i].seconds << " s (processor " << frames[i].cpuSeconds << " s)";
}
}  // namespace

void PrintSpeedUp(std::ostream& out, const std::vector<FrameStats>& one, const std::vector<FrameStats>& many) {
    if (one.empty() || many.empty()) return;
    const double single = medianSeconds(one), parallel = medianSeconds(many);
    // Medians of 8 s on one thread and 2 s on several print 4.00 x; a parallel median of 0 prints
    // 0.00 x.
    out << "speed-up     " << std::fixed << std::setprecision(2) << (parallel > 0 ? single / parallel : 0.0) << " x on "
        << many.front().threads << " threads (median " << std::setprecision(3) << single << " s on 1 thread, " << parallel
        << " s on " << many.front().threads << ")\n";
    out << "  1 thread     ";
    // listTimes relies on the fixed format with three decimals set above.
    listTimes(out, one);
    out << "\n  " << many.front().threads << " threads   ";
    listTimes(out, many);
    out << "\n";
    out.unsetf(std::ios::floatfield);
}

void PrintModuleListing(std::ostream& out, const LoadedModule& module) {
    out << module.Path() << ": interface " << module.Version() << "\n  " << module.About() << "\n";
    for (const auto& factory : module.Factories()) {
        std::unique_ptr<Plugged> object(factory.plugin->Create());
        out << "\n\"" << factory.objectTypeName << "\" (factory \"" << factory.typeName << "\", object type "
            << factory.plugin->ObjectType() << ")\n";
        auto* p = dynamic_cast<ParamObj*>(object.get());
        // Without a ParamObj there are no parameters to list, so the heading stands alone.
        if (!p) continue;
        for (int i = 0; i < p->NumParams(); ++i) {
            // Empty positions are passed over but still use up a number, so #i is the index in
            // params.
            if (!p->params[i]) continue;
            std::string name = p->params[i]->name;
            int g = p->params[i]->groupIndex;
            // A groupIndex outside parameterGroups leaves the bare name.
            if (g >= 0 && g < static_cast<int>(p->parameterGroups.size())) name = p->parameterGroups[g] + "/" + name;
            out << "  #" << i << "  \"" << name << "\"  " << p->params[i]->KindName() << "\n";
        }
        for (const CurveHolder* c : p->gradients) out << "  curve \"" << c->name << "\"\n";
        if (p->NumSubPlugs() > 0) out << "  " << p->NumSubPlugs() << " sub-atmosphere slots\n";
    }
}
