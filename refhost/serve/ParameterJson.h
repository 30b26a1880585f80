#pragma once
// The plug-ins' parameters as the page shows them, built from each object's own parameter list:
// per parameter its index, name, group, kind, range and current value, the key an edit names it
// by, and its unit and description; the sub-atmospheres of a root in their slots.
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
// array), or null; for the scene's JSON in either order of keys.
template <class Json>
Json* SubAtmosphereEntry(Json& setup, int slot) {
    const auto subs = setup.find("subAtmospheres");
    if (subs == setup.end() || !subs->is_array()) return nullptr;
    for (std::size_t i = 0; i < subs->size(); ++i) {
        Json& entry = (*subs)[i];
        const auto given = entry.find("slot");
        const bool numbered = given != entry.end() && given->is_number_integer();
        if ((numbered ? given->template get<int>() : static_cast<int>(i)) == slot) return &entry;
    }
    return nullptr;
}
