// The root's small atmosphere entries besides Fog: sky-preview batches, the obsolete two-argument
// entry and the OpenGL hook.
#include "common/DebugLog.h"
#include "common/GlFog.h"
#include "common/SkyBatch.h"
#include "common/SkyColour.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "root/AtmosRoot.h"

int AtmosRoot::SkyColors(FunContext* ctx, const Vec3d* directions, int count, Color* colours) {
    if (!renderInProgress()) needsPreparation = true;
    // Each refusal returns 0 before PreviewBegin and before any colour is written, so no preview
    // is left open.
    if (params[kPreviewQuality]->GetDouble(ctx) < kMinSkyPreviewQuality) return 0;
    ctx->point = SkyPointAtInfinity();
    if (!ctx->camera) return 0;  // no eye to trace from
    const Vec3d eye = ctx->camera->EyePosition(ctx);
    double fade = 0;
    if (!SkyFade(eye.Length(), globalCore ? globalCore->PlanetRadius() : 0, &fade)) return 0;
    // This replaces the slope of the render camera. Outside a render the flag raised above makes
    // the next render prepare again and compute its own.
    rayQuery.footprintSlope = footprintSlopeFor(ctx, ctx->camera->PreviewFieldOfView(ctx));
    rayQuery.footprintMaxDistance = paramLowestDetailDistance;
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (SubAtmos* sub = subAtmosInSlot(slot)) sub->PreviewBegin(ctx);
    for (int i = 0; i < count; ++i) {
        ctx->direction = directions[i];
        Color c(0, 0, 0);
        // Calls traceSegment rather than Fog, so no Prepare runs within the batch. Starting from
        // black, the result is only what the ray itself adds.
        traceSegment(ctx, &c, &eye, &directions[i], 1);
        colours[i] = ClampedSkyColour(c) * fade;
    }
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (SubAtmos* sub = subAtmosInSlot(slot)) sub->PreviewEnd();
    return 1;
}

void AtmosRoot::ObsoleteFog(FunContext* ctx, Color* colour) {
    DebugLog("Obsolete Fog Called!");
    // Without a camera both ends are the same point, and the zero-length segment leaves the colour
    // unchanged.
    const Vec3d from = ctx->camera ? ctx->camera->EyePosition(ctx) : ctx->point;
    const Vec3d to = ctx->point;
    Fog(ctx, colour, &from, &to, 0);
}

void AtmosRoot::GLSetup(void*) { DisableGlFog(); }
