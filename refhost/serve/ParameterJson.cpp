/*
 * Turns plug-in objects and their scene settings into JSON, keeping no state between calls.
 * DescribeAtmosphere runs DescribeParameters on the root and again on each filled slot, then adds
 * types and slots. For a parameter, the object supplies the range and constant, the scene's
 * written value replaces the constant as the shown value, and a separate table supplies unit and
 * text. Both choosing a key and finding a written value go through names(), so they follow the
 * rules of ResolveParameter.
 */
#include "refhost/serve/ParameterJson.h"

#include <limits>
#include <memory>

#include "paramdocs/ParameterDescriptions.h"
#include "refhost/scene/ParameterAssignment.h"

using nlohmann::json;

namespace {

constexpr int kSwitchDisplayKind = 3;

std::string groupOf(const ParamObj& object, const Param& p) {
    if (p.groupIndex < 0 || p.groupIndex >= static_cast<int>(object.parameterGroups.size())) return {};
    return object.parameterGroups[static_cast<std::size_t>(p.groupIndex)];
}

// Whether key names the parameter at index (ResolveParameter refuses unknown and shared names).
bool names(const ParamObj& object, const std::string& key, int index) {
    try {
        // ResolveParameter takes a location for its errors; a SceneError is swallowed below, so a
        // placeholder will do.
        SceneLocation nowhere(std::make_shared<const std::string>("page"), nullptr);
        return ResolveParameter(object, key, nowhere) == index;
    } catch (const SceneError&) {
        return false;
    }
}

// A range as JSON: the widest range a kind allows is no range to show, so its ends are null.
json bound(double value) {
    // The limits are float's although the value is a double: a minimum of exactly -FLT_MAX becomes
    // null, while -1000.0 is kept.
    if (value <= -std::numeric_limits<float>::max() || value >= std::numeric_limits<float>::max()) return nullptr;
    return value;
}

json bound(int value) {
    if (value == std::numeric_limits<int>::min() || value == std::numeric_limits<int>::max()) return nullptr;
    return value;
}

json colourJson(const Color& c) { return json::array({c.red, c.green, c.blue}); }

void describeKindAndValue(const Param& p, json& out) {
    if (const auto* d = dynamic_cast<const SParam<double>*>(&p)) {
        out["kind"] = "double";
        out["min"] = bound(d->minimum);
        out["max"] = bound(d->maximum);
        out["constant"] = d->value;
    } else if (const auto* i = dynamic_cast<const SParam<int>*>(&p)) {
        const bool isSwitch = p.displayKind == kSwitchDisplayKind;
        out["kind"] = isSwitch ? "switch" : "int";
        out["min"] = bound(i->minimum);
        out["max"] = bound(i->maximum);
        out["constant"] = i->value;
    } else if (const auto* c = dynamic_cast<const SParam<Color>*>(&p)) {
        out["kind"] = "color";
        out["min"] = bound(c->minimum.red);
        out["max"] = bound(c->maximum.red);
        out["constant"] = colourJson(c->value);
    } else {
        out["kind"] = p.KindName();
    }
}

// The value as the scene gives it, under any name that resolves to this parameter.
const json* writtenValue(const ParamObj& object, int index, const json* settings) {
    if (!settings || !settings->is_object()) return nullptr;
    // If two keys name this parameter, the first in the object's sorted key order wins.
    for (auto it = settings->begin(); it != settings->end(); ++it)
        if (names(object, it.key(), index)) return &it.value();
    return nullptr;
}

// The unit and description of the hand-written table (empty for a parameter it does not know).
void describeMeaning(const std::string& typeName, int index, const Param& p, json& out) {
    const vqdocs::Description* d = vqdocs::FindDescription(typeName, vqdocs::Item::Parameter, index, p.name);
    out["unit"] = d ? d->unit : "";
    out["description"] = d ? d->text : "";
}

}  // namespace

// index must be in range and its entry not null; DescribeParameters skips null entries before
// calling.
std::string ParameterKey(const ParamObj& object, int index) {
    const Param& p = *object.params[static_cast<std::size_t>(index)];
    // A key is used only if it resolves back to this very index: a name shared by two parameters
    // fails here, its group form is tried next, and "#7" is left for index 7.
    if (names(object, p.name, index)) return p.name;
    const std::string group = groupOf(object, p);
    if (!group.empty() && names(object, group + "/" + p.name, index)) return group + "/" + p.name;
    return "#" + std::to_string(index);
}

json DescribeParameters(const ParamObj& object, const json* settings) {
    // The host's TypeName is not const, though it changes nothing.
    const std::string typeName = const_cast<ParamObj&>(object).TypeName();
    json list = json::array();
    for (int index = 0; index < object.NumParams(); ++index) {
        const Param* p = object.params[static_cast<std::size_t>(index)];
        // Null entries are skipped, so a place in the list can differ from the index: with entry 1
        // null, the second item has index 2.
        if (!p) continue;
        json entry{{"index", index}, {"name", p->name}, {"key", ParameterKey(object, index)}};
        entry["group"] = groupOf(object, *p);
        describeKindAndValue(*p, entry);
        const json* written = writtenValue(object, index, settings);
        // The written value goes out as it stands, expressions included. Without one, a kind that
        // set no constant gets null for both, since operator[] adds the missing key.
        entry["value"] = written ? *written : entry["constant"];
        entry["function"] = p->IsFunction();
        describeMeaning(typeName, index, *p, entry);
        list.push_back(entry);
    }
    json groups = json::array();
    for (const std::string& g : object.parameterGroups) groups.push_back(g);
    return json{{"groups", groups}, {"parameters", list}};
}

json DescribeAtmosphere(const ParamObj& atmosphere, const json& setup) {
    const auto own = setup.find("parameters");
    json description = DescribeParameters(atmosphere, own == setup.end() ? nullptr : &*own);
    description["type"] = setup.value("type", "");
    json slots = json::array();
    for (int slot = 0; slot < atmosphere.NumSubPlugs(); ++slot) {
        // Null for an empty slot and also for a plug that is not a ParamObj; either way the slot
        // is still listed, with a null plug.
        const auto* sub = dynamic_cast<const ParamObj*>(atmosphere.subPlugs[static_cast<std::size_t>(slot)]);
        const bool named = slot < static_cast<int>(atmosphere.subPlugNames.size());
        json entry{{"slot", slot}, {"name", named ? atmosphere.subPlugNames[static_cast<std::size_t>(slot)] : ""}};
        entry["plug"] = nullptr;
        if (sub) {
            const json* subSetup = SubAtmosphereEntry(setup, slot);
            const json* settings = nullptr;
            // operator[] on const JSON needs the key to exist, hence the contains test first.
            if (subSetup && subSetup->contains("parameters")) settings = &(*subSetup)["parameters"];
            entry["plug"] = DescribeParameters(*sub, settings);
            entry["plug"]["type"] = subSetup ? subSetup->value("type", "") : "";
        }
        slots.push_back(entry);
    }
    description["slots"] = slots;
    return description;
}
