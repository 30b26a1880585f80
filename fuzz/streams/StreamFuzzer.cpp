// Saved parameter streams as a host loads them: the current version, version 2 (through the
// fog's own loader) and version 1 (converted by the host), and the stand-in's stream reading on
// its own; the text is random, cut short, or repeated into a huge stream.
//
// Input: byte 0 chooses the object (fog, root, surface) or the raw reader, byte 1 the version,
// byte 2 how many times the rest is repeated; the rest is the stream's text.
// A finding is a crash or sanitizer report, or one of these, reported with abort():
// - a loaded value of a parameter with a range outside it, or NaN;
// - a version-2 load that reports success on a stream that ran short;
// - values that do not save and load back to themselves;
// - a stream reader that reads on after a failure, or a number that does not read back as written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "common/DebugLogPath.h"
#include "fog/AVolumetricFog.h"
#include "host/Core.h"
#include "host/ZarnStream.h"
#include "isosurface/SAIsosurface.h"
#include "root/AtmosRoot.h"

namespace {

constexpr std::size_t kHeader = 3;
constexpr int kMaxRepeats = 4096;
constexpr int kMaxRawReads = 256;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "\n==== stream fuzzer finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::unique_ptr<ParamObj> makeObject(int kind) {
    switch (kind) {
        case 0: return std::make_unique<AVolumetricFog>();
        case 1: return std::make_unique<AtmosRoot>();
        default: return std::make_unique<SAIsosurface>();
    }
}

// The host's loader: its own version parameter by parameter; an older one through the plug-in's
// loader or, where that declines, by converting each stored index.
int hostLoad(ParamObj& object, int version, ZarnInputStream& in) {
    if (version == object.ParamVersion()) {
        for (Param* p : object.params)
            if (p && !p->Load(in)) return 0;
        return 1;
    }
    if (object.OldVersionParamLoad(version, in)) return 1;
    const int stored = object.OldVersionNumParams(version);
    if (stored < 0) return 0;
    for (int i = 0; i < stored; ++i) {
        const int index = object.ParamVersionConvert(version, i);
        if (index >= 0 && index < object.NumParams() && object.params[index]) {
            if (!object.params[index]->Load(in)) return 0;
        } else {
            double skipped = 0;
            if (!in.ReadDouble(&skipped)) return 0;
        }
    }
    return 1;
}

template <class T>
void checkWithin(const SParam<T>& p, double lo, double hi, double v) {
    if (std::isnan(v) || v < lo || v > hi)
        finding("\"" + p.name + "\" loaded as " + std::to_string(v) + ", outside its range " + std::to_string(lo) +
                " to " + std::to_string(hi));
}

void checkRanges(const ParamObj& object) {
    for (const Param* p : object.params) {
        if (const auto* d = dynamic_cast<const SParam<double>*>(p)) {
            if (d->minimum > -1e300 || d->maximum < 1e300) checkWithin(*d, d->minimum, d->maximum, d->value);
        } else if (const auto* n = dynamic_cast<const SParam<int>*>(p)) {
            checkWithin(*n, n->minimum, n->maximum, n->value);
        } else if (const auto* c = dynamic_cast<const SParam<Color>*>(p)) {
            const bool ranged = c->minimum.red > -1e300 || c->maximum.red < 1e300;
            for (int i = 0; ranged && i < 3; ++i) checkWithin(*c, c->minimum[i], c->maximum[i], c->value[i]);
        }
    }
}

std::string saved(ParamObj& object) {
    std::ostringstream text;
    ZarnOutputStream out(text);
    for (Param* p : object.params)
        if (p) p->Save(out);
    return text.str();
}

// What the object holds saves, loads into a fresh object of its kind and saves again unchanged.
void checkRoundTrip(ParamObj& object, int kind) {
    const std::string first = saved(object);
    std::unique_ptr<ParamObj> copy = makeObject(kind);
    std::istringstream text(first);
    ZarnInputStream in(text);
    if (!hostLoad(*copy, copy->ParamVersion(), in)) finding("a saved object does not load back");
    if (saved(*copy) != first) finding("a saved object loads back with other values");
}

void loadObject(int kind, int version, const std::string& stream) {
    std::unique_ptr<ParamObj> object = makeObject(kind);
    std::istringstream text(stream);
    ZarnInputStream in(text);
    const int loaded = hostLoad(*object, version, in);
    if (kind == 0 && version == 2 && loaded && !in.Good())
        finding("a version-2 stream that ran short loaded as a success");
    checkRanges(*object);
    object->ParamPostLoad();
    object->Update(-1, globalCore->editContext);
    checkRoundTrip(*object, kind);
    std::unique_ptr<Plugged> clone(object->Clone(0, 0));
}

bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

// Reads of every kind until the stream fails; after a failure every read fails; every value read
// writes and reads back as itself.
void readRaw(const std::string& stream, std::uint8_t pattern) {
    std::istringstream text(stream);
    ZarnInputStream in(text);
    bool failed = false;
    for (int i = 0; i < kMaxRawReads; ++i) {
        std::ostringstream back;
        ZarnOutputStream out(back);
        bool ok = false;
        std::string kind;
        int n = 0;
        double d = 0;
        Color c;
        switch ((pattern >> (2 * (i % 4))) & 3) {
            case 0:
                ok = in.ReadInt(&n);
                if (ok) out.WriteInt(n);
                kind = "int";
                break;
            case 1:
                ok = in.ReadColor(&c);
                if (ok) out.WriteColor(c);
                kind = "colour";
                break;
            default:
                ok = in.ReadDouble(&d);
                if (ok) out.WriteDouble(d);
                kind = "double";
                break;
        }
        if (failed && ok) finding("a " + kind + " was read after the stream had failed");
        if (ok && !in.Good()) finding("a read succeeded on a stream that is not good");
        if (!ok) {
            failed = true;
            continue;
        }
        std::istringstream again(back.str());
        ZarnInputStream reread(again);
        int n2 = 0;
        double d2 = 0;
        Color c2;
        if (kind == "int" && (!reread.ReadInt(&n2) || n2 != n))
            finding("int " + std::to_string(n) + " does not read back");
        if (kind == "double" && (!reread.ReadDouble(&d2) || !sameDouble(d, d2)))
            finding("double " + back.str() + " does not read back");
        if (kind == "colour" && (!reread.ReadColor(&c2) || !sameDouble(c.red, c2.red) ||
                                 !sameDouble(c.green, c2.green) || !sameDouble(c.blue, c2.blue)))
            finding("colour " + back.str() + " does not read back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (SetDebugLogPath("/dev/null"), true);
    (void)quiet;
    if (size < kHeader) return 0;
    const int target = data[0] % 4;
    const int version = data[1] % 5;  // 0 and 4 are versions no plug-in knows
    const int repeats = 1 + (data[2] * data[2]) % kMaxRepeats;
    const std::string piece(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
    std::string stream;
    stream.reserve(piece.size() * static_cast<std::size_t>(repeats));
    for (int i = 0; i < repeats; ++i) stream += piece;
    if (target == 3)
        readRaw(stream, data[1]);
    else
        loadObject(target, version, stream);
    return 0;
}
