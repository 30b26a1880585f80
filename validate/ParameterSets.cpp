/*
 * Gives a plug-in object's parameters the values of one set and counts the reads of parameter
 * functions. ApplyParameterSet seeds a generator from the set, walks the parameters in index order
 * and hands each double, int or colour to its writer; fixed values then go over the result, and
 * Update(-1) closes the pass. All draws come from that one generator, so a random value depends on
 * the parameters before it. CountParameterReads turns constants into counting functions, which
 * share a per-thread counter with the position functions.
 */
#include "validate/ParameterSets.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "host/Core.h"
#include "host/ExtremeHelper.h"
#include "host/Param.h"

namespace {
// A host switch: 0 is off, anything else on.
constexpr int kSwitchDisplayKind = 3;
// Parameters that may be functions of position carry this display flag.
constexpr int kFunctionDisplayFlag = 1;
// Beyond this ratio of its ends a range is sampled by orders of magnitude.
constexpr double kLogarithmicRatio = 1e6;

// Nothing resets this counter, so the reads of one call are the difference of two readings taken
// on the thread that made it.
thread_local std::int64_t reads = 0;

double uniform(std::mt19937_64& rng, double lo, double hi) {
    const double u = static_cast<double>(rng() >> 11) * 0x1.0p-53;
    return lo + (hi - lo) * u;
}

double randomInRange(std::mt19937_64& rng, double lo, double hi) {
    // From 0.001 to 1000000 the ratio is 1e9, so the logarithm is drawn evenly and half the values
    // fall below about 32; a linear draw would go below 1000 only about once in a thousand. A
    // lower end of zero or less has no logarithm and stays linear.
    if (lo > 0 && hi / lo > kLogarithmicRatio) return std::exp(uniform(rng, std::log(lo), std::log(hi)));
    return uniform(rng, lo, hi);
}

// A value near the default for a parameter without a declared range: the widest range of its kind
// says nothing about what the plug-in means it for.
double randomNear(std::mt19937_64& rng, double value) {
    // The floor of 1 keeps a default of 0 from pinning every draw to 0: a default of 0 gives -0.5
    // to 0.5, and 10 gives 5 to 15.
    const double scale = std::max(std::fabs(value), 1.0);
    return value + uniform(rng, -0.5, 0.5) * scale;
}

template <class T>
bool declared(const SParam<T>& p) {
    T lo, hi;
    ExtremeHelper::GetExtremes(&lo, &hi);
    return !(p.minimum == lo && p.maximum == hi);
}

bool declaredColour(const SParam<Color>& p) {
    double lo, hi;
    ExtremeHelper::GetExtremes(&lo, &hi);
    for (int j = 0; j < 3; ++j)
        if (p.minimum[j] != lo || p.maximum[j] != hi) return true;
    return false;
}

// A smooth function of position that crosses zero near a random altitude, so that a parameter
// such as a layer's shape has surfaces to find.
Param::ScalarFunction positionFunction(std::mt19937_64& rng) {
    const double level = uniform(rng, 0, 4000);
    const double amplitude = uniform(rng, 0, 1500);
    const double wavelength = uniform(rng, 500, 8000);
    return [=](FunContext* ctx) {
        ++reads;
        const Vec3d& p = ctx->point;
        const double wave = std::sin(p.x / wavelength) + std::sin(p.y / wavelength) + std::sin(p.z / wavelength);
        // The three sines sum to between -3 and 3, so the wave moves the zero by at most the
        // amplitude: level 2000 and amplitude 600 put it between altitudes 1400 and 2600.
        return ctx->altitude - level + amplitude * wave / 3;
    };
}

void writeDouble(SParam<double>& p, const ParameterSet& set, std::mt19937_64& rng) {
    FunContext* edit = globalCore->editContext;
    switch (set.choice) {
        case ParameterChoice::kDefaults: return;
        case ParameterChoice::kLowerEnds:
            if (declared(p)) p.Set(p.minimum, edit);
            return;
        case ParameterChoice::kUpperEnds:
            if (declared(p)) p.Set(p.maximum, edit);
            return;
        case ParameterChoice::kRandomFunctions:
            if (p.displayFlag == kFunctionDisplayFlag) {
                p.SetFunction(positionFunction(rng));
                return;
            }
            [[fallthrough]];
        case ParameterChoice::kRandom:
            p.Set(declared(p) ? randomInRange(rng, p.minimum, p.maximum) : randomNear(rng, p.value), edit);
            return;
    }
}

void writeInt(SParam<int>& p, const ParameterSet& set, std::mt19937_64& rng) {
    FunContext* edit = globalCore->editContext;
    // A switch has no declared range to take ends from, so 0 and 1 are written as its ends.
    const bool isSwitch = p.displayKind == kSwitchDisplayKind && !declared(p);
    switch (set.choice) {
        case ParameterChoice::kDefaults: return;
        case ParameterChoice::kLowerEnds:
            if (declared(p)) p.Set(p.minimum, edit);
            if (isSwitch) p.Set(0, edit);
            return;
        case ParameterChoice::kUpperEnds:
            if (declared(p)) p.Set(p.maximum, edit);
            if (isSwitch) p.Set(1, edit);
            return;
        case ParameterChoice::kRandom:
        case ParameterChoice::kRandomFunctions:
            if (isSwitch) {
                p.Set(static_cast<int>(rng() % 2), edit);
            } else if (declared(p)) {
                // Widening the top by almost 1 gives each integer an equal share under floor: for
                // 1 to 3 the draw stays below 4, and 1, 2 and 3 each come up about a third of the
                // time. The ends are doubles so that hi + 1 cannot overflow an int.
                const double lo = p.minimum, hi = p.maximum;
                p.Set(static_cast<int>(std::floor(uniform(rng, lo, hi + 1 - 1e-9))), edit);
            } else {
                p.Set(static_cast<int>(std::lround(randomNear(rng, p.value))), edit);
            }
            return;
    }
}

void writeColour(SParam<Color>& p, const ParameterSet& set, std::mt19937_64& rng) {
    FunContext* edit = globalCore->editContext;
    const bool ranged = declaredColour(p);
    switch (set.choice) {
        case ParameterChoice::kDefaults: return;
        case ParameterChoice::kLowerEnds:
            if (ranged) p.Set(p.minimum, edit);
            return;
        case ParameterChoice::kUpperEnds:
            if (ranged) p.Set(p.maximum, edit);
            return;
        case ParameterChoice::kRandom:
        case ParameterChoice::kRandomFunctions: {
            Color c;
            for (int j = 0; j < 3; ++j) c[j] = ranged ? uniform(rng, p.minimum[j], p.maximum[j]) : uniform(rng, 0, 1);
            p.Set(c, edit);
            return;
        }
    }
}

std::string describeChoice(ParameterChoice choice, std::uint64_t seed) {
    switch (choice) {
        case ParameterChoice::kDefaults: return "default parameters";
        case ParameterChoice::kRandom: return "random parameters (seed " + std::to_string(seed) + ")";
        case ParameterChoice::kRandomFunctions:
            return "random parameters with functions of position (seed " + std::to_string(seed) + ")";
        case ParameterChoice::kLowerEnds: return "parameters at the lower ends of their ranges";
        case ParameterChoice::kUpperEnds: return "parameters at the upper ends of their ranges";
    }
    return "parameters";
}

void writeFixed(ParamObj& object, const std::vector<FixedParameter>& fixed) {
    FunContext* edit = globalCore->editContext;
    for (int i = 0; i < object.NumParams(); ++i) {
        Param* param = object.params[static_cast<std::size_t>(i)];
        if (!param) continue;
        // The list is searched to its end even after a match, so of two entries with the same name
        // the later one wins. A name the object lacks is passed over.
        for (const FixedParameter& f : fixed) {
            if (param->name != f.name) continue;
            // A parameter that is no colour takes the red channel: the number itself when one was
            // given, the first component of a triple.
            if (dynamic_cast<SParam<Color>*>(param))
                param->Set(f.value, edit);
            else
                param->Set(f.value.red, edit);
            object.Update(i, edit);
        }
    }
}
}  // namespace

std::string ParameterSet::Describe() const {
    std::string text = describeChoice(choice, seed);
    for (const FixedParameter& f : fixed) text += ", " + f.name + " = " + f.text;
    return text;
}

std::vector<ParameterSet> StandardParameterSets(std::uint64_t seed, const std::vector<FixedParameter>& fixed) {
    return {{ParameterChoice::kDefaults, seed, fixed},
            {ParameterChoice::kRandom, seed, fixed},
            {ParameterChoice::kRandomFunctions, seed, fixed},
            {ParameterChoice::kLowerEnds, seed, fixed},
            {ParameterChoice::kUpperEnds, seed, fixed}};
}

bool ParseFixedParameter(const std::string& assignment, FixedParameter* fixed) {
    const std::size_t equals = assignment.find('=');
    // An empty name is refused. Past this point name and text are overwritten even if the value
    // then fails to parse, so the result is usable only after true.
    if (equals == std::string::npos || equals == 0) return false;
    fixed->name = assignment.substr(0, equals);
    fixed->text = assignment.substr(equals + 1);
    double v[3];
    int n = 0;
    const char* p = fixed->text.c_str();
    while (n < 3) {
        char* after = nullptr;
        v[n] = std::strtod(p, &after);
        if (after == p || !std::isfinite(v[n])) return false;
        ++n;
        p = after;
        if (*p != ',') break;
        ++p;
    }
    // One number gives a grey, so 0.5 becomes (0.5, 0.5, 0.5), and 1,0,0.5 gives a colour; 1,0 is
    // refused, as is trailing text such as 5m.
    if (*p != '\0' || n == 2) return false;
    fixed->value = n == 1 ? Color(v[0], v[0], v[0]) : Color(v[0], v[1], v[2]);
    return true;
}

void CountParameterReads(ParamObj& object) {
    FunContext* edit = globalCore->editContext;
    for (Param* param : object.params) {
        if (!param || param->IsFunction()) continue;
        if (dynamic_cast<SParam<Color>*>(param)) {
            // The value is read before the function goes in and is captured by copy, so the
            // function never has to read the parameter it now stands for.
            const Color value = param->GetColor(edit);
            param->SetColorFunction([value](FunContext*) {
                ++reads;
                return value;
            });
        } else {
            const double value = param->GetDouble(edit);
            param->SetFunction([value](FunContext*) {
                ++reads;
                return value;
            });
        }
    }
}

std::int64_t ParameterReads() { return reads; }

std::string ParameterSetCount() { return std::to_string(StandardParameterSets(0).size()); }

bool HasDeclaredRange(const Param& param) {
    if (auto* d = dynamic_cast<const SParam<double>*>(&param)) return declared(*d);
    if (auto* i = dynamic_cast<const SParam<int>*>(&param)) return declared(*i);
    if (auto* c = dynamic_cast<const SParam<Color>*>(&param)) return declaredColour(*c);
    return false;
}

void ApplyParameterSet(ParamObj& object, const ParameterSet& set) {
    // Seed and choice together fix the sequence, so the sets of one run draw differently: seed 0
    // starts the five choices at 0 to 4. The unsigned product wraps at 64 bits.
    std::mt19937_64 rng(set.seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(set.choice));
    for (int i = 0; i < object.NumParams(); ++i) {
        Param* param = object.params[static_cast<std::size_t>(i)];
        if (!param) continue;
        if (auto* d = dynamic_cast<SParam<double>*>(param))
            writeDouble(*d, set, rng);
        else if (auto* n = dynamic_cast<SParam<int>*>(param))
            writeInt(*n, set, rng);
        else if (auto* c = dynamic_cast<SParam<Color>*>(param))
            writeColour(*c, set, rng);
        if (set.choice != ParameterChoice::kDefaults) object.Update(i, globalCore->editContext);
    }
    // Coming after the draws, the fixed values do not shift the random values that the other
    // parameters receive.
    writeFixed(object, set.fixed);
    object.Update(-1, globalCore->editContext);
}
