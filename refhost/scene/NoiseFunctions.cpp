#include "refhost/scene/NoiseFunctions.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include <muParser.h>
#include <noise.h>

namespace {

constexpr int kMaxOctaves = 30;

int octaveCount(double octaves) {
    if (!(octaves >= 1)) return 1;  // NaN too
    if (octaves >= kMaxOctaves) return kMaxOctaves;
    return static_cast<int>(octaves);
}

// One generator per octave count, built once: libnoise's GetValue only reads the module, so the
// same generators serve every thread.
template <class Module>
class GeneratorTable {
public:
    GeneratorTable() {
        for (int i = 0; i < kMaxOctaves; ++i) {
            modules[i] = std::make_unique<Module>();
            modules[i]->SetOctaveCount(i + 1);
        }
    }
    double Value(double x, double y, double z, double octaves) const {
        return modules[octaveCount(octaves) - 1]->GetValue(x, y, z);
    }

private:
    std::array<std::unique_ptr<Module>, kMaxOctaves> modules;
};

const GeneratorTable<noise::module::Perlin>& perlinTable() {
    static const GeneratorTable<noise::module::Perlin> table;
    return table;
}
const GeneratorTable<noise::module::RidgedMulti>& ridgedTable() {
    static const GeneratorTable<noise::module::RidgedMulti> table;
    return table;
}
const GeneratorTable<noise::module::Billow>& billowTable() {
    static const GeneratorTable<noise::module::Billow> table;
    return table;
}

// The last value a thread computed of one noise function, and its arguments, bit for bit: the
// channels of a colour often take the same noise at the same point (one texture in three
// shades), and the second and third then find it here instead of summing the octaves again.
class LastNoise {
public:
    template <class Compute>
    double Value(double x, double y, double z, double octaves, const Compute& compute) {
        const Arguments arguments = {bits(x), bits(y), bits(z), bits(octaves)};
        if (!(known && arguments == last)) {
            value = compute();
            last = arguments;
            known = true;
        }
        return value;
    }

private:
    using Arguments = std::array<std::uint64_t, 4>;
    static std::uint64_t bits(double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }
    Arguments last{};
    double value = 0;
    bool known = false;
};

template <class Module>
double noiseValue(const GeneratorTable<Module>& table, double x, double y, double z, double octaves) {
    // One memory per thread and per generator (perlin and fbm share one: octaves are in the key).
    thread_local LastNoise last;
    return last.Value(x, y, z, octaves, [&] { return table.Value(x, y, z, octaves); });
}

double perlin(double x, double y, double z) { return noiseValue(perlinTable(), x, y, z, 1); }
double fbm(double x, double y, double z, double octaves) { return noiseValue(perlinTable(), x, y, z, octaves); }
double ridged(double x, double y, double z, double octaves) { return noiseValue(ridgedTable(), x, y, z, octaves); }
double billow(double x, double y, double z, double octaves) { return noiseValue(billowTable(), x, y, z, octaves); }

}  // namespace

void RegisterNoiseFunctions(mu::Parser& parser) {
    // Built before any thread renders, so that the tables' construction never races.
    perlinTable();
    ridgedTable();
    billowTable();
    parser.DefineFun("perlin", perlin);
    parser.DefineFun("fbm", fbm);
    parser.DefineFun("ridged", ridged);
    parser.DefineFun("billow", billow);
}
