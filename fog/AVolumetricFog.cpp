/*
 * Builds the fog object and answers the host's calls on it: creating parameters and curves,
 * cloning, loading old scenes, reacting to edits and colouring the sky in batches. Members named
 * param..., with the two radii, mirror parameter values; an edit goes through Update, which
 * refreshes them and then tells the shadow map whether its inputs moved. The paths share
 * needsPreparation: edits, GL setup and sky batches raise it outside a render, while animation
 * steps and RenderPrepare raise it regardless. Calls that can fail run inside Guarded, and its
 * false result becomes the failure value the host receives.
 */
#include "fog/AVolumetricFog.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/DebugLog.h"
#include "common/DisplayKind.h"
#include "common/EntryGuard.h"
#include "common/GlFog.h"
#include "common/MakeParam.h"
#include "common/SkyBatch.h"
#include "common/SkyColour.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "host/CurveHolder.h"
#include "host/Param.h"

namespace {
// Object type and family the fog reports for its (absent) sub-plugs.
constexpr OTYPEFamilyPair kSubPlugKind = {7, 0};
constexpr SPWidgetType kSubPlugWidget = 3;
// Parameter counts of the scenes older versions saved.
constexpr int kVersion1ParamCount = 10;
// Covers indices 0 to 28, kLowerAltitude to kMaterialGraph; the film parameters from kFilmEffects
// (29) on came after it.
constexpr int kVersion2ParamCount = 29;
// Serves both as the default of "Higher altitude" and in the constructor's upperRadius, so that
// parameter and mirror start out in agreement.
constexpr double kOuterAltitudeDefault = 6000;

// Returns the typed parameter rather than the base, so that callers can go on to set its range or
// displayKind.
template <class T>
SParam<T>* makeParam(ParamObj* owner, int index, const char* name, T value, int displayFlag, int group) {
    SParam<T>* param = MakeParam<T>(owner, index, name, value, displayFlag);
    param->groupIndex = group;
    return param;
}

// A parameter with a range (each has display flag 0).
template <class T>
SParam<T>* makeRanged(ParamObj* owner, int index, const char* name, T value, int group, const ParamRange& range) {
    return WithRange(makeParam<T>(owner, index, name, value, 0, group), range);
}

// The mirrors the shadow map's nodes follow from.
struct MapMirrors {
    // Holds just the inputs that have mirrors; the shadow parameters and the step size function
    // have none and are checked by index in tellShadowMapOfEdit.
    double lowerRadius, upperRadius, scale, shadingStep, stopTransparency;
    // The comparison is exact, so the smallest change counts as an edit. A NaN differs even from
    // itself and therefore counts as a change too.
    bool operator==(const MapMirrors& o) const {
        return lowerRadius == o.lowerRadius && upperRadius == o.upperRadius && scale == o.scale &&
               shadingStep == o.shadingStep && stopTransparency == o.stopTransparency;
    }
};

MapMirrors mapMirrors(const AVolumetricFog& fog) {
    return {fog.lowerRadius, fog.upperRadius, fog.paramScale, fog.paramShadingStep, fog.paramStopTransparency};
}

// The parameter's value when it is a constant (not a function of the context).
bool constantValue(const Param& p, double value[3]) {
    if (p.IsFunction()) return false;
    if (const auto* d = dynamic_cast<const SParam<double>*>(&p)) {
        value[0] = d->value;
        return true;
    }
    if (const auto* i = dynamic_cast<const SParam<int>*>(&p)) {
        value[0] = i->value;
        return true;
    }
    if (const auto* c = dynamic_cast<const SParam<Color>*>(&p)) {
        value[0] = c->value.red;
        value[1] = c->value.green;
        value[2] = c->value.blue;
        return true;
    }
    // A parameter of another type counts as not constant, which makes the caller detach the shadow
    // map.
    return false;
}
}  // namespace

// The order matters: AllocParams makes room for kParamCount entries before createParameters fills
// them by index, and globalCore must already exist because the radii are taken from its planet.
AVolumetricFog::AVolumetricFog() : lastSurfaceNormal(1, 0, 0) {
    // The map reads the fog back through the ShadowMedium interface, so this pointer has to refer
    // to the object that owns the map.
    shadowMap.medium = this;
    DebugLog("AVolumetricFog constructor called");
    needsPreparation = true;
    parameterGroups = {"Shadows", "Rendering", "Radial atmos", "Surface", "Photofilm and gamma"};
    AllocParams(kParamCount);
    // Sets the radii to match the altitude defaults: on a planet of radius 1000 m the shell runs
    // from 1000 m to 7000 m.
    lowerRadius = globalCore->PlanetRadius() + 0;
    upperRadius = globalCore->PlanetRadius() + kOuterAltitudeDefault;
    createParameters();
    createCurves();
    name = TypeName();
}

// Most numeric defaults are taken from the mirrors' own initialisers, so a change there carries
// over to the parameter. The index identifies a parameter, not its name: "Density" and
// "Absorbance" each appear twice, once without a group and once under Shadows.
void AVolumetricFog::createParameters() {
    const int none = kNoGroup;
    makeParam<double>(this, kLowerAltitude, "Lower altitude", 0.0, 0, none);
    makeParam<double>(this, kHigherAltitude, "Higher altitude", kOuterAltitudeDefault, 0, none);
    makeParam<double>(this, kDensity, "Density", 1.0, 1, none);
    makeParam<Color>(this, kAbsorbance, "Absorbance", Color(0.97, 0.98, 1.0), 1, none);
    makeParam<Color>(this, kReemission, "Reemission", Color(0.95, 0.95, 0.95), 1, none);
    makeParam<Color>(this, kEmission, "Emission", Color(0, 0, 0), 1, none);
    makeParam<double>(this, kShadowDensity, "Density", 1.0, 1, kShadowsGroup);
    makeParam<Color>(this, kShadowAbsorbance, "Absorbance", Color(0, 0, 0), 1, kShadowsGroup);
    makeParam<double>(this, kScale, "Scale(m)", paramScale, 0, none);
    makeParam<int>(this, kShadingMode, "Shading mode", paramShadingMode, 0, kRenderingGroup);
    makeRanged<double>(this, kShadingStep, "Shading step", paramShadingStep, kRenderingGroup, kShadingStepRange);
    makeRanged<double>(this, kMinStepSize, "Minimal step size", paramMinStepSize, kRenderingGroup, kMinStepSizeRange);
    makeRanged<double>(this, kStepScale, "Step scale", paramStepScale, kRenderingGroup, kStepScaleRange);
    makeRanged<double>(this, kMaxStepSize, "Maximal step size", paramMaxStepSize, none, kMaxStepSizeRange);
    makeRanged<double>(this, kMinSampleSize, "Minimal sample size", paramMinSampleSize, kRenderingGroup,
                       kMinSampleSizeRange);
    makeRanged<double>(this, kSampleSizeScale, "Sample size scale", paramSampleSizeScale, kRenderingGroup,
                       kSampleSizeScaleRange);
    makeRanged<double>(this, kStopTransparency, "Stop when transparency is below", paramStopTransparency,
                       kRenderingGroup, kStopTransparencyRange);
    makeParam<double>(this, kStepSizeFunction, "Step size function(important for speed)", 0.0, 1, none);
    makeParam<int>(this, kCaching, "Caching", paramUseCache, 0, kRenderingGroup)->displayKind = kCheckBoxDisplay;
    makeRanged<double>(this, kCacherSampleScale, "Cacher sample scale", paramCacherSampleScale, kRenderingGroup,
                       kCacherSampleScaleRange);
    makeRanged<double>(this, kMaxCacherSampleSize, "Maximal cacher sample size", paramMaxCacherSampleSize,
                       kRenderingGroup, kMaxCacherSampleSizeRange);
    makeRanged<double>(this, kPreviewQuality, "Preview quality(%)", paramPreviewQuality, none, kPreviewQualityRange);
    makeRanged<double>(this, kRadialAtmosScale, "Scale of radial atmos", paramRadialAtmosScale, kRadialAtmosGroup,
                       kRadialAtmosScaleRange);
    makeParam<Color>(this, kGlare, "Glare", Color(0, 0, 0), 1, none);
    makeParam<Color>(this, kFlare, "Flare", Color(0, 0, 0), 1, none);
    makeParam<int>(this, kSurfaceActive, "Active?", paramSurfaceActive, 0, kSurfaceGroup)->displayKind =
        kCheckBoxDisplay;
    makeParam<double>(this, kRefinement, "Refinement", paramRefinement, 0, kSurfaceGroup);
    makeRanged<int>(this, kMaxRefinementSteps, "Max. refinement steps", paramMaxRefinementSteps, kSurfaceGroup,
                    kMaxRefinementStepsRange);
    makeParam<Color>(this, kMaterialGraph, "MaterialGraph", Color(0.5, 0.5, 0.5), 1, kSurfaceGroup);
    makeParam<int>(this, kFilmEffects, "Film effects", paramFilmEffects, 0, kFilmGroup)->displayKind = kCheckBoxDisplay;
    makeParam<double>(this, kExposure, "Exposure", paramExposure, 0, kFilmGroup);
    makeParam<double>(this, kGamma, "Gamma", paramGamma, 0, kFilmGroup);
}

void AVolumetricFog::createCurves() {
    // Room first, so that a curve once created is always in the list that releases it.
    gradients.reserve(gradients.size() + 2);
    // Pushed in the order of CurveIndex, absorbance before reemission; the two must be kept in
    // step.
    gradients.push_back(new CurveHolder(3, "Absorbance"));
    gradients.push_back(new CurveHolder(3, "Reemission"));
}

AVolumetricFog::~AVolumetricFog() {
    DebugLog("AVolumetricFog destructor called");
    DebugLogValues("Statistics: cache hits=", cacheHits, " , cache misses=", cacheMisses);
    DebugLogValues("RenderPrepare has been called ", renderPrepareCount, " times.");
    DebugLogValues("paramUseCache=", paramUseCache);
    // The shadow map and the cache's arrays go with the members, before the host bases.
}

// A clone that cannot be made is null, as a creation that fails.
Plugged* AVolumetricFog::Clone(int a, int b) {
    static EntryPoint entry("AVolumetricFog::Clone");
    // Owns the clone while the guarded block runs, so an exception after ParamObj::Clone still
    // frees it.
    std::unique_ptr<Plugged> clone;
    const bool made = Guarded(entry, [&] {
        clone.reset(ParamObj::Clone(a, b));
        if (auto* fog = dynamic_cast<AVolumetricFog*>(clone.get())) {
            if (fog->updateFailed) {
                clone.reset();  // a clone that could not refresh its mirrors
            } else {
                // Until one of them is edited, the two prepare alike and may fill one map between them.
                fog->shadowMap.ShareWith(shadowMap);
            }
        }
    });
    // If the block dropped the clone because its update failed, release() gives null here as well.
    return made ? clone.release() : nullptr;
}

// A load or save that fails reports failure; what was read stays.
int AVolumetricFog::Load(ZarnInputStream& in) {
    static EntryPoint entry("AVolumetricFog::Load");
    int loaded = 0;
    return Guarded(entry, [&] { loaded = ParamObj::Load(in); }) ? loaded : 0;
}

int AVolumetricFog::Save(ZarnOutputStream& out) {
    static EntryPoint entry("AVolumetricFog::Save");
    int saved = 0;
    return Guarded(entry, [&] { saved = ParamObj::Save(out); }) ? saved : 0;
}

// Refreshes one mirror where the parameter has one, and otherwise reads all parameters again. The
// outcome is kept in updateFailed, which Clone checks on the new object.
void AVolumetricFog::Update(int index, FunContext* ctx) {
    static EntryPoint entry("AVolumetricFog::Update");
    updateFailed = !Guarded(entry, [&] {
        if (globalCore->isRendering == 0) needsPreparation = true;
        DebugLog("AVolumetricFog.Update called");
        // Must be taken before the mirrors are read: the comparison below is what shows that an
        // edit left the map's inputs alone, as when "Lower altitude" is set to the value it
        // already had.
        const MapMirrors before = mapMirrors(*this);
        if (!readMirror(index, ctx)) readParameters(ctx);
        tellShadowMapOfEdit(index, mapMirrors(*this) == before);
        ParamObj::Update(index, ctx);
    });
}

// An edit of what the map reads moves the map on: clones that set the same constant meet again,
// anything else leaves the map to itself.
void AVolumetricFog::tellShadowMapOfEdit(int index, bool mirrorsKept) {
    // An index outside the list says nothing about what changed, so it leads to Detach; the test
    // also protects the access to params[index] below.
    const bool known = index >= 0 && index < kParamCount;
    // These three have no part in MapMirrors: the map evaluates them through the medium with a
    // context, so equal mirrors cannot rule out a change.
    const bool readByMap = index == kShadowDensity || index == kShadowAbsorbance || index == kStepSizeFunction;
    if (known && !readByMap && mirrorsKept) return;
    ShadowChange change;
    // Setting the shadow density to the constant 2 gives a change with parameter 6 and value[0] =
    // 2, which a clone given the same edit also follows. A function has no such value to compare,
    // so it detaches.
    if (known && constantValue(*params[index], change.value)) {
        change.parameter = index;
        shadowMap.Follow(change);
    } else {
        shadowMap.Detach();
    }
}

void AVolumetricFog::AnimationUpdate() {
    static EntryPoint entry("AVolumetricFog::AnimationUpdate");
    Guarded(entry, [&] {
        DebugLog("AVolumetricFog AnimationUpdate called!");
        shadowMap.Follow(ShadowChange::AnimationStep());  // the next frame, shared with clones that step too
        needsPreparation = true;
    });
}

// Parameters may be functions of the context, so all mirrors are read again with the one the host
// passes here.
void AVolumetricFog::RenderPrepare(FunContext* ctx) {
    static EntryPoint entry("AVolumetricFog::RenderPrepare");
    Guarded(entry, [&] {
        ++renderPrepareCount;
        readParameters(ctx);
        needsPreparation = true;
    });
}

SPWidgetType AVolumetricFog::SubPlugWidgetType(int) { return kSubPlugWidget; }

void AVolumetricFog::SubPlugType(int, std::vector<OTYPEFamilyPair>& list) {
    static EntryPoint entry("AVolumetricFog::SubPlugType");
    Guarded(entry, [&] { list.push_back(kSubPlugKind); });
}

int AVolumetricFog::SubPlugCreate(int) { return 1; }

int AVolumetricFog::ParamVersion() { return kParamVersion; }

// Answers -1 for versions it has no count for.
int AVolumetricFog::OldVersionNumParams(int version) {
    switch (version) {
        case 1: return kVersion1ParamCount;
        case 2: return kVersion2ParamCount;
        default: return -1;
    }
}

// Indices from version 2 pass through unchanged because the newer parameters were appended after
// them; inserting one in between would break this mapping.
int AVolumetricFog::ParamVersionConvert(int version, int index) {
    // Version 1 stored its parameters in another sense; none of them is carried over.
    return version == 1 ? -1 : index;
}

int AVolumetricFog::OldVersionParamLoad(int version, ZarnInputStream& in) {
    static EntryPoint entry("AVolumetricFog::OldVersionParamLoad");
    int loaded = 0;
    return Guarded(entry, [&] { loaded = loadVersion2(version, in); }) ? loaded : 0;
}

// Reads the parameters straight into the current list by index, so the order of indices 0 to 28 is
// part of the saved format. Versions other than 2 are refused before anything is read.
int AVolumetricFog::loadVersion2(int version, ZarnInputStream& in) {
    if (version != 2) return 0;
    for (int i = 0; i < kVersion2ParamCount; ++i) {
        if (!params[i]->Load(in)) {
            // A short stream: what was read stays, the rest keeps its values, and the load fails.
            DebugLogValues("AVolumetricFog::OldVersionParamLoad : the version 2 stream ended at parameter ", i, " \"",
                           params[i]->name, "\"");
            return 0;
        }
    }
    // Version 2 had no film stage: such scenes keep their linear look.
    params[kFilmEffects]->Set(0, globalCore->editContext);
    return 1;
}

// Fogs the stretch from the eye to the context's point; without a camera, or if the eye position
// fails, the colour is left as it was.
void AVolumetricFog::ObsoleteFog(FunContext* ctx, Color* colour) {
    static EntryPoint entry("AVolumetricFog::ObsoleteFog");
    Vec3d from;
    // The eye comes from the host; Fog guards the ray itself.
    if (ctx->camera == nullptr || !Guarded(entry, [&] { from = ctx->camera->EyePosition(ctx); })) return;
    // A copy, so the end point handed to Fog stays put even if ctx->point is written during the
    // trace.
    const Vec3d to = ctx->point;
    Fog(ctx, colour, &from, &to, 0);
}

void AVolumetricFog::GLSetup(void*) {
    static EntryPoint entry("AVolumetricFog::GLSetup");
    Guarded(entry, [&] {
        if (globalCore->isRendering == 0) needsPreparation = true;
        DisableGlFog();
    });
}

// A batch that fails is declined.
int AVolumetricFog::SkyColors(FunContext* ctx, const Vec3d* directions, int count, Color* colours) {
    static EntryPoint entry("AVolumetricFog::SkyColors");
    int written = 0;
    return Guarded(entry, [&] { written = skyBatch(ctx, directions, count, colours); }) ? written : 0;
}

// Returns 1 when the batch was coloured and 0 when it is declined. The checks all come before the
// loop, so a batch they decline leaves colours untouched, whereas an exception halfway can leave
// the first entries written. The context's point and direction are overwritten and not restored.
int AVolumetricFog::skyBatch(FunContext* ctx, const Vec3d* directions, int count, Color* colours) {
    if (globalCore->isRendering == 0) needsPreparation = true;
    // Reads the parameter itself with this context instead of the paramPreviewQuality mirror.
    if (params[kPreviewQuality]->GetDouble(ctx) < kMinSkyPreviewQuality) return 0;
    ctx->point = SkyPointAtInfinity();
    if (ctx->camera == nullptr) return 0;  // no eye to look from
    const Vec3d eye = ctx->camera->EyePosition(ctx);
    double fade = 0;
    // The fade depends on the eye's distance from the planet's centre and not on the direction, so
    // one value serves the whole batch.
    if (!SkyFade(eye.Length(), globalCore->PlanetRadius(), &fade)) return 0;

    for (int i = 0; i < count; ++i) {
        ctx->direction = directions[i];
        Color c(0, 0, 0);
        // The 1 marks the fourth argument as a direction to follow to infinity rather than an end
        // point.
        traceRay(ctx, &c, eye, directions[i], 1, false);  // sky batches never count in the statistics
        // Clamped first and faded afterwards, so a fade of 0.5 halves the clamped colour; in the
        // other order an over-bright sky could stay at the limit while it should be fading.
        colours[i] = ClampedSkyColour(c) * fade;
    }
    return 1;
}
