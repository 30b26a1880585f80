#pragma once
// Building the scene's plug-in objects through the loaded modules: create each by its type name,
// set its parameters and curves as edits, plug sub-atmospheres into their slots.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/Atmosphere.h"
#include "loader/ModuleSet.h"
#include "refhost/scene/Scene.h"

// An atmosphere and, through its slots, its sub-atmospheres; destroying the root releases the
// sub-atmospheres too, as the core's sub-plug mechanism owns them.
using AtmospherePtr = std::unique_ptr<Atmosphere>;

AtmospherePtr AssembleAtmosphere(const PlugSetup& setup, const vqload::ModuleSet& modules, double planetRadius);
