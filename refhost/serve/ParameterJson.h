#pragma once
// The plug-ins' parameters as the page shows them, built from each object's own parameter list:
// per parameter its index, name, group, kind, range and current value, and the key an edit names
// it by; the sub-atmospheres of a root in their slots.
#include <nlohmann/json.hpp>

#include "host/ParamObj.h"

// One object. settings: its "parameters" object in the scene as written (values and expressions
// as the user gave them), or null; a parameter not named there shows its constant value.
nlohmann::json DescribeParameters(const ParamObj& object, const nlohmann::json* settings);

// The atmosphere and, for each filled slot, its sub-atmosphere ("slots": [{ "slot", "name",
// "plug" }]). setup: the scene's "atmosphere" section.
nlohmann::json DescribeAtmosphere(const ParamObj& atmosphere, const nlohmann::json& setup);

// The name an edit gives the parameter: the plain name where it names this parameter alone,
// else "Group/Name", else "#index".
std::string ParameterKey(const ParamObj& object, int index);

// The scene's entry for the sub-atmosphere in `slot` (its "slot" field, or its place in the
// array), or null.
nlohmann::json* SubAtmosphereEntry(nlohmann::json& setup, int slot);
const nlohmann::json* SubAtmosphereEntry(const nlohmann::json& setup, int slot);
