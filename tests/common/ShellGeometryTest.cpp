#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/ShellGeometry.h"

namespace {
constexpr double kR = 1000.0;
constexpr double kUntouched = 12345.0;

using Intersect = bool (*)(const Vec3d&, const Vec3d&, double, double*, double*);

struct Case {
    const char* what;
    Intersect intersect;
    Vec3d origin, direction;
    bool hit;
    double nearDist, farDist;  // expected outputs (kUntouched: left as they were)
};
}  // namespace

TEST(ShellGeometry, DistancesAlongTheLine) {
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        // From the centre: the sphere is met behind and ahead; the shell starts at the origin.
        {"sphere from centre", IntersectSphere, Vec3d(), Vec3d(0, 0, 1), true, -kR, kR},
        {"shell from centre", IntersectShell, Vec3d(), Vec3d(s, s, 0), true, 0, kR},
        // From 2r outward: the whole sphere lies behind.
        {"sphere behind", IntersectSphere, Vec3d(0, 0, 2 * kR), Vec3d(0, 0, 1), true, -3 * kR, -kR},
        {"shell behind", IntersectShell, Vec3d(0, 0, 2 * kR), Vec3d(0, 0, 1), false, -3 * kR, -kR},
        // From 2r inward: entered at r, left at 3r.
        {"shell ahead", IntersectShell, Vec3d(0, 0, 2 * kR), Vec3d(0, 0, -1), true, kR, 3 * kR},
        // Tangent at x = r: disc = 0, one point at distance 2r.
        {"sphere tangent", IntersectSphere, Vec3d(kR, -2 * kR, 0), Vec3d(0, 1, 0), true, 2 * kR, 2 * kR},
        {"shell tangent", IntersectShell, Vec3d(kR, -2 * kR, 0), Vec3d(0, 1, 0), true, 2 * kR, 2 * kR},
        // Passing at x = 2r: a miss writes nothing.
        {"sphere miss", IntersectSphere, Vec3d(2 * kR, -2 * kR, 0), Vec3d(0, 1, 0), false, kUntouched, kUntouched},
        {"shell miss", IntersectShell, Vec3d(2 * kR, -2 * kR, 0), Vec3d(0, 1, 0), false, kUntouched, kUntouched},
        // Inside, off centre: at (0, 0, r/2) looking up, the far side is r/2 ahead.
        {"shell inside", IntersectShell, Vec3d(0, 0, kR / 2), Vec3d(0, 0, 1), true, 0, kR / 2},
        {"sphere inside", IntersectSphere, Vec3d(0, 0, kR / 2), Vec3d(0, 0, 1), true, -1.5 * kR, kR / 2},
    };
    for (const Case& c : cases) {
        double nearDist = kUntouched, farDist = kUntouched;
        EXPECT_EQ(c.intersect(c.origin, c.direction, kR, &nearDist, &farDist), c.hit) << c.what;
        EXPECT_NEAR(nearDist, c.nearDist, 1e-9) << c.what;
        EXPECT_NEAR(farDist, c.farDist, 1e-9) << c.what;
    }
}

TEST(ShellGeometry, DirectionIsNotNormalised) {
    // From (0, 0, -2r) along (0, 0, 2): b = -(d . o) = 4r, disc = 16r^2 - 4r^2 + r^2 = 13r^2. A
    // normalised direction would give r and 3r instead.
    double nearDist = 0, farDist = 0;
    ASSERT_TRUE(IntersectSphere(Vec3d(0, 0, -2 * kR), Vec3d(0, 0, 2), kR, &nearDist, &farDist));
    EXPECT_NEAR(nearDist, (4 - std::sqrt(13.0)) * kR, 1e-9);
    EXPECT_NEAR(farDist, (4 + std::sqrt(13.0)) * kR, 1e-9);
}

TEST(ShellGeometry, ALineWhoseSquaresOverflowIsAMiss) {
    // From 1e200 m the squares overflow and the discriminant is no number: no distances are given,
    // rather than distances that are no numbers.
    double nearDist = kUntouched, farDist = kUntouched;
    EXPECT_FALSE(IntersectSphere(Vec3d(0, 0, 1e200), Vec3d(0, 0, -1), kR, &nearDist, &farDist));
    EXPECT_FALSE(IntersectShell(Vec3d(0, 0, 1e200), Vec3d(0, 0, -1), kR, &nearDist, &farDist));
    EXPECT_EQ(nearDist, kUntouched);
    EXPECT_EQ(farDist, kUntouched);
}

TEST(ShellGeometry, UnitDirectionsOfVectorsTooLongOrShortToSquare) {
    struct Case {
        Vec3d v;
        bool named;
        Vec3d unit;
        double length;
    };
    const Case cases[] = {
        {Vec3d(0, 3, 4), true, Vec3d(0, 0.6, 0.8), 5},
        {Vec3d(0, 3e200, 4e200), true, Vec3d(0, 0.6, 0.8), 5e200},
        {Vec3d(0, 3e-200, 4e-200), true, Vec3d(0, 0.6, 0.8), 5e-200},
        {Vec3d(0, 0, 0), false, Vec3d(), 0},
        {Vec3d(0, std::nan(""), 1), false, Vec3d(), 0},
        {Vec3d(0, std::numeric_limits<double>::infinity(), 1), false, Vec3d(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v.x << " " << c.v.y << " " << c.v.z);
        Vec3d unit;
        double length = 0;
        ASSERT_EQ(UnitDirection(c.v, &unit, &length), c.named);
        if (!c.named) continue;
        EXPECT_NEAR(unit.y, c.unit.y, 1e-15);
        EXPECT_NEAR(unit.z, c.unit.z, 1e-15);
        EXPECT_NEAR(length / c.length, 1, 1e-15);
    }
}
