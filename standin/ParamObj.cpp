/*
 * Owns parameters, gradient curves and sub-plugs through raw pointers, deleting them on
 * destruction and, for parameters and plugs, when their slots are dropped or refilled. Clone gets
 * a fresh object from the registered factory, copies name, parameters, curves, groups and plugs
 * into it, and finishes with an Update. The remaining methods are mostly neutral defaults for
 * plug-ins to override.
 */
#include "host/ParamObj.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "host/Core.h"
#include "host/Plugin.h"
#include "standin/HostData.h"

ParamObj::ParamObj() : hostData(new ObjectHostData) {}

namespace {
// Deletes every plug once, even one that sits in two slots, and empties the slots.
void releasePlugs(std::vector<Plugged*>& plugs) {
    for (std::size_t i = 0; i < plugs.size(); ++i) {
        if (std::find(plugs.begin(), plugs.begin() + i, plugs[i]) == plugs.begin() + i) delete plugs[i];
    }
    std::fill(plugs.begin(), plugs.end(), nullptr);
}
}  // namespace

ParamObj::~ParamObj() {
    for (Param* p : params) delete p;
    for (CurveHolder* c : gradients) delete c;
    releasePlugs(subPlugs);
    delete hostData;
}

// Resizes while keeping what still fits: going from 5 to 3 deletes the parameters at 3 and 4, and
// growing adds null slots. A negative count acts as 0.
void ParamObj::AllocParams(int count) {
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    for (std::size_t i = n; i < params.size(); ++i) delete params[i];
    params.resize(n, nullptr);
}

// Gives the first match in list order, or null. Group -2 matches whatever group the parameter is
// in.
Param* ParamObj::FindParam(const std::string& wanted, int group) const {
    for (Param* p : params) {
        if (p && p->name == wanted && (group == -2 || p->groupIndex == group)) return p;
    }
    return nullptr;
}

// Unlike AllocParams this keeps nothing: the old plugs are deleted and the names cleared even when
// the count stays the same.
void ParamObj::AllocSubPlugs(int count) {
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    releasePlugs(subPlugs);
    subPlugs.assign(n, nullptr);
    subPlugNames.assign(n, std::string());
}

void ParamObj::NotifyUIObserversOfChange(int what, int index) {
    hostData->notifications.push_back({what, index});
    // The loop runs over a copy, so an observer may change uiObservers while it is told.
    const std::vector<ObjectHostData::UIObserver> toTell = hostData->uiObservers;
    for (const ObjectHostData::UIObserver& observer : toTell) observer(this, what, index);
}

// ---- Cloning -----------------------------------------------------------------------------------

namespace {
// Copies only where both sides have a parameter. None are created here, so the clone relies on its
// factory to have made them.
void copyParams(const ParamObj& from, ParamObj& to) {
    const std::size_t n = std::min(from.params.size(), to.params.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (from.params[i] && to.params[i]) to.params[i]->CopyFrom(*from.params[i]);
    }
}

// Unlike copyParams this creates what the clone lacks, growing its list as needed. A null curve in
// the source leaves the clone's own curve in place.
void copyCurves(const ParamObj& from, ParamObj& to) {
    for (std::size_t i = 0; i < from.gradients.size(); ++i) {
        if (!from.gradients[i]) continue;
        if (i >= to.gradients.size()) to.gradients.resize(i + 1, nullptr);
        if (to.gradients[i])
            *to.gradients[i] = *from.gradients[i];
        else
            to.gradients[i] = new CurveHolder(*from.gradients[i]);
    }
}

// Clones each plug through its own Clone, so nested plugs are copied in turn. The lists grow first
// to give every source slot a counterpart. Where the source slot is null, or its plug yields no
// clone, the new object keeps the plug it was created with.
void cloneSubPlugs(const ParamObj& from, ParamObj& to, int a, int b) {
    if (to.subPlugs.size() < from.subPlugs.size()) {
        to.subPlugs.resize(from.subPlugs.size(), nullptr);
        to.subPlugNames.resize(from.subPlugs.size());
    }
    for (std::size_t i = 0; i < from.subPlugs.size(); ++i) {
        if (i < from.subPlugNames.size() && !from.subPlugNames[i].empty()) to.subPlugNames[i] = from.subPlugNames[i];
        if (!from.subPlugs[i]) continue;
        if (Plugged* copy = from.subPlugs[i]->Clone(a, b)) to.SetSubPlug(static_cast<int>(i), copy);
    }
}
}  // namespace

Plugged* ParamObj::Clone(int a, int b) {
    Plugin* factory = FindPlugin(UniqueID());
    // Held until it is complete: copying can run out of memory, and the half-made clone must go.
    std::unique_ptr<Plugged> created(factory ? factory->Create() : nullptr);
    auto* clone = dynamic_cast<ParamObj*>(created.get());
    // Reached with null when no factory is registered for the identifier. An object that is not a
    // ParamObj is handed back just as the factory made it.
    if (!clone) return created.release();
    clone->name = name;
    copyParams(*this, *clone);
    copyCurves(*this, *clone);
    clone->parameterGroups = parameterGroups;
    cloneSubPlugs(*this, *clone, a, b);
    // Comes last so that Update sees the copied parameters, curves and plugs. globalCore must be
    // set by now.
    clone->Update(-1, globalCore->editContext);
    return created.release();
}

// ---- Base behaviour of the slots ---------------------------------------------------------------

void ParamObj::Update(int index, FunContext* ctx) {
    ++hostData->baseUpdateCalls;
    hostData->lastBaseUpdateIndex = index;
    hostData->lastBaseUpdateContext = ctx;
}

void ParamObj::AnimationStart() {}
void ParamObj::AnimationUpdate() {}
void ParamObj::AnimationEnd() {}
void ParamObj::CreateDefaultParameter(int) {}

// Takes ownership of plug and deletes the one it replaces; a null plug just empties the slot. When
// the slot is out of range nothing is taken, and plug stays with the caller.
void ParamObj::SetSubPlug(int slot, Plugged* plug) {
    if (slot < 0 || slot >= NumSubPlugs()) return;
    Plugged* old = subPlugs[slot];
    if (old == plug) return;
    // A plug already held moves instead of filling two slots: with {A, B}, putting B in slot 0
    // gives {B, null} and deletes A.
    if (plug) std::replace(subPlugs.begin(), subPlugs.end(), plug, static_cast<Plugged*>(nullptr));
    subPlugs[slot] = plug;
    // The old plug lives on if another slot still holds it.
    if (std::find(subPlugs.begin(), subPlugs.end(), old) == subPlugs.end()) delete old;
}

SPWidgetType ParamObj::SubPlugWidgetType(int) { return 0; }
void ParamObj::SubPlugType(int, std::vector<OTYPEFamilyPair>&) {}
int ParamObj::SubPlugCreate(int) { return 0; }
int ParamObj::GetAdditionalOptions(std::vector<std::string>&) { return 0; }
void ParamObj::OnAdditionalOptionsSel(int) {}
bool ParamObj::UseAlternateSubPlugScheme() { return false; }

// Returns 0 and leaves info untouched for a slot out of range. A valid slot returns 1, with an
// empty string when it has no name.
int ParamObj::GetSubPlugInfo(int slot, std::string* info) {
    if (slot < 0 || slot >= NumSubPlugs()) return 0;
    if (info) *info = static_cast<std::size_t>(slot) < subPlugNames.size() ? subPlugNames[slot] : "";
    return 1;
}

void ParamObj::HandleDependsOnMessage(int, void*) {}
void ParamObj::HandleDependedOnByMessage(int, void*) {}

// Version 1 of everything, and an older version converts one to one, left to the host to load.
int ParamObj::ParamVersion() { return 1; }
int ParamObj::OldVersionParamLoad(int, ZarnInputStream&) { return 0; }
int ParamObj::OldVersionNumParams(int) { return NumParams(); }
int ParamObj::ParamVersionConvert(int, int index) { return index; }
void ParamObj::ParamPostLoad() {}
int ParamObj::SubPlugVersion() { return 1; }
int ParamObj::OldVersionNumSubPlug(int) { return NumSubPlugs(); }
int ParamObj::GradientVersion() { return 1; }
int ParamObj::OldVersionNumGradients(int) { return static_cast<int>(gradients.size()); }
void ParamObj::RenderPrepare(FunContext*) {}
void ParamObj::RenderEnd(FunContext*) {}
bool ParamObj::ShowSubPlugsBtn() { return NumSubPlugs() > 0; }
