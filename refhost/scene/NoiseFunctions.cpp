#include "refhost/scene/NoiseFunctions.h"

#include <array>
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

double perlin(double x, double y, double z) { return perlinTable().Value(x, y, z, 1); }
double fbm(double x, double y, double z, double octaves) { return perlinTable().Value(x, y, z, octaves); }
double ridged(double x, double y, double z, double octaves) { return ridgedTable().Value(x, y, z, octaves); }
double billow(double x, double y, double z, double octaves) { return billowTable().Value(x, y, z, octaves); }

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
