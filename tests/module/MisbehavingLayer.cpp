// A module of another author offering one sub-atmosphere that misbehaves once the host renders:
// its RayBegin throws (VQ_MISBEHAVIOUR_THROW) or ends the process with exit(0)
// (VQ_MISBEHAVIOUR_EXIT). Outside a render it is an empty layer, a ray without events.
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "host/Core.h"
#include "host/Plugin.h"
#include "root/SubAtmos.h"

#if defined(_WIN32)
#define VQ_LAYER_EXPORT extern "C" __declspec(dllexport)
#else
// C linkage keeps the exported names unmangled, so a loader can find them by plain name; default
// visibility exports them even in a build that hides symbols.
#define VQ_LAYER_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
constexpr unsigned int kUniqueId = 0x7e57b000u;
constexpr double kNoEvent = 1e50;
const char* const kTypeName = "Misbehaving layer";

class MisbehavingLayer : public SubAtmos {
public:
    MisbehavingLayer() { name = kTypeName; }
    unsigned int UniqueID() override { return kUniqueId; }
    const char* TypeName() override { return kTypeName; }
    bool IsRayTraced() override { return true; }
    void FrameBegin(FunContext*, double*) override {}
    void FrameEnd() override {}
    void PreviewBegin(FunContext*) override {}
    void PreviewEnd() override {}
    // Misbehaves before *state is written, so a caller that catches the exception finds its
    // pointer unchanged. Otherwise it hands out the layer's single ray member: nothing is
    // allocated per ray, RayEnd has nothing to free, and rays open at the same time share that
    // state.
    void RayBegin(FunContext*, SubAtmosRayState** state, const RayQuery*) override {
        if (globalCore && globalCore->isRendering) misbehave();
        ray.nextDistance = kNoEvent;
        *state = &ray;
    }
    void RayEnd(SubAtmosRayState** state) override { *state = nullptr; }
    void PrimaryStep(FunContext*, SubAtmosRayState** state) override { *state = &ray; }
    void AddLight(FunContext*, SubAtmosRayState** state, Vec3d, Color) override { *state = &ray; }

private:
    // The behaviour is fixed at compile time, so one source builds either module. Neither branch
    // returns to RayBegin.
    static void misbehave() {
#if defined(VQ_MISBEHAVIOUR_EXIT)
        std::exit(0);
#else
        throw std::runtime_error("the misbehaving layer's RayBegin failed");
#endif
    }
    SubAtmosRayState ray;
};

class MisbehavingLayerPlug : public ::Plugin {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
public:
    unsigned int UniqueID() override { return kUniqueId; }
    int ObjectType() override { return SubAtmos::kObjectType; }
    unsigned int ObjectTypeFamily() override { return SubAtmos::kObjectTypeFamily; }
    Plugged* Create() override { return new (std::nothrow) MisbehavingLayer(); }
    char* TypeName() override {
        // A new array on each call, with one char more for the terminator; no pointer to it is
        // kept here, so releasing it falls to the caller. Null when memory runs out.
        char* copy = new (std::nothrow) char[std::strlen(kTypeName) + 1];
        if (copy) std::strcpy(copy, kTypeName);
        return copy;
    }
    int Flags() override { return 0; }
};
}  // namespace

VQ_LAYER_EXPORT double Version() { return 3.0; }
VQ_LAYER_EXPORT const char* AboutString() { return "A test layer that misbehaves during renders."; }
VQ_LAYER_EXPORT int NumPlugs() { return 1; }
// From this declaration on, plain Plugin names the function and hides the class, hence "class
// Plugin" in the return type. Index 0 is the only valid one, matching NumPlugs, and each call
// makes a new factory.
VQ_LAYER_EXPORT class Plugin* Plugin(int index) {
    return index == 0 ? new (std::nothrow) MisbehavingLayerPlug() : nullptr;
}
