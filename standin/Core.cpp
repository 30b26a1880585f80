#include "host/Core.h"

namespace {
// Mean radius of an Earth-sized planet, in metres.
constexpr double kDefaultPlanetRadius = 6371000.0;

Core processCore;
}  // namespace

Core* globalCore = &processCore;

Core::Core() : editContext(&edits), planetRadius(kDefaultPlanetRadius) {}

double Core::PlanetRadius() const { return planetRadius; }

void Core::SetPlanetRadius(double metres) { planetRadius = metres; }
