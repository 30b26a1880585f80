// Checks every plug-in type answers: its identity, its parameter list, and its life from creation
// through clones and updates to destruction.
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "host/Atmosphere.h"
#include "host/Core.h"
#include "host/Param.h"
#include "host/ParamObj.h"
#include "validate/AllocationCounter.h"
#include "validate/Checks.h"
#include "validate/Isolation.h"
#include "validate/ParameterSets.h"

namespace {
// Accepts every kind, so the checks registered with it apply to atmospheres and sub-atmospheres
// alike.
bool anyKind(PlugKind) { return true; }

// Takes over a string the caller must free with delete[], as the factory's TypeName hands out.
// Null becomes an empty string, so one test for emptiness covers both.
std::string takeName(char* text) {
    std::unique_ptr<char[]> owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

// Pads to eight digits, so 255 reads 0x000000ff. With the prefix and the terminator that is 11
// characters, which fits the buffer.
std::string hex(unsigned int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", value);
    return buffer;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string paramLabel(int index, const Param& p) {
    return "parameter " + std::to_string(index) + " " + quoted(p.name);
}

std::unique_ptr<Plugged> create(const PluginUnderTest& plugin) {
    NoteCall("Create");
    std::unique_ptr<Plugged> object(plugin.factory->Create());
    Require(object != nullptr, "the factory's Create returned null: it must return a new object");
    return object;
}

// Null when the object is not a ParamObj. The parameter check then skips, while the life checks go
// on without the steps that need a list.
ParamObj* asParamObj(Plugged* object) { return dynamic_cast<ParamObj*>(object); }

// The factory's answers are read first and serve as the reference, for its own second answers and
// then for the object's.
CheckResult identity(const PluginUnderTest& plugin, const CheckSettings&) {
    Plugin& f = *plugin.factory;
    NoteCall("the factory's identity operations");
    const unsigned int id = f.UniqueID();
    const int type = f.ObjectType();
    const unsigned int family = f.ObjectTypeFamily();
    const std::string factoryName = takeName(f.TypeName());
    // The answer is not compared with anything; the call only has to return.
    f.Flags();
    Require(!factoryName.empty(), "the factory's TypeName is empty: it must return a new string with the type's name");
    // The names are compared by content, since each TypeName call may return a different array.
    // takeName frees every one of them.
    Require(f.UniqueID() == id && f.ObjectType() == type && f.ObjectTypeFamily() == family &&
                takeName(f.TypeName()) == factoryName,
            "the factory's identity changed between two calls: UniqueID, ObjectType, ObjectTypeFamily and TypeName "
            "must give the same answers every time");
    // Tested in one direction only: a sub-atmosphere type must have the matching family, but the
    // family of another type is not judged here.
    if (type == kSubAtmosObjectType)
        Require(family == kSubAtmosFamily, "ObjectType is 9999999 (a sub-atmosphere) but ObjectTypeFamily is " +
                                               hex(family) + ": a sub-atmosphere's family is 0x10000000");

    std::unique_ptr<Plugged> object = create(plugin);
    NoteCall("the object's identity operations");
    Require(object->UniqueID() == id, "the object's UniqueID " + hex(object->UniqueID()) +
                                          " differs from its factory's " + hex(id) +
                                          ": an object answers with its factory's identity");
    Require(object->ObjectType() == type, "the object's ObjectType " + std::to_string(object->ObjectType()) +
                                              " differs from its factory's " + std::to_string(type));
    Require(object->ObjectTypeFamily() == family, "the object's ObjectTypeFamily " + hex(object->ObjectTypeFamily()) +
                                                      " differs from its factory's " + hex(family));
    // Unlike the factory's string, this one is only read and not freed.
    const char* objectName = object->TypeName();
    Require(objectName && *objectName, "the object's TypeName is null or empty: it must name the type");
    // The root's slots and the scenes name layers by type name, so a sub-atmosphere's must agree; an
    // atmosphere of the host may keep an older object name for its saved scenes.
    const bool namesAgree = factoryName == objectName;
    if (plugin.kind == PlugKind::kSubAtmosphere)
        Require(namesAgree, "the object's TypeName " + quoted(objectName) + " differs from its factory's " +
                                quoted(factoryName) +
                                ": scenes name plug-ins by type name and the host finds the factory by it, "
                                "so the object and its factory must answer the same name");
    // Only null is refused; an empty name passes.
    Require(object->Name() != nullptr, "the object's Name is null: an object carries a name");
    // The cast asks for the object's real C++ class, which a type number cannot prove.
    if (plugin.kind == PlugKind::kAtmosphere)
        Require(dynamic_cast<Atmosphere*>(object.get()) != nullptr,
                "ObjectType 7 says atmosphere, but the object is not the host's Atmosphere");
    return {Outcome::kPass,
            "UniqueID " + hex(id) + ", ObjectType " + std::to_string(type) + ", family " + hex(family) + ", factory " +
                quoted(factoryName) + ", object " + quoted(objectName) +
                (namesAgree ? "" : " (the names differ: allowed for a type other than a sub-atmosphere)")};
}

// Equal ends count as ordered, so a range of one value such as [5, 5] passes.
template <class T>
bool ordered(const SParam<T>& p) {
    return p.minimum <= p.maximum;
}

// Less or equal in every channel at once. This is no total order: of (0, 1, 0) and (1, 0, 0)
// neither is below the other, so a false answer does not mean the reverse holds.
bool colourLess(const Color& a, const Color& b) { return a.red <= b.red && a.green <= b.green && a.blue <= b.blue; }

// Ten significant digits, so 1/3 reads 0.3333333333. valuesOf compares through this text, which
// makes values that differ only beyond the tenth digit count as equal.
std::string valueText(double v) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

// The default, the range and their order of one parameter.
void checkRangeAndDefault(int i, Param& param) {
    // The casts below try the three known kinds in turn, and the first that fits decides how the
    // bounds are compared.
    const std::string label = paramLabel(i, param);
    if (auto* d = dynamic_cast<SParam<double>*>(&param)) {
        // The order of the range comes before the default, because no default can lie inside a
        // reversed range. With [10, 0] and a default of 5 the author reads that the range is
        // reversed, not that 5 is outside it.
        Require(d->minimum <= d->maximum, label + ": its range [" + valueText(d->minimum) + ", " +
                                              valueText(d->maximum) +
                                              "] is reversed: SetRange takes the minimum first");
        // Both ends are allowed as defaults. A default that is not a number fails, since every
        // comparison with it is false.
        Require(d->minimum <= d->value && d->value <= d->maximum,
                label + ": its default " + valueText(d->value) + " lies outside its range [" + valueText(d->minimum) +
                    ", " + valueText(d->maximum) + "]: a default must be a value the user could set");
    } else if (auto* n = dynamic_cast<SParam<int>*>(&param)) {
        Require(ordered(*n), label + ": its range [" + std::to_string(n->minimum) + ", " + std::to_string(n->maximum) +
                                 "] is reversed: SetRange takes the minimum first");
        Require(n->minimum <= n->value && n->value <= n->maximum,
                label + ": its default " + std::to_string(n->value) + " lies outside its range [" +
                    std::to_string(n->minimum) + ", " + std::to_string(n->maximum) + "]");
    } else if (auto* c = dynamic_cast<SParam<Color>*>(&param)) {
        // Each channel is held to its own bounds, so one channel out of order is enough to fail.
        Require(colourLess(c->minimum, c->maximum), label + ": its colour range is reversed in a channel");
        Require(colourLess(c->minimum, c->value) && colourLess(c->value, c->maximum),
                label + ": its default colour lies outside its range in a channel");
    } else {
        // A kind that none of the casts recognised ends the check, rather than passing with its
        // range unread.
        throw CheckFailure(label + ": a parameter of kind " + quoted(param.KindName()) +
                           " that the host does not know (double, int or color)");
    }
}

// Looks at the object as Create left it, before any Update, so the values read are the defaults.
// The first breach found ends the check.
CheckResult parameters(const PluginUnderTest& plugin, const CheckSettings&) {
    std::unique_ptr<Plugged> object = create(plugin);
    ParamObj* o = asParamObj(object.get());
    if (!o) throw CheckSkipped("the object has no host parameter list (it is not a ParamObj)");
    // Ungrouped parameters, with index -1, share a set of their own. The same name may therefore
    // appear once in group 0 and once in group 1, but not twice in either.
    std::map<int, std::set<std::string>> namesByGroup;
    int ranged = 0;
    for (int i = 0; i < o->NumParams(); ++i) {
        Param* param = o->params[static_cast<std::size_t>(i)];
        Require(param != nullptr, "parameter " + std::to_string(i) +
                                      " is missing (null): every index of the list needs its parameter object");
        // The label reads the parameter's name, so it can only be built after the null test above.
        const std::string label = paramLabel(i, *param);
        Require(!param->name.empty(),
                "parameter " + std::to_string(i) + " has no name: the host shows and saves it by name");
        Require(param->groupIndex == -1 ||
                    (param->groupIndex >= 0 && param->groupIndex < static_cast<int>(o->parameterGroups.size())),
                label + ": its groupIndex " + std::to_string(param->groupIndex) + " names no group (" +
                    std::to_string(o->parameterGroups.size()) + " listed): use -1 or the index of a listed group");
        // The insertion happens inside the condition: it records the name and answers false when
        // the group already held it. Removing this test would also stop the recording.
        Require(namesByGroup[param->groupIndex].insert(param->name).second,
                label + ": another parameter of the same group has this name: names must be unique within a group");
        checkRangeAndDefault(i, *param);
        // Counted for the pass message only; having no declared range is no failure.
        if (HasDeclaredRange(*param)) ++ranged;
    }
    for (std::size_t i = 0; i < o->gradients.size(); ++i)
        Require(o->gradients[i] != nullptr, "curve " + std::to_string(i) + " is missing (null) from the curve list");
    // Slots and their names are two parallel lists matched by index, so their lengths must agree.
    Require(o->subPlugNames.size() == o->subPlugs.size(), std::to_string(o->subPlugs.size()) + " sub-plug slots but " +
                                                              std::to_string(o->subPlugNames.size()) +
                                                              " slot names: every slot needs a name");
    for (int slot = 0; slot < o->NumSubPlugs(); ++slot) {
        NoteCall("SubPlugType and SubPlugWidgetType of a slot");
        // A new list for each slot. If it were kept across the loop, pairs appended for an earlier
        // slot would hide a later slot that appends none.
        std::vector<OTYPEFamilyPair> accepted;
        o->SubPlugType(slot, accepted);
        o->SubPlugWidgetType(slot);
        Require(!accepted.empty(),
                "slot " + std::to_string(slot) +
                    " accepts no object type: SubPlugType must append the (type, family) pairs it takes");
    }
    return {Outcome::kPass, std::to_string(o->NumParams()) + " parameters (" + std::to_string(ranged) +
                                " with a range), " + std::to_string(o->gradients.size()) + " curves, " +
                                std::to_string(o->NumSubPlugs()) + " slots"};
}

// The values of a parameter, whatever its kind, for comparing an object with its clone.
std::string valuesOf(Param& p) {
    // Every kind is read as a colour, which gives one form of text for all of them. The suffix
    // keeps a parameter driven by a function apart from a constant that happens to evaluate to the
    // same colour.
    FunContext* edit = globalCore->editContext;
    const Color c = p.GetColor(edit);
    return valueText(c.red) + " " + valueText(c.green) + " " + valueText(c.blue) +
           (p.IsFunction() ? " (function)" : "");
}

void checkSameValues(ParamObj& original, ParamObj& clone) {
    // The counts must match before the loop, which uses the original's indices on the clone's
    // list.
    Require(clone.NumParams() == original.NumParams(), "the clone has " + std::to_string(clone.NumParams()) +
                                                           " parameters, the original " +
                                                           std::to_string(original.NumParams()));
    for (int i = 0; i < original.NumParams(); ++i) {
        Param* a = original.params[static_cast<std::size_t>(i)];
        Param* b = clone.params[static_cast<std::size_t>(i)];
        // Tested before the values, because a shared parameter object would always equal itself.
        // It also stops a null entry from being dereferenced below.
        Require(b && a != b, paramLabel(i, *a) + ": the clone shares the original's parameter object");
        Require(valuesOf(*a) == valuesOf(*b), paramLabel(i, *a) + ": the clone holds " + valuesOf(*b) +
                                                  ", the original " + valuesOf(*a) +
                                                  ": a clone starts with the same values");
    }
}

// For three parameters the calls are Update(-1), then Update(0), Update(1) and Update(2), all on
// the same object, so each runs on the state the one before it left.
void updateEveryIndex(ParamObj& o) {
    NoteCall("Update(-1)");
    o.Update(-1, globalCore->editContext);
    for (int i = 0; i < o.NumParams(); ++i) {
        NoteCall("Update with a parameter's index");
        o.Update(i, globalCore->editContext);
    }
}

// Blocks and bytes one step of an object's life left allocated once the object is gone.
struct Leak {
    // The first two are balances and should end at zero. The allocations are the total made, used
    // only in the pass message. Any tests for a difference from zero, so a step that frees more
    // than it allocated is reported too.
    std::int64_t blocks = 0, bytes = 0, allocations = 0;
    bool Any() const { return blocks != 0 || bytes != 0; }
};

template <class Step>
Leak leakOf(Step step) {
    const HeapCounts before = ThreadHeapCounts();
    // The step must own its objects as locals, so that they are destroyed when it returns and
    // before the second reading. An object kept outside the step would be counted as a leak.
    step();
    const HeapCounts used = ThreadHeapCounts() - before;
    return {used.LiveBlocks(), used.liveBytes, used.allocations};
}

// The caller passes the steps in words, since the counts alone do not say which part of the
// object's life left the blocks.
void requireNoLeak(const Leak& leak, const std::string& steps, const std::string& whatToFix) {
    Require(!leak.Any(), steps + " left " + std::to_string(leak.blocks) + " blocks (" + std::to_string(leak.bytes) +
                             " bytes) allocated: " + whatToFix);
}

// The caller keeps the original, while the clone is destroyed when this returns. The clone thus
// goes first, and the original's own destructor then runs without it.
void checkClone(Plugged& object, ParamObj* o, const CheckSettings& settings) {
    NoteCall("Clone");
    std::unique_ptr<Plugged> clone(object.Clone(0, 0));
    Require(clone != nullptr, "Clone returned null: it must make a new object with the same values");
    Require(clone.get() != &object, "Clone returned the original: a clone is a new object");
    Require(clone->UniqueID() == object.UniqueID(), "the clone's UniqueID differs from the original's");
    if (ParamObj* c = asParamObj(clone.get())) {
        // Comparing values needs both lists, so a clone that has one requires the original to have
        // one as well.
        Require(o != nullptr, "the clone has a parameter list and the original none");
        checkSameValues(*o, *c);
        // The original's values are noted before the clone is edited. Reading them again
        // afterwards shows whether an edit reached the original through something the two share.
        std::vector<std::string> kept;
        for (Param* p : o->params) kept.push_back(valuesOf(*p));
        // The values are random but come from the run's seed.
        ApplyParameterSet(*c, {ParameterChoice::kRandom, settings.seed});
        for (int i = 0; i < o->NumParams(); ++i)
            Require(valuesOf(*o->params[static_cast<std::size_t>(i)]) == kept[static_cast<std::size_t>(i)],
                    paramLabel(i, *o->params[static_cast<std::size_t>(i)]) +
                        " of the original changed when the clone's was set: a clone is independent");
        // The Updates run on the edited values, so what they allocate falls within the leak count
        // that lifecycle takes around this call.
        updateEveryIndex(*c);
    }
    // Noted as the last step because the clone's destructor runs at the closing brace.
    NoteCall("the destructor of a clone");
}

CheckResult lifecycle(const PluginUnderTest& plugin, const CheckSettings& settings) {
    // One object first: what a module sets up once per process is not the objects' to release.
    create(plugin).reset();
    // Each step of an object's life on an object of its own, so that a leak names the step.
    std::int64_t allocations = 0;
    // The destructor runs at the end of the lambda, so the note just before it names the call that
    // would be running in a crash.
    const Leak bare = leakOf([&] {
        std::unique_ptr<Plugged> object = create(plugin);
        NoteCall("the destructor");
    });
    requireNoLeak(bare, "Create and destruction", "the destructor must release all the constructor allocated");
    // The second Update shows whether the first one's memory is let go. If each call allocates one
    // block and the destructor frees only the latest, two are allocated, one is freed and one is
    // left; a single call would balance.
    const Leak updated = leakOf([&] {
        std::unique_ptr<Plugged> object = create(plugin);
        if (ParamObj* o = asParamObj(object.get())) {
            NoteCall("Update(-1)");
            o->Update(-1, globalCore->editContext);
            o->Update(-1, globalCore->editContext);
        }
        NoteCall("the destructor after Update(-1)");
    });
    requireNoLeak(updated, "Create, Update(-1) twice and destruction",
                  "what Update allocates must be released by the next Update or by the destructor");
    // Separate from the step above, so memory that only an Update for a single index allocates is
    // reported under its own message.
    const Leak indexed = leakOf([&] {
        std::unique_ptr<Plugged> object = create(plugin);
        if (ParamObj* o = asParamObj(object.get())) updateEveryIndex(*o);
        NoteCall("the destructor after Update with every index");
    });
    requireNoLeak(indexed, "Create, Update(-1) and Update with every index, and destruction",
                  "what Update allocates for one index must be released by the next Update or by the destructor");
    // Besides counting the heap, this step can fail inside checkClone on a wrong or shared value,
    // and then no leak is worked out.
    const Leak cloned = leakOf([&] {
        std::unique_ptr<Plugged> object = create(plugin);
        checkClone(*object, asParamObj(object.get()), settings);
        NoteCall("the destructor");
    });
    requireNoLeak(cloned, "Create, Clone, edits and Updates of the clone, and destruction of both",
                  "a clone's destructor must release all it allocated, and Clone and the clone's Updates nothing "
                  "that the original keeps");
    // Reached only when all four steps balanced, so the sum can be reported as blocks that were
    // all released.
    allocations = bare.allocations + updated.allocations + indexed.allocations + cloned.allocations;
    return {Outcome::kPass, "Create, Update(-1) and every index, Clone and destruction; " +
                                std::to_string(allocations) + " blocks allocated, all released"};
}

}  // namespace

// Appends to the caller's list and leaves its existing entries alone. Each entry holds a name, the
// test for the kinds it applies to, the function to run and a short description.
void AddObjectChecks(std::vector<Check>* checks) {
    checks->push_back(
        {"identity", anyKind, identity, "factory and object agree on UniqueID, ObjectType, family and type name"});
    checks->push_back({"parameters", anyKind, parameters, "names, defaults within ranges, curves and slots"});
    checks->push_back({"lifecycle", anyKind, lifecycle, "Create, Update, Clone and destruction; nothing leaked"});
}
