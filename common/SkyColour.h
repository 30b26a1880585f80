#pragma once
// What a sky-preview batch hands back: colours in [0, 1], where a channel that is no finite number
// (a host function gave none) shows as 0.
#include <algorithm>
#include <cmath>

#include "host/Color.h"

inline Color ClampedSkyColour(Color c) {
    for (int i = 0; i < 3; ++i) c[i] = std::isfinite(c[i]) ? std::clamp(c[i], 0.0, 1.0) : 0.0;
    return c;
}
