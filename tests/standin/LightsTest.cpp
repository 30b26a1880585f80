/*
 * Checks what the lights report at a shaded point and how a LightList is walked. For each light a
 * context is placed at a point with at, Illuminate fills in the arriving colour and the unit
 * direction in which the light travels, and expectVec compares that direction within a tolerance.
 * The list tests cover its single cursor, which First resets and Next advances, so two walks over
 * one list interfere.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/Light.h"
#include "standin/Lights.h"

namespace {
// Sets only the point to be lit; the other fields keep what a new FunContext holds.
FunContext at(const Vec3d& p) {
    FunContext ctx;
    ctx.point = p;
    return ctx;
}

// The directions come from normalising, so they are compared with a small allowance for rounding.
void expectVec(const Vec3d& v, const Vec3d& expected) {
    EXPECT_NEAR(v.x, expected.x, 1e-12);
    EXPECT_NEAR(v.y, expected.y, 1e-12);
    EXPECT_NEAR(v.z, expected.z, 1e-12);
}
}  // namespace

TEST(DirectionalLight, TravelsAwayFromTheLightWithItsColourEverywhere) {
    // The vector points towards the light and has length 5, so the travel direction is its
    // negative over 5: (0, -0.6, -0.8).
    DirectionalLight sun(Vec3d(0, 3, 4), Color(1, 0.5, 0.25));
    EXPECT_EQ(sun.LightKind(), 2);
    for (const Vec3d& p : {Vec3d(), Vec3d(1e7, -5, 3)}) {
        FunContext ctx = at(p);
        Color c;
        Vec3d d;
        sun.Illuminate(&c, &ctx, &d, 0);
        EXPECT_EQ(c, Color(1, 0.5, 0.25));
        expectVec(d, Vec3d(0, -0.6, -0.8));
    }
    // With w = 0 this is a direction, not a place, and it points towards the light, opposite to d
    // above.
    const Vec4d h = sun.HomogeneousPosition();
    EXPECT_EQ(h.w, 0.0);
    EXPECT_NEAR(h.y, 0.6, 1e-15);
    EXPECT_NEAR(h.z, 0.8, 1e-15);
}

TEST(PointLight, WithoutFalloffTheColourArrivesUnchanged) {
    PointLight lamp(Vec3d(0, 0, 10), Color(2, 2, 2));
    EXPECT_EQ(lamp.LightKind(), 1);
    FunContext ctx = at(Vec3d(0, 0, 4));
    Color c;
    Vec3d d;
    lamp.Illuminate(&c, &ctx, &d, 0);
    EXPECT_EQ(c, Color(2, 2, 2));
    expectVec(d, Vec3d(0, 0, -1));
    EXPECT_EQ(lamp.Position(), Vec3d(0, 0, 10));
    const Vec4d h = lamp.HomogeneousPosition();
    EXPECT_EQ(h.z, 10.0);
    EXPECT_EQ(h.w, 1.0);
}

TEST(PointLight, FallsOffWithTheInverseSquareBeyondItsReferenceDistance) {
    PointLight lamp(Vec3d(), Color(4, 8, 12), 2.0);
    struct Case {
        double distance, factor;
    };
    // The factor is (2 / distance) squared: 0.25 at 4 and 0.01 at 20. Nearer than the reference
    // distance it rises above 1, giving 4 at 1, so it must not be capped.
    const Case cases[] = {{2.0, 1.0}, {4.0, 0.25}, {1.0, 4.0}, {20.0, 0.01}};
    for (const Case& k : cases) {
        FunContext ctx = at(Vec3d(k.distance, 0, 0));
        Color c;
        Vec3d d;
        lamp.Illuminate(&c, &ctx, &d, 0);
        EXPECT_NEAR(c.red, 4 * k.factor, 1e-12) << k.distance;
        EXPECT_NEAR(c.blue, 12 * k.factor, 1e-12) << k.distance;
        expectVec(d, Vec3d(1, 0, 0));
    }
}

TEST(SpotLight, LightsOnlyInsideItsCone) {
    // Pointing down -z from (0, 0, 10) with a 30 degree half-angle.
    SpotLight spot(Vec3d(0, 0, 10), Vec3d(0, 0, -2), std::acos(-1.0) / 6, Color(1, 1, 1));
    EXPECT_EQ(spot.LightKind(), 4);
    struct Case {
        Vec3d p;
        bool lit;
    };
    // tan(30 deg) = 0.577: at 10 below the light the cone's radius is 5.77.
    const Case cases[] = {
        {Vec3d(0, 0, 0), true}, {Vec3d(5, 0, 0), true}, {Vec3d(6, 0, 0), false}, {Vec3d(0, 0, 20), false}};
    for (const Case& k : cases) {
        FunContext ctx = at(k.p);
        // Starts from a colour no case expects, so an unlit point passes only if Illuminate really
        // writes black.
        Color c(9, 9, 9);
        Vec3d d;
        spot.Illuminate(&c, &ctx, &d, 0);
        EXPECT_EQ(c, k.lit ? Color(1, 1, 1) : Color()) << k.p.x << " " << k.p.z;
        // The direction is expected at unlit points too, even behind the light, where (0, 0, 20)
        // gives +z.
        const Vec3d travel = k.p - Vec3d(0, 0, 10);
        expectVec(d, travel / travel.Length());
    }
    EXPECT_EQ(spot.HomogeneousPosition().w, 1.0);
}

TEST(LightList, FirstAndNextWalkTheListWithItsOwnCursor) {
    DirectionalLight a(Vec3d(0, 0, 1), Color(1));
    PointLight b(Vec3d(), Color(1));
    LightList list;
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Next(), nullptr);
    // The lights live on the stack, so the list may only hold their addresses and must not delete
    // them.
    list.Add(&a);
    list.Add(&b);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.First(), &a);
    EXPECT_EQ(list.Next(), &b);
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.Next(), nullptr);  // stays at the end
    EXPECT_EQ(list.First(), &a);      // First starts over
    list.Clear();
    EXPECT_EQ(list.First(), nullptr);
}

TEST(LightList, AWalkInsideAWalkMovesTheSameCursor) {
    DirectionalLight a(Vec3d(0, 0, 1), Color(1));
    DirectionalLight b(Vec3d(0, 1, 0), Color(1));
    DirectionalLight c(Vec3d(1, 0, 0), Color(1));
    LightList list;
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    EXPECT_EQ(list.First(), &a);
    EXPECT_EQ(list.Next(), &b);
    EXPECT_EQ(list.First(), &a);  // a nested walk restarts the one cursor
    EXPECT_EQ(list.Next(), &b);
    // A second cursor would have let the outer walk go on from b to c. With one, an inner walk
    // loses the outer one's place.
    EXPECT_EQ(list.Next(), &c);
}
