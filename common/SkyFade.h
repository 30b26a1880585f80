#pragma once
// Sky-preview batches fade out with the eye's distance from the planet centre: full up to 1.3
// planet radii, none from 2 radii on.
constexpr double kSkyFullUpTo = 1.3;
constexpr double kSkyNoneBeyond = 2.0;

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
