#pragma once
// The volumetrics root: an atmosphere without a medium of its own that merges the events of the
// sub-atmospheres in its eight slots along each ray and lights the first opaque surface they report.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/EntryGuard.h"
#include "common/ParamRange.h"
#include "common/VolumetricShadowmap.h"
#include "host/Atmosphere.h"
#include "root/SubAtmos.h"

class Light;

// A sub-atmosphere taking part in ray integration, with its state for the ray being traced (null
// when no ray is live).
struct SubAtmosEntry {
    SubAtmos* subAtmos = nullptr;
    SubAtmosRayState* state = nullptr;
    bool live = false;  // RayBegin gave a state that RayEnd has not yet ended
};

// One ray segment: the same four values as the head of a RayQuery.
struct RaySegment {
    Vec3d origin;
    Vec3d direction;  // unit length
    double start = 0;
    double end = 0;
};

class AtmosRoot : public Atmosphere {
public:
    static constexpr unsigned int kUniqueID = 0x07100000u;
    static constexpr int kObjectType = 7;
    static constexpr int kSlotCount = 8;
    static constexpr SPWidgetType kSlotWidgetType = 3;
    static constexpr double kInfiniteEnd = 5e49;               // end of a ray to infinity
    static constexpr std::size_t kReservedSurfaceLights = 16;  // more lights grow the list once

    enum ParamIndex {
        kPreviewQuality = 0,
        kShadows = 1,
        kTracedShadows = 2,
        kAmbient = 3,
        kDetail = 4,
        kLowestDetailDistance = 5,
        kMaxSteps = 6,
        kParamCount = 7
    };

    // Ranges of the parameters that have one; the footprint and the step limit are read held to
    // theirs.
    static constexpr ParamRange kPreviewQualityRange{0, 100};
    static constexpr ParamRange kDetailRange{0.01, 1000};
    static constexpr ParamRange kLowestDetailDistanceRange{0.01, 1e50};
    static constexpr ParamRange kMaxStepsRange{1, 1000000};
    static constexpr double kDetailDefault = 1;

    AtmosRoot();
    ~AtmosRoot() override;

    unsigned int UniqueID() override { return kUniqueID; }
    int ObjectType() override { return kObjectType; }
    const char* TypeName() override { return "Volumetrics"; }
    Plugged* Clone(int a, int b) override;
    int Load(ZarnInputStream& in) override;
    int Save(ZarnOutputStream& out) override;

    void Update(int index, FunContext* ctx) override;
    SPWidgetType SubPlugWidgetType(int slot) override;
    void SubPlugType(int slot, std::vector<OTYPEFamilyPair>& list) override;
    int ParamVersion() override;
    int OldVersionParamLoad(int version, ZarnInputStream& in) override;
    int OldVersionNumParams(int version) override;
    int ParamVersionConvert(int version, int index) override;
    void RenderPrepare(FunContext* ctx) override;
    void RenderEnd(FunContext* ctx) override;

    void Fog(FunContext* ctx, Color* colour, const Vec3d* from, const Vec3d* toOrDirection, int toInfinity) override;
    void ObsoleteFog(FunContext* ctx, Color* colour) override;
    void GLSetup(void* arg) override;
    int SkyColors(FunContext* ctx, const Vec3d* directions, int count, Color* colours) override;

    // Frame preparation.
    void readParameters(FunContext* ctx);
    void rebuildLists();
    void Prepare(FunContext* ctx);

    // Ray integration.
    void traceSegment(FunContext* ctx, Color* colour, const Vec3d* from, const Vec3d* toOrDirection, int toInfinity);
    void integrateRay(FunContext* ctx, const RaySegment& segment, Color* A, Color* T);
    void lightVisible(FunContext* ctx, const RaySegment& segment, Color* lightColour);

    // The sub-atmosphere in a slot, or null for an empty slot or another kind of object.
    SubAtmos* subAtmosInSlot(int slot) const;

    bool paramTracedShadows = true;
    double paramLowestDetailDistance = 20000;
    std::int32_t paramMaxSteps = 1000000;
    RayQuery rayQuery;
    double savedFootprintBase = 0.001;
    bool needsPreparation = true;
    bool updateFailed = false;  // the last Update threw: its mirrors may be stale
    std::vector<SubAtmosEntry> rayTracedList;
    std::vector<SubAtmosEntry> primaryWorkList;
    std::vector<SubAtmosEntry> lightWorkList;
    VolumetricShadowmap shadowMap;
    // Layers that threw since the frame was prepared: they take no part until the next one.
    std::vector<SubAtmos*> switchedOffLayers;
    // The lights of the surface being lit, taken from the host's list before any layer is called,
    // so that a layer walking the list itself changes nothing of the root's walk.
    std::vector<Light*> surfaceLights;

    // Runs work, in which the root calls its layers through callLayer. A layer that throws is
    // switched off (false); an exception of the root's own passes on to the entry point.
    template <class Work>
    bool layersGuarded(Work&& work);
    // RayEnd on every live entry of both work lists, however many layers fail meanwhile.
    void endLiveRays();

private:
    template <class Call>
    void callLayer(SubAtmos* layer, Call&& call) {
        layerInCall = layer;
        call(layer);
        layerInCall = nullptr;
    }
    void switchOff(SubAtmos* layer, const char* text);
    bool isSwitchedOff(const SubAtmos* layer) const;
    void dropSwitchedOff();
    void endRays(std::vector<SubAtmosEntry>& list, std::size_t count);
    void endLiveRaysOf(std::vector<SubAtmosEntry>& list);
    void traceWithoutFailingLayers(FunContext* ctx, const RaySegment& segment, Color* A, Color* T);
    int skyBatch(FunContext* ctx, const Vec3d* directions, int count, Color* colours);
    SubAtmos* layerInCall = nullptr;  // the layer the root is calling, while it is

    static bool renderInProgress();  // the Core's isRendering flag
    void createParameters();
    void createSlots();
    void readLowestDetailDistance(FunContext* ctx);
    void readMaxSteps(FunContext* ctx);
    double footprintSlopeFor(FunContext* ctx, double fieldOfView);
    void lightSurfaceEvent(FunContext* C, SubAtmosEntry& front, Color* A, Color* T);
    void shadowLight(FunContext* C, const SubAtmosRayState& s, Light& light, int kind, const Vec3d& travel,
                     Color* lightColour);
};

template <class Work>
bool AtmosRoot::layersGuarded(Work&& work) {
    try {
        work();
        return true;
    } catch (...) {
        SubAtmos* failed = layerInCall;
        layerInCall = nullptr;
        if (!failed) throw;
        switchOff(failed, CurrentExceptionText());
        return false;
    }
}
