// Step-scale learning during sky previews, and the diffuse reflection of the root's lights.
#include <algorithm>
#include <cmath>

#include "common/EntryGuard.h"
#include "isosurface/SAIsosurface.h"

namespace {
constexpr double kMinSampleSeparation = 0.001;
constexpr double kMinValueChange = 1e-20;
constexpr double kGrowth = 1.000005;
constexpr double kShrink = 0.98;
constexpr double kMaxStepScale = 90000;
constexpr double kMinStepScale = 0.0001;
}  // namespace

// The scale settles just below the smallest distance per unit of change of "Shape" that
// neighbouring samples show, so that a step of value times scale cannot cross the surface.
void SAIsosurface::adaptStepScale(const Vec3d& p, double v) {
    if (!adaptiveActive) return;
    const double dist = (p - lastSamplePoint).Length();
    if (lastSampleValue != 0 && dist > kMinSampleSeparation) {
        const double dv = std::abs(v - lastSampleValue);
        if (dv > kMinValueChange) {
            const double ratio = dist / dv;
            currentStepScale *= currentStepScale < ratio ? kGrowth : kShrink;
            currentStepScale = std::clamp(currentStepScale, kMinStepScale, kMaxStepScale);
        }
    }
    lastSamplePoint = p;
    lastSampleValue = v;
}

void SAIsosurface::AddLight(FunContext*, SubAtmosRayState** state, Vec3d lightDirection, Color lightColour) {
    static EntryPoint entry("SAIsosurface::AddLight");
    Guarded(entry, [&] {
        if (rayStack.empty()) {
            *state = nullptr;  // no live ray to light
            return;
        }
        IsosurfaceRayState& S = rayStack.back();
        *state = &S;
        // lightDirection is the way the light travels, so this is the cosine of incidence.
        const double d = -Dot(S.surfaceNormal, lightDirection);
        for (int j = 0; j < 3; ++j) S.surfaceColour[j] += std::max(0.0, d * S.diffuse[j]) * lightColour[j];
    });
}
