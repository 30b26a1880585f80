#pragma once
// The surface normal of a field's zero set at P, from forward differences of the field along the
// three axes. The field is read through a callable that sets up the context for the displaced
// point, so each owner evaluates it as it evaluates its field elsewhere.
#include "host/Vec.h"

constexpr double kNormalOffset = 0.001;  // displacement of the forward differences

template <class Field>
Vec3d ForwardDifferenceGradient(const Vec3d& P, double fieldAtP, Field field) {
    const Vec3d axes[3] = {Vec3d(kNormalOffset, 0, 0), Vec3d(0, kNormalOffset, 0), Vec3d(0, 0, kNormalOffset)};
    double g[3];
    for (int i = 0; i < 3; ++i) g[i] = field(P + axes[i]) - fieldAtP;
    return Vec3d(g[0], g[1], g[2]);
}

// The unit gradient, kept as *lastNormal; a gradient no longer than minLength2 allows gives no
// usable direction, and the last valid normal stands in.
inline Vec3d NormalFromGradient(const Vec3d& gradient, double minLength2, Vec3d* lastNormal) {
    if (gradient.Length2() > minLength2) *lastNormal = gradient / gradient.Length();
    return *lastNormal;
}
