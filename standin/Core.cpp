/*
 * Holds the one Core of the process, reached through globalCore, and gives it copying that keeps
 * editContext valid. A Core normally points at its own edits member, so a plain memberwise copy
 * would point into the source object.
 */
#include "host/Core.h"

namespace {
// Mean radius of an Earth-sized planet, in metres.
constexpr double kDefaultPlanetRadius = 6371000.0;

Core processCore;
}  // namespace

Core* globalCore = &processCore;

Core::Core() : editContext(&edits), planetRadius(kDefaultPlanetRadius) {}

Core::Core(const Core& other)
    : isRendering(other.isRendering), editContext(&edits), planetRadius(other.planetRadius), edits(*other.editContext) {
    // A context outside the source object is shared by the copy, not redirected to its own edits.
    if (other.editContext != &other.edits) editContext = other.editContext;
}

Core& Core::operator=(const Core& other) {
    if (this == &other) return *this;
    isRendering = other.isRendering;
    planetRadius = other.planetRadius;
    edits = *other.editContext;
    editContext = other.editContext == &other.edits ? &edits : other.editContext;
    return *this;
}

double Core::PlanetRadius() const { return planetRadius; }

void Core::SetPlanetRadius(double metres) { planetRadius = metres; }
