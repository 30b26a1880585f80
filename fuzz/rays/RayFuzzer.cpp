// Rays through both atmospheres as a host's users would set them up: the fog alone, or the root
// with one to three "Surface" layers; every parameter kept, drawn within its range, set to a
// range end or beyond it, or bound to a function of the sample point; lights of every kind; eyes
// and points from the planet's centre out to 1e15 m.
//
// A finding is a crash or sanitizer report, or one of these, reported with abort():
// - a call that reads the host's parameters more than kEvaluationBudget times (a hang);
// - a colour that is not finite;
// - a negative colour when the light, the colour behind and every colour-like parameter are
//   non-negative;
// - a transmittance (the colour seen for white behind minus that for black behind) outside [0, 1].
// Memory is bounded by libFuzzer's -rss_limit_mb and -malloc_limit_mb.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/DebugLogPath.h"
#include "fog/AVolumetricFog.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "host/Light.h"
#include "isosurface/SAIsosurface.h"
#include "root/AtmosRoot.h"
#include "standin/HostData.h"
#include "standin/Lights.h"

namespace {

// Host parameter reads one Fog or SkyColors call may make. A fog ray whose march could take more
// steps than this allows even with the smallest steps the user can set is shortened to fit (see
// fogStepsBound); the root's event loop ends after at most "Max. steps" events.
constexpr std::uint64_t kEvaluationBudget = 20000000;
constexpr double kReadsPerFogStep = 40;
constexpr double kFarthest = 1e15;      // eyes and points, metres from the planet's centre
constexpr double kLargestValue = 1e15;  // magnitude of values of parameters without a range
constexpr double kTransmittanceSlack = 1e-6;
constexpr int kMaxRays = 6;
constexpr int kMaxSkyBatch = 8;

// Reads of function-bound parameters within the current call; a runaway loop that reads them is
// stopped here instead of by the time limit.
std::uint64_t functionReads = 0;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "\n==== ray fuzzer finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// VQ_FUZZ_VERBOSE=1 describes each input's setup on standard error, for replaying a finding.
const bool verbose = std::getenv("VQ_FUZZ_VERBOSE") != nullptr;

void describeParameter(const ParamObj& object, const Param& p) {
    if (!verbose) return;
    const Color c = const_cast<Param&>(p).GetColor(globalCore->editContext);
    std::fprintf(stderr, "  %s \"%s\" = %s (%.17g, %.17g, %.17g)\n", const_cast<ParamObj&>(object).TypeName(),
                 p.name.c_str(), p.IsFunction() ? "function, first read" : "constant", c.red, c.green, c.blue);
}

void countFunctionRead() {
    if (++functionReads > kEvaluationBudget) finding("over the evaluation budget within one call (a hang)");
}

// What the harness knows of the values it handed to the plug-ins.
struct Knowledge {
    bool nonNegative = true;  // every colour-like value and light is non-negative
};

// A signed magnitude between 1e-9 and `largest`, or zero.
double drawMagnitude(FuzzedDataProvider& in, double largest, bool allowNegative) {
    const int form = in.ConsumeIntegralInRange(0, 7);
    if (form == 0) return 0;
    const double exponent = in.ConsumeFloatingPointInRange(-9.0, std::log10(largest));
    const double magnitude = std::pow(10.0, exponent);
    return allowNegative && in.ConsumeBool() ? -magnitude : magnitude;
}

// Distances the plug-ins give a meaning (their infinity, 1e50) or where float distances stop resolving
// metres.
const double kSpecialValues[] = {1e50, -1e50, 1e17, 1e20, 0};

double drawWithin(FuzzedDataProvider& in, double lo, double hi) {
    if (lo <= -kLargestValue || hi >= kLargestValue) {
        if (in.ConsumeIntegralInRange(0, 7) == 0) return std::clamp(in.PickValueInArray(kSpecialValues), lo, hi);
        const double v = drawMagnitude(in, kLargestValue, lo < 0);
        return std::clamp(v, lo, hi);
    }
    return in.ConsumeFloatingPointInRange(lo, hi);
}

// Beyond a range end, by a little or by a lot.
double drawBeyond(FuzzedDataProvider& in, double end, bool below) {
    const double by = std::max(std::fabs(end), 1.0) * std::pow(10.0, in.ConsumeFloatingPointInRange(-6.0, 3.0));
    return below ? end - by : end + by;
}

bool isRanged(double lo, double hi) { return lo > -1e300 || hi < 1e300; }

// A scalar function of the sample point, from a small family; its values may leave the range.
Param::ScalarFunction drawFunction(FuzzedDataProvider& in, double lo, double hi, bool* mayBeNegative) {
    const double a =
        drawMagnitude(in, isRanged(lo, hi) ? std::max(std::fabs(lo), std::fabs(hi)) * 10 + 1 : kLargestValue, true);
    const double b =
        drawMagnitude(in, isRanged(lo, hi) ? std::max(std::fabs(lo), std::fabs(hi)) * 10 + 1 : kLargestValue, true);
    const double s = std::pow(10.0, in.ConsumeFloatingPointInRange(-2.0, 7.0));
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:  // a constant the stand-in does not clamp
            *mayBeNegative = b < 0;
            return [b](FunContext*) {
                countFunctionRead();
                return b;
            };
        case 1:  // linear in altitude ("altitude - 1")
            *mayBeNegative = true;
            return [a, b](FunContext* c) {
                countFunctionRead();
                return a * c->altitude + b;
            };
        case 2:  // a coordinate over a scale ("x/-5")
            *mayBeNegative = true;
            return [a](FunContext* c) {
                countFunctionRead();
                return c->point.x / (a == 0 ? 1 : a);
            };
        case 3:  // non-negative ripples
            *mayBeNegative = false;
            return [a, b, s](FunContext* c) {
                countFunctionRead();
                const double w = std::sin(c->point.x / s) * std::cos(c->point.y / s + c->point.z / s);
                return std::fabs(b) + std::fabs(a) * w * w;
            };
        default:  // ripples of either sign
            *mayBeNegative = true;
            return [a, b, s](FunContext* c) {
                countFunctionRead();
                return b + a * std::sin(c->point.Length() / s);
            };
    }
}

enum class Choice { Keep, Within, Low, High, BelowRange, AboveRange, Function, Count };

// One scalar parameter (double or int), by the drawn choice. Returns whether it may be negative.
bool setScalar(FuzzedDataProvider& in, Param& p, double lo, double hi, double current) {
    const auto choice = static_cast<Choice>(in.ConsumeIntegralInRange(0, static_cast<int>(Choice::Count) - 1));
    FunContext* edit = globalCore->editContext;
    const bool ranged = isRanged(lo, hi);
    const double low = ranged ? lo : -kLargestValue, high = ranged ? hi : kLargestValue;
    double v = current;
    switch (choice) {
        case Choice::Keep: return current < 0;
        case Choice::Within: v = drawWithin(in, lo, hi); break;
        case Choice::Low: v = low; break;
        case Choice::High: v = high; break;
        case Choice::BelowRange: v = drawBeyond(in, low, true); break;  // clamped by the stand-in
        case Choice::AboveRange: v = drawBeyond(in, high, false); break;
        case Choice::Function: {
            bool mayBeNegative = false;
            p.SetFunction(drawFunction(in, lo, hi, &mayBeNegative));
            return mayBeNegative;
        }
        case Choice::Count: break;
    }
    if (std::string(p.KindName()) == "int")
        p.Set(static_cast<int>(std::clamp(v, -2e9, 2e9)), edit);
    else
        p.Set(v, edit);
    return p.GetDouble(edit) < 0;
}

bool setColour(FuzzedDataProvider& in, SParam<Color>& p) {
    FunContext* edit = globalCore->editContext;
    bool negative = false;
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return std::min({p.value.red, p.value.green, p.value.blue}) < 0;
        case 1: {
            Color c;
            for (int i = 0; i < 3; ++i) {
                c[i] = in.ConsumeBool() ? in.ConsumeFloatingPointInRange(0.0, 1.0)
                                        : drawMagnitude(in, kLargestValue, true);
                negative = negative || c[i] < 0;
            }
            p.Set(c, edit);
            const Color kept = p.GetColor(edit);
            return std::min({kept.red, kept.green, kept.blue}) < 0;
        }
        default: {
            std::vector<Param::ScalarFunction> channels;
            for (int i = 0; i < 3; ++i) {
                bool mayBeNegative = false;
                channels.push_back(drawFunction(in, 0, 1, &mayBeNegative));
                negative = negative || mayBeNegative;
            }
            p.SetColorFunction(
                [channels](FunContext* c) { return Color(channels[0](c), channels[1](c), channels[2](c)); });
            return negative;
        }
    }
}

// Sets every parameter of the object by the input; colour-like ones decide the non-negative oracle.
void setParameters(FuzzedDataProvider& in, ParamObj& object, const std::vector<int>& colourLike, Knowledge* known) {
    for (int i = 0; i < object.NumParams(); ++i) {
        Param* p = object.params[i];
        if (!p) continue;
        bool negative = false;
        if (auto* d = dynamic_cast<SParam<double>*>(p))
            negative = setScalar(in, *d, d->minimum, d->maximum, d->value);
        else if (auto* n = dynamic_cast<SParam<int>*>(p))
            negative = setScalar(in, *n, n->minimum, n->maximum, n->value);
        else if (auto* c = dynamic_cast<SParam<Color>*>(p))
            negative = setColour(in, *c);
        if (negative && std::find(colourLike.begin(), colourLike.end(), i) != colourLike.end())
            known->nonNegative = false;
        object.Update(i, globalCore->editContext);
        describeParameter(object, *p);
    }
}

// Sun-step shading multiplies by 1 - absorbance * density of the shadow: a product above 1 is a
// user's choice that darkens below zero, so the non-negative oracle holds only without it.
void noteShadowProduct(AVolumetricFog& fog, Knowledge* known) {
    Param* sd = fog.params[AVolumetricFog::kShadowDensity];
    Param* sa = fog.params[AVolumetricFog::kShadowAbsorbance];
    if (sd->IsFunction() || sa->IsFunction()) {
        known->nonNegative = false;
        return;
    }
    const double d = sd->GetDouble(globalCore->editContext);
    const Color a = sa->GetColor(globalCore->editContext);
    if (std::max({a.red, a.green, a.blue}) * d > 1) known->nonNegative = false;
}

Vec3d drawUnit(FuzzedDataProvider& in) {
    for (int tries = 0; tries < 4; ++tries) {
        Vec3d v(in.ConsumeFloatingPointInRange(-1.0, 1.0), in.ConsumeFloatingPointInRange(-1.0, 1.0),
                in.ConsumeFloatingPointInRange(-1.0, 1.0));
        if (v.Length2() > 1e-6) return v / v.Length();
    }
    return Vec3d(0, 0, 1);
}

// Radii of the shells' boundaries (the fog's, the layers'), where stretches begin and end.
std::vector<double> shellRadii;

void noteShell(ParamObj& object, int lower, int higher) {
    const double R = globalCore->PlanetRadius();
    shellRadii.push_back(R + object.params[lower]->GetDouble(globalCore->editContext));
    shellRadii.push_back(R + object.params[higher]->GetDouble(globalCore->editContext));
}

// A point from the centre out to kFarthest: near the ground or a shell boundary more often than not.
Vec3d drawPoint(FuzzedDataProvider& in) {
    const double R = globalCore->PlanetRadius();
    double r = 0;
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 4:
            if (!shellRadii.empty()) {
                r = shellRadii[in.ConsumeIntegralInRange<std::size_t>(0, shellRadii.size() - 1)] +
                    drawMagnitude(in, 100, true);
                break;
            }
            [[fallthrough]];
        case 0:
            r = in.ConsumeBool() ? 0 : std::pow(10.0, in.ConsumeFloatingPointInRange(-3.0, std::log10(kFarthest)));
            break;
        case 1: r = R + drawMagnitude(in, 1e6, true); break;
        default: r = R + std::pow(10.0, in.ConsumeFloatingPointInRange(-3.0, 6.0)); break;
    }
    return drawUnit(in) * std::clamp(r, 0.0, kFarthest);
}

Color drawLightColour(FuzzedDataProvider& in, Knowledge* known) {
    Color c;
    for (int i = 0; i < 3; ++i) c[i] = in.ConsumeFloatingPointInRange(-0.1, 4.0);
    if (std::min({c.red, c.green, c.blue}) < 0) known->nonNegative = false;
    return c;
}

std::unique_ptr<Light> drawLight(FuzzedDataProvider& in, Knowledge* known) {
    const Color colour = drawLightColour(in, known);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: return std::make_unique<DirectionalLight>(drawUnit(in) * drawMagnitude(in, 1e10, false), colour);
        case 1: return std::make_unique<PointLight>(drawPoint(in), colour, drawMagnitude(in, 1e7, false));
        default:
            return std::make_unique<SpotLight>(drawPoint(in), drawUnit(in), in.ConsumeFloatingPointInRange(0.0, 3.2),
                                               colour, drawMagnitude(in, 1e7, false));
    }
}

std::uint64_t evaluationsOf(const ParamObj& object) {
    std::uint64_t n = 0;
    for (const Param* p : object.params)
        if (p) n += HostData(*p).evaluations;
    for (const Plugged* plug : object.subPlugs)
        if (const auto* sub = dynamic_cast<const ParamObj*>(plug)) n += evaluationsOf(*sub);
    return n;
}

// A fog march steps at least "Minimal step size" plus the smaller of distance × "Step scale" and
// "Maximal step size": with the smallest of these the user could set, the steps of a stretch of
// length L stay below the returned count. Rays the plug-ins themselves make too long for the budget
// are not traced.
double fogStepsBound(const AVolumetricFog& fog, double L) {
    const auto lowest = [&](int index, double value) {
        const auto* p = static_cast<const SParam<double>*>(fog.params[index]);
        return p->IsFunction() ? p->minimum : std::max(value, p->minimum);
    };
    const double m = lowest(AVolumetricFog::kMinStepSize, fog.paramMinStepSize);
    const double s = lowest(AVolumetricFog::kStepScale, fog.paramStepScale);
    const double M = lowest(AVolumetricFog::kMaxStepSize, fog.paramMaxStepSize);
    if (!(m > 0)) return 1e300;
    if (!(s > 0)) return L / m;
    const double growing = std::log1p(M / m) / std::log1p(s);  // until distance × scale reaches M
    return std::min(L / m, growing + L / (m + M));
}

struct Rig {
    std::unique_ptr<Atmosphere> atmosphere;
    AVolumetricFog* fog = nullptr;
    AtmosRoot* root = nullptr;
};

Rig buildFog(FuzzedDataProvider& in, Knowledge* known) {
    auto fog = std::make_unique<AVolumetricFog>();
    using F = AVolumetricFog;
    setParameters(in, *fog,
                  {F::kDensity, F::kAbsorbance, F::kReemission, F::kEmission, F::kGlare, F::kFlare, F::kMaterialGraph,
                   F::kShadowDensity, F::kShadowAbsorbance},
                  known);
    noteShadowProduct(*fog, known);
    noteShell(*fog, F::kLowerAltitude, F::kHigherAltitude);
    Rig rig;
    rig.fog = fog.get();
    rig.atmosphere = std::move(fog);
    return rig;
}

Rig buildRoot(FuzzedDataProvider& in, Knowledge* known) {
    auto root = std::make_unique<AtmosRoot>();
    const int layers = in.ConsumeIntegralInRange(1, 3);
    for (int i = 0; i < layers; ++i) {
        auto* surface = new SAIsosurface();
        setParameters(in, *surface, {SAIsosurface::kDiffuse}, known);
        noteShell(*surface, SAIsosurface::kLowerAltitude, SAIsosurface::kHigherAltitude);
        root->SetSubPlug(in.ConsumeIntegralInRange(0, AtmosRoot::kSlotCount - 1), surface);
    }
    setParameters(in, *root, {AtmosRoot::kAmbient}, known);
    root->Update(-1, globalCore->editContext);
    Rig rig;
    rig.root = root.get();
    rig.atmosphere = std::move(root);
    return rig;
}

std::string describe(const Vec3d& v);
void describeLight(Light& light) {
    if (!verbose) return;
    const Vec4d h = light.HomogeneousPosition();
    std::fprintf(stderr, "  light kind %d at (%.17g, %.17g, %.17g, %g)\n", light.LightKind(), h.x, h.y, h.z, h.w);
}

std::string describe(const Vec3d& v) {
    char text[128];
    std::snprintf(text, sizeof text, "(%.17g, %.17g, %.17g)", v.x, v.y, v.z);
    return text;
}

void checkColour(const Color& c, bool nonNegative, const std::string& where) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(c[i])) finding(where + ": colour channel " + std::to_string(i) + " is not finite");
        if (nonNegative && c[i] < 0)
            finding(where + ": colour channel " + std::to_string(i) + " is negative (" + std::to_string(c[i]) + ")");
    }
}

class CallBudget {
public:
    explicit CallBudget(const ParamObj& object) : object(object), before(evaluationsOf(object)) { functionReads = 0; }
    void Check(const std::string& where) const {
        const std::uint64_t used = evaluationsOf(object) - before;
        if (used > kEvaluationBudget)
            finding(where + ": " + std::to_string(used) + " parameter reads in one call (a hang)");
    }

private:
    const ParamObj& object;
    std::uint64_t before;
};

Color fogCall(Atmosphere& a, FunContext& ctx, Color behind, const Vec3d& from, const Vec3d& to, int toInfinity,
              const std::string& where) {
    CallBudget budget(a);
    FunContext copy = ctx;
    a.Fog(&copy, &behind, &from, &to, toInfinity);
    budget.Check(where);
    return behind;
}

struct Ray {
    Vec3d from, to;
    int toInfinity = 0;
};

Ray drawRay(FuzzedDataProvider& in, const Vec3d& eye) {
    Ray ray;
    ray.from = in.ConsumeIntegralInRange(0, 3) == 0 ? drawPoint(in) : eye;
    ray.toInfinity = in.ConsumeBool() ? 1 : 0;
    if (ray.toInfinity)
        ray.to = drawUnit(in) * std::pow(10.0, in.ConsumeFloatingPointInRange(-6.0, 200.0));
    else
        ray.to = in.ConsumeBool() ? drawPoint(in)
                                  : ray.from + drawUnit(in) * std::pow(10.0, in.ConsumeFloatingPointInRange(-3.0, 7.0));
    return ray;
}

// Longest stretch a fog ray can spend in its shell (the whole ray when the shell's altitudes are
// functions, which the preparation may read otherwise than the harness).
double lengthInShell(const AVolumetricFog& fog, const Ray& ray) {
    const double length = ray.toInfinity ? HUGE_VAL : (ray.to - ray.from).Length();
    if (fog.params[AVolumetricFog::kLowerAltitude]->IsFunction() ||
        fog.params[AVolumetricFog::kHigherAltitude]->IsFunction())
        return length;
    return std::min(length, 2 * std::max(std::fabs(fog.upperRadius), std::fabs(fog.lowerRadius)));
}

Vec3d unitOf(const Vec3d& v) {
    const double largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    const Vec3d scaled = v / largest;
    return scaled / scaled.Length();
}

double smallestMinimalStep(const AVolumetricFog& fog) {
    const auto* p = static_cast<const SParam<double>*>(fog.params[AVolumetricFog::kMinStepSize]);
    return p->IsFunction() ? p->minimum : std::max(fog.paramMinStepSize, p->minimum);
}

// A fog ray the fog itself could march too long for the budget (the smallest steps the user
// can set, a long way through the shell) becomes a segment short enough even for steps of
// "Minimal step size" alone.
Ray fittedToBudget(const AVolumetricFog& fog, Ray ray) {
    if (fogStepsBound(fog, lengthInShell(fog, ray)) * kReadsPerFogStep <= kEvaluationBudget) return ray;
    const Vec3d D = unitOf(ray.toInfinity ? ray.to : ray.to - ray.from);
    ray.to = ray.from + D * (smallestMinimalStep(fog) * kEvaluationBudget / kReadsPerFogStep);
    ray.toInfinity = 0;
    return ray;
}

// The root's layers step at least half the footprint (1 mm at the eye, growing with the distance
// up to "Lowest detail distance") plus "Min step size": with the least of these the user can set,
// a layer's events over a length L stay below this count.
struct RootSteps {
    double a = 0;    // the smallest step at the eye
    double b = 0;    // its growth per metre of distance
    double ldd = 0;  // where it stops growing
    int layers = 0;

    double Bound(double L) const {
        const double near = std::min(L, ldd);
        const double growing = b > 0 ? std::log1p(b * near / a) / b : near / a;
        return layers * (growing + std::max(0.0, L - ldd) / (a + b * ldd));
    }
    // The longest L whose bound is count.
    double LengthFor(double count) const {
        const double n = count / std::max(layers, 1);
        const double growing = b > 0 ? std::log1p(b * ldd / a) / b : ldd / a;
        if (n <= growing) return b > 0 ? a * std::expm1(b * n) / b : a * n;
        return ldd + (n - growing) * (a + b * ldd);
    }
};

double heldLowest(const Param* p) {
    const auto* d = static_cast<const SParam<double>*>(p);
    return p->IsFunction() ? d->minimum : std::clamp(d->value, d->minimum, d->maximum);
}

double heldHighest(const Param* p) {
    const auto* d = static_cast<const SParam<double>*>(p);
    return p->IsFunction() ? d->maximum : std::clamp(d->value, d->minimum, d->maximum);
}

RootSteps rootSteps(const AtmosRoot& root, const Camera& camera) {
    RootSteps r;
    double minStep = HUGE_VAL;
    for (const Plugged* plug : root.subPlugs)
        if (const auto* layer = dynamic_cast<const SAIsosurface*>(plug)) {
            ++r.layers;
            const bool function = layer->params[SAIsosurface::kMinStepSize]->IsFunction();
            minStep = std::min(minStep, function ? 0.0 : std::max(0.0, layer->paramMinStepSize));
        }
    const double kFootprintAtEye = 0.001, kDefaultSlope = 0.0001;
    r.a = 0.5 * kFootprintAtEye + (r.layers ? minStep : 0);
    const double slope = camera.fieldOfView / (heldHighest(root.params[AtmosRoot::kDetail]) * camera.imageWidth);
    r.b = 0.5 * std::min(kDefaultSlope, slope);
    // Until a render's preparation or a sky batch reads "Lowest detail distance", the root's own
    // 20 km stands.
    const double kDefaultLowestDetailDistance = 20000;
    r.ldd = std::min(kDefaultLowestDetailDistance, heldLowest(root.params[AtmosRoot::kLowestDetailDistance]));
    return r;
}

// Longest stretch a root ray can spend in its layers (the whole ray when an altitude is a function).
double lengthInLayers(const AtmosRoot& root, const Ray& ray) {
    const double length = ray.toInfinity ? HUGE_VAL : (ray.to - ray.from).Length();
    double chords = 0;
    for (const Plugged* plug : root.subPlugs)
        if (const auto* layer = dynamic_cast<const SAIsosurface*>(plug)) {
            const Param* lo = layer->params[SAIsosurface::kLowerAltitude];
            const Param* hi = layer->params[SAIsosurface::kHigherAltitude];
            if (lo->IsFunction() || hi->IsFunction()) return length;
            const double outer = globalCore->PlanetRadius() + std::max(const_cast<Param*>(lo)->GetDouble(nullptr),
                                                                       const_cast<Param*>(hi)->GetDouble(nullptr));
            chords += 2 * std::fabs(outer);
        }
    return std::min(length, chords);
}

constexpr double kReadsPerRootEvent = 8;

Ray rootRayFittedToBudget(const AtmosRoot& root, const Camera& camera, Ray ray) {
    const RootSteps steps = rootSteps(root, camera);
    if (steps.Bound(lengthInLayers(root, ray)) * kReadsPerRootEvent <= kEvaluationBudget) return ray;
    const Vec3d D = unitOf(ray.toInfinity ? ray.to : ray.to - ray.from);
    ray.to = ray.from + D * steps.LengthFor(kEvaluationBudget / kReadsPerRootEvent);
    ray.toInfinity = 0;
    return ray;
}

void traceRay(Rig& rig, FunContext& ctx, Ray ray, const Knowledge& known, FuzzedDataProvider& in) {
    if (rig.fog) ray = fittedToBudget(*rig.fog, ray);
    if (rig.root) ray = rootRayFittedToBudget(*rig.root, *ctx.camera, ray);
    const std::string where =
        "Fog from " + describe(ray.from) + (ray.toInfinity ? " along " : " to ") + describe(ray.to);
    if (verbose) std::fprintf(stderr, "  %s\n", where.c_str());
    Color behind(in.ConsumeFloatingPointInRange(0.0, 2.0), in.ConsumeFloatingPointInRange(0.0, 2.0),
                 in.ConsumeFloatingPointInRange(0.0, 2.0));
    const Color seen = fogCall(*rig.atmosphere, ctx, behind, ray.from, ray.to, ray.toInfinity, where);
    checkColour(seen, known.nonNegative, where);
    if (rig.fog && rig.fog->paramFilmEffects != 0) return;  // the film stage is not linear in the colour behind
    const Color dark = fogCall(*rig.atmosphere, ctx, Color(0), ray.from, ray.to, ray.toInfinity, where);
    const Color bright = fogCall(*rig.atmosphere, ctx, Color(1), ray.from, ray.to, ray.toInfinity, where);
    checkColour(dark, known.nonNegative, where);
    checkColour(bright, known.nonNegative, where);
    for (int i = 0; i < 3; ++i) {
        const double T = bright[i] - dark[i];
        const double slack = kTransmittanceSlack * std::max(1.0, std::fabs(dark[i]));
        if (T < -slack || T > 1 + slack)
            finding(where + ": transmittance of channel " + std::to_string(i) + " is " + std::to_string(T));
    }
}

void skyBatch(Rig& rig, FunContext& ctx, const Knowledge& known, FuzzedDataProvider& in) {
    const int count = in.ConsumeIntegralInRange(1, kMaxSkyBatch);
    std::vector<Vec3d> directions;
    for (int i = 0; i < count; ++i)
        directions.push_back(drawUnit(in) * std::pow(10.0, in.ConsumeFloatingPointInRange(-6.0, 200.0)));
    std::vector<Color> colours(directions.size());
    if (rig.root)
        for (const Vec3d& d : directions) {
            const Ray ray{ctx.camera->eye, d, 1};
            if (rootSteps(*rig.root, *ctx.camera).Bound(lengthInLayers(*rig.root, ray)) * kReadsPerRootEvent >
                kEvaluationBudget)
                return;
        }
    if (rig.fog)
        for (const Vec3d& d : directions)
            if (fogStepsBound(*rig.fog, lengthInShell(*rig.fog, Ray{ctx.camera->eye, d, 1})) * kReadsPerFogStep >
                kEvaluationBudget)
                return;
    CallBudget budget(*rig.atmosphere);
    FunContext copy = ctx;
    if (!rig.atmosphere->SkyColors(&copy, directions.data(), count, colours.data())) return;
    budget.Check("SkyColors from " + describe(ctx.camera->eye));
    for (const Color& c : colours) checkColour(c, known.nonNegative, "SkyColors from " + describe(ctx.camera->eye));
}

struct Setup {
    Setup() { SetDebugLogPath("/dev/null"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    FuzzedDataProvider in(data, size);
    Knowledge known;
    shellRadii.clear();
    Rig rig = in.ConsumeBool() ? buildFog(in, &known) : buildRoot(in, &known);

    std::vector<std::unique_ptr<Light>> owned;
    LightList lights;
    for (int i = in.ConsumeIntegralInRange(0, 3); i > 0; --i) {
        owned.push_back(drawLight(in, &known));
        describeLight(*owned.back());
        lights.Add(owned.back().get());
    }
    Camera camera;
    camera.eye = drawPoint(in);
    FunContext ctx;
    ctx.camera = &camera;
    ctx.lights = &lights;
    ctx.sampleSize = drawMagnitude(in, 1e4, false);
    if (verbose) std::fprintf(stderr, "  eye %s, sample size %g\n", describe(camera.eye).c_str(), ctx.sampleSize);

    const bool rendering = in.ConsumeBool();
    if (rendering) rig.atmosphere->RenderPrepare(&ctx);
    globalCore->isRendering = rendering ? 1 : 0;
    for (int i = in.ConsumeIntegralInRange(1, kMaxRays); i > 0 && in.remaining_bytes() > 0; --i) {
        if (in.ConsumeIntegralInRange(0, 4) == 0)
            skyBatch(rig, ctx, known, in);
        else
            traceRay(rig, ctx, drawRay(in, camera.eye), known, in);
    }
    if (rendering) rig.atmosphere->RenderEnd(&ctx);
    globalCore->isRendering = 0;
    return 0;
}
