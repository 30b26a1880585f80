#pragma once
// The host's lights that shine on surfaces and glare: point, directional and spot lights. Other
// kinds (ambient and the like) light nothing along a direction.
#include "host/Light.h"

inline bool IsShadingLight(int kind) { return kind == kPointLight || kind == kDirectionalLight || kind == kSpotLight; }
