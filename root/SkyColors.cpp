// The root's small atmosphere entries besides Fog: sky-preview batches, the obsolete two-argument
// entry and the OpenGL hook.
#include "common/DebugLog.h"
#include "common/EntryGuard.h"
#include "common/GlFog.h"
#include "common/SkyBatch.h"
#include "common/SkyColour.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "root/AtmosRoot.h"

namespace {
EntryPoint skyColorsEntry("AtmosRoot::SkyColors");
}  // namespace

// A batch that fails is declined.
int AtmosRoot::SkyColors(FunContext* ctx, const Vec3d* directions, int count, Color* colours) {
    int written = 0;
    return Guarded(skyColorsEntry, [&] { written = skyBatch(ctx, directions, count, colours); }) ? written : 0;
}

// The layers' preview brackets close whatever happens between them: a layer left inside a
// preview would go on learning its step scale during renders.
int AtmosRoot::skyBatch(FunContext* ctx, const Vec3d* directions, int count, Color* colours) {
    if (!renderInProgress()) needsPreparation = true;
    if (params[kPreviewQuality]->GetDouble(ctx) < kMinSkyPreviewQuality) return 0;
    ctx->point = SkyPointAtInfinity();
    if (!ctx->camera) return 0;  // no eye to trace from
    const Vec3d eye = ctx->camera->EyePosition(ctx);
    double fade = 0;
    if (!SkyFade(eye.Length(), globalCore ? globalCore->PlanetRadius() : 0, &fade)) return 0;
    rayQuery.footprintSlope = footprintSlopeFor(ctx, ctx->camera->PreviewFieldOfView(ctx));
    rayQuery.footprintMaxDistance = paramLowestDetailDistance;
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (SubAtmos* sub = subAtmosInSlot(slot))
            layersGuarded([&] { callLayer(sub, [&](SubAtmos* layer) { layer->PreviewBegin(ctx); }); });
    const bool traced = Guarded(skyColorsEntry, [&] {
        for (int i = 0; i < count; ++i) {
            ctx->direction = directions[i];
            Color c(0, 0, 0);
            traceSegment(ctx, &c, &eye, &directions[i], 1);
            colours[i] = ClampedSkyColour(c) * fade;
        }
    });
    if (!traced) endLiveRays();
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (SubAtmos* sub = subAtmosInSlot(slot))
            layersGuarded([&] { callLayer(sub, [](SubAtmos* layer) { layer->PreviewEnd(); }); });
    return traced ? 1 : 0;
}

void AtmosRoot::ObsoleteFog(FunContext* ctx, Color* colour) {
    static EntryPoint entry("AtmosRoot::ObsoleteFog");
    DebugLog("Obsolete Fog Called!");
    Vec3d from;
    // The eye comes from the host; Fog guards the ray itself.
    if (!Guarded(entry, [&] { from = ctx->camera ? ctx->camera->EyePosition(ctx) : ctx->point; })) return;
    const Vec3d to = ctx->point;
    Fog(ctx, colour, &from, &to, 0);
}

void AtmosRoot::GLSetup(void*) {
    static EntryPoint entry("AtmosRoot::GLSetup");
    Guarded(entry, [] { DisableGlFog(); });
}
