#include "root/AtmosRoot.h"

#include <algorithm>
#include <sstream>

#include "common/DebugLog.h"
#include "common/DisplayKind.h"
#include "common/MakeParam.h"
#include "host/Camera.h"
#include "host/Core.h"

bool AtmosRoot::renderInProgress() { return globalCore && globalCore->isRendering != 0; }

AtmosRoot::AtmosRoot() {
    rayQuery.origin = Vec3d(0, 0, 0);
    rayQuery.footprintBase = 0.001;
    rayQuery.footprintSlope = 0.0001;
    rayQuery.footprintMaxDistance = 20000;
    // A ray only reorders these lists, so they never need to grow beyond the slot count.
    rayTracedList.reserve(kSlotCount);
    primaryWorkList.reserve(kSlotCount);
    lightWorkList.reserve(kSlotCount);
    switchedOffLayers.reserve(kSlotCount);
    surfaceLights.reserve(kReservedSurfaceLights);
    name = AtmosRoot::TypeName();  // a constructor reaches no override: name this class itself
    createParameters();
    createSlots();
    needsPreparation = true;
}

// shadowMap, declared last, goes first; the lists follow, then the host bases.
AtmosRoot::~AtmosRoot() = default;

void AtmosRoot::createParameters() {
    AllocParams(kParamCount);
    WithRange(MakeParam<double>(this, kPreviewQuality, "Preview quality(%)", 10.0, 0), kPreviewQualityRange);
    MakeParam<int>(this, kShadows, "Shadows", 1, 0)->displayKind = kCheckBoxDisplay;
    MakeParam<int>(this, kTracedShadows, "Traced shadows", paramTracedShadows ? 1 : 0, 0)->displayKind =
        kCheckBoxDisplay;
    MakeParam<Color>(this, kAmbient, "Ambient", Color(0.1, 0.1, 0.1), 1);
    WithRange(MakeParam<double>(this, kDetail, "Detail", kDetailDefault, 0), kDetailRange);
    WithRange(MakeParam<double>(this, kLowestDetailDistance, "Lowest detail distance", paramLowestDetailDistance, 0),
              kLowestDetailDistanceRange);
    WithRange(MakeParam<int>(this, kMaxSteps, "Max. steps", paramMaxSteps, 0), kMaxStepsRange);
}

void AtmosRoot::createSlots() {
    AllocSubPlugs(kSlotCount);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        std::ostringstream slotName;
        slotName << slot;
        subPlugNames[slot] = slotName.str();
    }
}

// A clone that cannot be made is null, as a creation that fails.
Plugged* AtmosRoot::Clone(int a, int b) {
    static EntryPoint entry("AtmosRoot::Clone");
    Plugged* clone = nullptr;
    if (!Guarded(entry, [&] { clone = ParamObj::Clone(a, b); })) return nullptr;
    auto* made = dynamic_cast<AtmosRoot*>(clone);
    if (made && made->updateFailed) {  // a clone that could not refresh its mirrors
        delete clone;
        return nullptr;
    }
    return clone;
}

// A load or save that fails reports failure.
int AtmosRoot::Load(ZarnInputStream& in) {
    static EntryPoint entry("AtmosRoot::Load");
    int loaded = 0;
    return Guarded(entry, [&] { loaded = ParamObj::Load(in); }) ? loaded : 0;
}

int AtmosRoot::Save(ZarnOutputStream& out) {
    static EntryPoint entry("AtmosRoot::Save");
    int saved = 0;
    return Guarded(entry, [&] { saved = ParamObj::Save(out); }) ? saved : 0;
}

void AtmosRoot::Update(int index, FunContext* ctx) {
    static EntryPoint entry("AtmosRoot::Update");
    updateFailed = !Guarded(entry, [&] {
        if (!renderInProgress()) needsPreparation = true;
        DebugLog("AtmosRoot.Update called");
        switch (index) {
            case kTracedShadows: paramTracedShadows = params[kTracedShadows]->GetInt(ctx) != 0; break;
            case kLowestDetailDistance: readLowestDetailDistance(ctx); break;
            case kMaxSteps: readMaxSteps(ctx); break;
            case kPreviewQuality:
            case kShadows:
            case kDetail: break;
            default: readParameters(ctx); break;
        }
        ParamObj::Update(index, ctx);
        rebuildLists();
    });
}

SPWidgetType AtmosRoot::SubPlugWidgetType(int) { return kSlotWidgetType; }

void AtmosRoot::SubPlugType(int, std::vector<OTYPEFamilyPair>& list) {
    static EntryPoint entry("AtmosRoot::SubPlugType");
    Guarded(entry, [&] { list.push_back({SubAtmos::kObjectType, SubAtmos::kObjectTypeFamily}); });
}

// No older version of the root saved parameters: nothing to convert or load.
int AtmosRoot::ParamVersion() { return 1; }
int AtmosRoot::OldVersionParamLoad(int, ZarnInputStream&) { return 0; }
int AtmosRoot::OldVersionNumParams(int) { return 0; }
int AtmosRoot::ParamVersionConvert(int, int) { return 0; }

void AtmosRoot::RenderPrepare(FunContext* ctx) {
    static EntryPoint entry("AtmosRoot::RenderPrepare");
    Guarded(entry, [&] {
        DebugLog("AtmosRoot RenderPrepare called!");
        Prepare(ctx);
    });
}

// Every layer that began the frame ends it, one that failed meanwhile included: the frame's
// brackets keep a layer's own state whole.
void AtmosRoot::RenderEnd(FunContext*) {
    static EntryPoint entry("AtmosRoot::RenderEnd");
    Guarded(entry, [&] {
        DebugLog("AtmosRoot RenderEnd called!");
        for (int slot = 0; slot < kSlotCount; ++slot)
            if (SubAtmos* sub = subAtmosInSlot(slot))
                layersGuarded([&] { callLayer(sub, [](SubAtmos* layer) { layer->FrameEnd(); }); });
    });
}

void AtmosRoot::readParameters(FunContext* ctx) {
    paramTracedShadows = params[kTracedShadows]->GetInt(ctx) != 0;
    readLowestDetailDistance(ctx);
    readMaxSteps(ctx);
}

// The footprint limit and the step limit are held to their ranges: a negative limit would shrink
// footprints below nothing and turn steps back, and a limit beyond the range would let a light ray
// search without end.
void AtmosRoot::readLowestDetailDistance(FunContext* ctx) {
    paramLowestDetailDistance =
        ReadHeld(params[kLowestDetailDistance], ctx, kLowestDetailDistanceRange, paramLowestDetailDistance);
}

void AtmosRoot::readMaxSteps(FunContext* ctx) {
    paramMaxSteps = static_cast<std::int32_t>(kMaxStepsRange.Hold(params[kMaxSteps]->GetInt(ctx), paramMaxSteps));
}

SubAtmos* AtmosRoot::subAtmosInSlot(int slot) const {
    if (slot < 0 || slot >= NumSubPlugs()) return nullptr;
    return dynamic_cast<SubAtmos*>(subPlugs[slot]);
}

void AtmosRoot::rebuildLists() {
    rayTracedList.clear();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        SubAtmos* sub = subAtmosInSlot(slot);
        if (!sub || isSwitchedOff(sub)) continue;
        bool rayTraced = false;
        if (!layersGuarded([&] { callLayer(sub, [&](SubAtmos* layer) { rayTraced = layer->IsRayTraced(); }); }))
            continue;
        if (rayTraced) rayTracedList.push_back({sub, nullptr});
    }
    primaryWorkList = rayTracedList;
    lightWorkList = rayTracedList;
}

void AtmosRoot::switchOff(SubAtmos* layer, const char* text) {
    if (isSwitchedOff(layer)) return;
    switchedOffLayers.push_back(layer);
    // The slot names the layer: asking the failed layer for its name would call it again.
    const auto slot = std::find(subPlugs.begin(), subPlugs.end(), layer) - subPlugs.begin();
    DebugLogValues("Volumetrics: the layer in slot ", static_cast<long>(slot),
                   " failed and is switched off for the frame: ", text);
}

bool AtmosRoot::isSwitchedOff(const SubAtmos* layer) const {
    return std::find(switchedOffLayers.begin(), switchedOffLayers.end(), layer) != switchedOffLayers.end();
}

// The work lists without the layers switched off; they only shrink, so nothing is allocated.
void AtmosRoot::dropSwitchedOff() {
    const auto off = [this](const SubAtmosEntry& e) { return isSwitchedOff(e.subAtmos); };
    for (std::vector<SubAtmosEntry>* list : {&rayTracedList, &primaryWorkList, &lightWorkList})
        list->erase(std::remove_if(list->begin(), list->end(), off), list->end());
}

// "Detail" held to its range: at or below zero the slope would be infinite or negative.
double AtmosRoot::footprintSlopeFor(FunContext* ctx, double fieldOfView) {
    const double detail = ReadHeld(params[kDetail], ctx, kDetailRange, kDetailDefault);
    return fieldOfView / (detail * ctx->camera->imageWidth);
}

// A new frame: every layer takes part again.
void AtmosRoot::Prepare(FunContext* ctx) {
    readParameters(ctx);
    switchedOffLayers.clear();
    rebuildLists();
    needsPreparation = false;
    double value = 0;
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (SubAtmos* sub = subAtmosInSlot(slot))
            layersGuarded([&] { callLayer(sub, [&](SubAtmos* layer) { layer->FrameBegin(ctx, &value); }); });
    dropSwitchedOff();
    // Without a camera there is no image to size the footprint by: keep the last slope.
    if (ctx->camera) rayQuery.footprintSlope = footprintSlopeFor(ctx, ctx->camera->FieldOfView(ctx));
    rayQuery.footprintMaxDistance = paramLowestDetailDistance;
}
