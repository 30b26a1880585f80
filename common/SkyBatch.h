#pragma once
// What the atmospheres' sky-preview batches share: the quality below which they decline a batch,
// the point at infinity their parameters are read at, and the fade with the eye's distance from
// the planet centre (full up to 1.3 planet radii, none from 2 radii on).
#include "host/Vec.h"

constexpr double kMinSkyPreviewQuality = 0.5;  // "Preview quality(%)" below it declines a batch
constexpr double kSkyFullUpTo = 1.3;
constexpr double kSkyNoneBeyond = 2.0;

inline Vec3d SkyPointAtInfinity() { return Vec3d(1e50, 1e50, 1e50); }

// The weight of a batch seen from eyeDistance; false when the batch is declined: beyond the fade,
// or from an eye at no number (whose colours would be no numbers either).
inline bool SkyFade(double eyeDistance, double planetRadius, double* fade) {
    if (!(eyeDistance <= kSkyNoneBeyond * planetRadius)) return false;
    *fade = eyeDistance <= kSkyFullUpTo * planetRadius
                ? 1.0
                : (eyeDistance - kSkyNoneBeyond * planetRadius) /
                      (kSkyFullUpTo * planetRadius - kSkyNoneBeyond * planetRadius);
    return true;
}
