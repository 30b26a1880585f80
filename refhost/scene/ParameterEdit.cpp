/*
 * Reads an edit into slot, name and value, finds the object it addresses and hands the value on to
 * be assigned. Command-line text and the page's separate fields end in the same structure, so both
 * are applied and reported alike. Applying goes from slot to object, then from name to index on
 * that object, and last to the assignment.
 */
#include "refhost/scene/ParameterEdit.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "refhost/scene/ParameterAssignment.h"

using nlohmann::json;

namespace {

// A slot number too large for any integer is past every slot all the same.
long long slotNumber(const std::string& digits) {
    // strtoll sets errno only on failure, so an ERANGE left by an earlier call would be taken for
    // this one's.
    errno = 0;
    const long long slot = std::strtoll(digits.c_str(), nullptr, 10);
    return errno == ERANGE ? LLONG_MAX : slot;
}

}  // namespace

SceneLocation ParameterEdit::Where() const {
    return SceneLocation(std::make_shared<const std::string>("--set " + assignment), nullptr);
}

ParameterEdit ParseParameterEdit(const std::string& assignment) {
    ParameterEdit edit;
    edit.assignment = assignment;
    // Only the first '=' separates, so the value may hold more: "Density=x==1" sets Density to
    // "x==1".
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) edit.Where().Fail("expected [SLOT:]NAME=VALUE");
    edit.name = assignment.substr(0, equals);
    edit.valueText = assignment.substr(equals + 1);
    const std::size_t colon = edit.name.find(':');
    // A prefix is a slot only if it is non-empty and all digits: "2:Density" means slot 2, while
    // "Cloud:Density" stays whole as a name and the slot stays -1.
    if (colon != std::string::npos && colon > 0 &&
        std::all_of(edit.name.begin(), edit.name.begin() + static_cast<long>(colon),
                    [](unsigned char c) { return std::isdigit(c); })) {
        edit.slotText = edit.name.substr(0, colon);
        edit.slot = slotNumber(edit.slotText);
        edit.name = edit.name.substr(colon + 1);
    }
    return edit;
}

ParameterEdit PageParameterEdit(int slot, const std::string& name, const std::string& valueText) {
    ParameterEdit edit;
    // Any negative slot is stored as -1 and leaves no prefix in the assignment text.
    edit.slotText = slot >= 0 ? std::to_string(slot) : "";
    edit.slot = slot >= 0 ? slot : -1;
    edit.name = name;
    edit.valueText = valueText;
    edit.assignment = (slot >= 0 ? edit.slotText + ":" : "") + name + "=" + valueText;
    return edit;
}

ParamObj* ObjectInSlot(ParamObj& atmosphere, long long slot) {
    if (slot < 0) return &atmosphere;
    // Compared as long long before the cast, so a slot capped at LLONG_MAX is turned away here.
    // The dynamic_cast below gives null both for an empty slot and for a plug that is not a
    // ParamObj.
    if (slot >= atmosphere.NumSubPlugs()) return nullptr;
    return dynamic_cast<ParamObj*>(atmosphere.subPlugs[static_cast<std::size_t>(slot)]);
}

ParamObj& ObjectInSlot(ParamObj& atmosphere, long long slot, const SceneLocation& where) {
    ParamObj* object = ObjectInSlot(atmosphere, slot);
    if (!object) where.Fail("slot " + std::to_string(slot) + " holds no sub-atmosphere");
    return *object;
}

void ApplyParameterEdit(Atmosphere& atmosphere, const ParameterEdit& edit, double planetRadius) {
    const SceneLocation where = edit.Where();
    ParamObj* object = ObjectInSlot(atmosphere, edit.slot);
    // Uses the digits as typed, because edit.slot may have been capped.
    if (!object) where.Fail("slot " + edit.slotText + " holds no sub-atmosphere");
    // With exceptions off, text that is not JSON comes back as discarded and is then kept as a
    // JSON string: 0.5 is assigned as a number, x*2 as an expression.
    json value = json::parse(edit.valueText, nullptr, false);
    if (value.is_discarded()) value = edit.valueText;
    const SceneLocation at = where.Field(edit.name);
    AssignParameter(*object, ResolveParameter(*object, edit.name, at), value, at, planetRadius);
}
