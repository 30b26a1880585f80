/*
 * Sets up the isosurface layer's parameters, keeps plain member copies of those that rays read
 * often, and brackets frames and previews. Update copies changed values into these mirrors, which
 * the ray code reads instead of asking the parameters at every step. "Shape" and "Diffuse" have no
 * mirror, because their value depends on the sample point and is evaluated there. Entry points
 * that may throw run their work under Guarded and turn a failure into a return value or a flag.
 * The step scale also flows the other way: rays learn it during a preview, and the end of the
 * preview writes it back to its parameter.
 */
#include "isosurface/SAIsosurface.h"

#include <cmath>

#include "common/DebugLog.h"
#include "common/DisplayKind.h"
#include "common/EntryGuard.h"
#include "common/MakeParam.h"
#include "common/SaturatingInt32.h"
#include "host/Core.h"

namespace {
LogOnce frameBeginCalled("SAIsosurface::FrameBegin called");
LogOnce frameEndCalled("SAIsosurface::FrameEnd called");
}  // namespace

double SAIsosurface::planetRadius() { return globalCore ? globalCore->PlanetRadius() : 0; }

// These radii match the defaults that createParameters gives the two altitudes, 0 and 6000, so the
// layer is consistent before any Update.
SAIsosurface::SAIsosurface() : lowerRadius(planetRadius()), upperRadius(planetRadius() + 6000) {
    name = SAIsosurface::TypeName();  // a constructor reaches no override: name this class itself
    createParameters();
}

// Rays still live are discarded with the stack, without RayEnd.
SAIsosurface::~SAIsosurface() = default;

void SAIsosurface::createParameters() {
    AllocParams(kParamCount);
    MakeParam<double>(this, kLowerAltitude, "Lower altitude", 0.0, 0);
    MakeParam<double>(this, kHigherAltitude, "Higher altitude", 6000.0, 0);
    // The default is positive everywhere, so nothing is solid, and at step scale 1.0 one free step
    // covers at least 1e9.
    MakeParam<double>(this, kShape, "Shape", 1e9, 1);
    MakeParam<Color>(this, kDiffuse, "Diffuse", Color(0.9, 0.91, 0.92), 1);
    // From here on the defaults are taken from the members' initial values, so parameter and
    // mirror start out equal.
    MakeParam<double>(this, kMinStepSize, "Min step size", paramMinStepSize, 0);
    WithRange(MakeParam<int>(this, kRefinementSteps, "Refinement steps", paramRefinementSteps, 0),
              kRefinementStepsRange);
    WithRange(MakeParam<double>(this, kPrecision, "Precision", paramPrecision, 0), kPrecisionRange);
    MakeParam<int>(this, kAdaptive, "Adaptive", paramAdaptive ? 1 : 0, 0)->displayKind = kCheckBoxDisplay;
    WithRange(MakeParam<double>(this, kReliability, "Reliability", paramReliability, 0), kReliabilityRange);
    MakeParam<double>(this, kStepScale, "Step scale", paramStepScale, 0);
}

void SAIsosurface::updateMirror(int index, FunContext* ctx) {
    const double value = params[index]->GetDouble(ctx);
    switch (index) {
        // Altitudes are stored as radii: with a planet radius of 1000, an altitude of 200 gives
        // 1200. The planet radius is read now, so a later change of it reaches the layer only
        // through another update. Nothing here orders the two shells; beginRay gives a ray no
        // events when lower is not below upper.
        case kLowerAltitude: lowerRadius = planetRadius() + value; break;
        case kHigherAltitude: upperRadius = planetRadius() + value; break;
        case kMinStepSize: paramMinStepSize = value; break;
        // Casting a double outside the integer's range is undefined, hence the saturating
        // conversion.
        case kRefinementSteps: paramRefinementSteps = SaturatingInt32(value); break;
        case kPrecision: paramPrecision = kPrecisionRange.Hold(value, paramPrecision); break;
        case kAdaptive: paramAdaptive = value != 0; break;
        case kReliability: paramReliability = kReliabilityRange.Hold(value, paramReliability); break;
        case kStepScale: paramStepScale = value; break;
        default: break;
    }
}

void SAIsosurface::readParameters(FunContext* ctx) {
    for (int index : {kLowerAltitude, kHigherAltitude, kMinStepSize, kRefinementSteps, kPrecision, kAdaptive,
                      kReliability, kStepScale})
        updateMirror(index, ctx);
}

void SAIsosurface::Update(int index, FunContext* ctx) {
    static EntryPoint entry("SAIsosurface::Update");
    updateFailed = !Guarded(entry, [&] {
        switch (index) {
            case kLowerAltitude:
            case kHigherAltitude:
            case kMinStepSize:
            case kRefinementSteps:
            case kPrecision:
            case kAdaptive:
            case kReliability:
            case kStepScale: updateMirror(index, ctx); break;
            // Any other index, "Shape" and "Diffuse" included, refreshes all the mirrors.
            default: readParameters(ctx); break;
        }
        // Inside the guard as well, so a throw from the base also raises updateFailed.
        ParamObj::Update(index, ctx);
    });
}

int SAIsosurface::ParamVersion() { return 1; }

// A clone that cannot be made is null, as a creation that fails.
Plugged* SAIsosurface::Clone(int a, int b) {
    static EntryPoint entry("SAIsosurface::Clone");
    Plugged* clone = nullptr;
    if (!Guarded(entry, [&] { clone = ParamObj::Clone(a, b); })) return nullptr;
    // A null clone casts to null, skips the check and is returned as null.
    auto* made = dynamic_cast<SAIsosurface*>(clone);
    if (made && made->updateFailed) {  // a clone that could not refresh its mirrors
        delete clone;
        return nullptr;
    }
    return clone;
}

// A load or save that fails reports failure.
int SAIsosurface::Load(ZarnInputStream& in) {
    static EntryPoint entry("SAIsosurface::Load");
    int loaded = 0;
    return Guarded(entry, [&] { loaded = ParamObj::Load(in); }) ? loaded : 0;
}

int SAIsosurface::Save(ZarnOutputStream& out) {
    static EntryPoint entry("SAIsosurface::Save");
    int saved = 0;
    return Guarded(entry, [&] { saved = ParamObj::Save(out); }) ? saved : 0;
}

bool SAIsosurface::IsRayTraced() { return true; }

void SAIsosurface::FrameBegin(FunContext*, double*) {
    static EntryPoint entry("SAIsosurface::FrameBegin");
    Guarded(entry, [&] {
        frameBeginCalled();
        rays_fired = 0;
        total_steps = 0;
        cached_samples = 0;
        uncached_samples = 0;
        // Rays the root left unfinished end here, newest first.
        while (!rayStack.empty()) {
            SubAtmosRayState* state = &rayStack.back();
            // The state points into the stack, never at eventlessRay, so each call pops one ray
            // and the loop ends.
            RayEnd(&state);
        }
    });
}

void SAIsosurface::FrameEnd() {
    static EntryPoint entry("SAIsosurface::FrameEnd");
    Guarded(entry, [&] {
        frameEndCalled();
        // Counts rays pushed on the stack; one refused for starting inside the solid is not among
        // them.
        DebugLogValues(" rays_fired=", rays_fired);
        // Can exceed the cached and uncached counts together, since calls that enter a stretch or
        // locate the surface count here too.
        DebugLogValues(" total_steps=", total_steps);
        DebugLogValues(" cached_samples=", cached_samples);
        DebugLogValues(" uncached_samples=", uncached_samples);
    });
}

// Only a depth above zero, with "Adaptive" on, lets beginRay switch learning on.
void SAIsosurface::PreviewBegin(FunContext*) { previewDepth += 1; }

// The preview ends whatever the publishing meets: its depth comes down first.
void SAIsosurface::PreviewEnd() {
    static EntryPoint entry("SAIsosurface::PreviewEnd");
    previewDepth -= 1;
    // Without this, an unmatched end would leave -1, and the next preview would only reach 0 and
    // learn nothing.
    if (previewDepth < 0) previewDepth = 0;
    Guarded(entry, [&] {
        // RayEnd has already divided the reliability out of paramStepScale: with scale 2 and
        // reliability 1.5 a ray starts at 3, and if it ends at 3.3, 2.2 is kept.
        if (paramAdaptive) {
            // Publish the scale learned during the preview as the parameter's value.
            params[kStepScale]->Set(paramStepScale, globalCore ? globalCore->editContext : nullptr);
            NotifyUIObserversOfChange(-2, kStepScale);
        }
    });
}
