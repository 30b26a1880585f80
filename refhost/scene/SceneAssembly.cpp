/*
 * Turns a parsed plug-in setup into live objects. buildObject creates an object through the module
 * set, applies its parameters and then its curves, and hands over to plugSubAtmospheres, which
 * calls buildObject again for each child. A child is finished, with its own children, before its
 * parent takes it. Faults leave as exceptions through SceneLocation::Fail, so a unique_ptr holds
 * an object until its parent or the caller takes it.
 */
#include "refhost/scene/SceneAssembly.h"

#include <algorithm>

#include "host/Core.h"
#include "loader/ListingText.h"
#include "refhost/scene/ParameterAssignment.h"

using nlohmann::json;

namespace {

// The flag picks the side of IsAtmosphere() to list: true gives the types that are not
// atmospheres, false those that are.
std::string typeNames(const vqload::ModuleSet& modules, bool subAtmospheres) {
    std::vector<std::string> names;
    for (const vqload::PlugType* type : modules.Types())
        if (type->IsAtmosphere() != subAtmospheres) names.push_back(type->objectTypeName);
    return vqload::QuotedList(names, "(none)");
}

// The curve is found by name among the object's gradients, passing over null entries. An unknown
// name fails with the list of those present.
void applyCurve(ParamObj& object, const CurveSetting& curve) {
    auto it = std::find_if(object.gradients.begin(), object.gradients.end(),
                           [&](const CurveHolder* c) { return c && c->name == curve.name; });
    if (it == object.gradients.end()) {
        std::vector<std::string> names;
        for (const CurveHolder* c : object.gradients)
            if (c) names.push_back(c->name);
        curve.where.Fail("no colour curve of that name; expected one of " + vqload::QuotedList(names, "(none)"));
    }
    // A channel the scene left out keeps what the curve has, so a setting may change one channel
    // alone.
    for (int c = 0; c < 3; ++c)
        if (curve.channels[c]) (*it)->SetChannel(c, *curve.channels[c]);
    // Curves are part of the object's parameters: tell it as an edit of all of them.
    object.Update(-1, globalCore->editContext);
}

void applySettings(ParamObj& object, const PlugSetup& setup, double planetRadius) {
    for (const ParameterSetting& s : setup.parameters)
        AssignParameter(object, ResolveParameter(object, s.name, s.where), s.value, s.where, planetRadius);
    for (const CurveSetting& c : setup.curves) applyCurve(object, c);
}

// The parent lists the type and family pairs this slot takes; a plug fits when one pair matches in
// both. An empty list takes nothing.
bool slotAccepts(ParamObj& parent, int slot, Plugged& plug) {
    std::vector<OTYPEFamilyPair> accepted;
    parent.SubPlugType(slot, accepted);
    return std::any_of(accepted.begin(), accepted.end(), [&](const OTYPEFamilyPair& p) {
        return p.objectType == plug.ObjectType() && p.family == plug.ObjectTypeFamily();
    });
}

std::unique_ptr<ParamObj> createObject(const PlugSetup& setup, const vqload::ModuleSet& modules, bool isSub) {
    std::unique_ptr<Plugged> plugged(modules.Create(setup.type));
    SceneLocation typeField = setup.where.Field("type");
    if (!plugged)
        typeField.Fail("no plug-in of type \"" + setup.type + "\" in " + modules.Paths() + "; expected one of " +
                       typeNames(modules, isSub));
    // The cast is tried while plugged still owns the object: a failed cast after release() would
    // lose the pointer and leak the object.
    if (!dynamic_cast<ParamObj*>(plugged.get()))
        typeField.Fail("the plug-in \"" + setup.type + "\" has no parameters; expected an atmosphere");
    return std::unique_ptr<ParamObj>(dynamic_cast<ParamObj*>(plugged.release()));
}

void plugSubAtmospheres(ParamObj& parent, const PlugSetup& setup, const vqload::ModuleSet& modules,
                        double planetRadius);

std::unique_ptr<ParamObj> buildObject(const PlugSetup& setup, const vqload::ModuleSet& modules, double planetRadius,
                                      bool isSub) {
    std::unique_ptr<ParamObj> object = createObject(setup, modules, isSub);
    applySettings(*object, setup, planetRadius);
    plugSubAtmospheres(*object, setup, modules, planetRadius);
    return object;
}

void plugSubAtmospheres(ParamObj& parent, const PlugSetup& setup, const vqload::ModuleSet& modules,
                        double planetRadius) {
    if (setup.subAtmospheres.empty()) return;
    SceneLocation field = setup.where.Field("subAtmospheres");
    if (parent.NumSubPlugs() == 0)
        field.Fail("\"" + setup.type + "\" has no sub-atmosphere slots; expected no \"subAtmospheres\"");
    std::vector<bool> used(parent.NumSubPlugs(), false);
    for (std::size_t i = 0; i < setup.subAtmospheres.size(); ++i) {
        const PlugSetup& sub = setup.subAtmospheres[i];
        SceneLocation at = field.Item(i);
        // With 2 slots, slot 2 fails here with "expected 0 to 1"; past this test the index lies
        // below the size of used.
        if (sub.slot >= parent.NumSubPlugs())
            at.Field("slot").Fail("no such slot; expected 0 to " + std::to_string(parent.NumSubPlugs() - 1));
        if (used[sub.slot])
            at.Field("slot").Fail("slot " + std::to_string(sub.slot) + " is already taken; expected a free slot");
        std::unique_ptr<ParamObj> child = buildObject(sub, modules, planetRadius, true);
        // The test needs a built child, since type and family are asked of the object itself.
        if (!slotAccepts(parent, sub.slot, *child))
            at.Field("type").Fail("slot " + std::to_string(sub.slot) + " of \"" + setup.type + "\" does not take \"" +
                                  sub.type + "\"; expected one of " + typeNames(modules, true));
        // release() gives the child up to the parent, so the checks that can fail must come before
        // this.
        parent.SetSubPlug(sub.slot, child.release());
        used[sub.slot] = true;
    }
    // Plugging changes which objects rays visit: the parent hears of it as an edit.
    parent.Update(-1, globalCore->editContext);
}

}  // namespace

AtmospherePtr AssembleAtmosphere(const PlugSetup& setup, const vqload::ModuleSet& modules, double planetRadius) {
    std::unique_ptr<ParamObj> object = buildObject(setup, modules, planetRadius, false);
    // A plug-in that merely has parameters gets through buildObject; the root must also be an
    // Atmosphere, tested before release() for the same reason as in createObject.
    if (!dynamic_cast<Atmosphere*>(object.get()))
        setup.where.Field("type").Fail("\"" + setup.type + "\" is not an atmosphere; expected one of " +
                                       typeNames(modules, false));
    return AtmospherePtr(dynamic_cast<Atmosphere*>(object.release()));
}
