// The ocean's ray events, normals and lighting, against values worked out by hand on a planet of
// radius 1000 m with the sea at altitude 0.
#include <gtest/gtest.h>

#include "SAOcean.h"
#include "host/Core.h"
#include "host/Param.h"

namespace {

constexpr double kPlanetRadius = 1000;

class OceanTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedRadius = globalCore->PlanetRadius();
        globalCore->SetPlanetRadius(kPlanetRadius);
        set(SAOcean::kAltitude, 0.0);
        set(SAOcean::kWaveSlope, 0.0);
        set(SAOcean::kGlint, 0.0);
        ocean.params[SAOcean::kColour]->Set(Color(0.1, 0.2, 0.3), &ctx);
        ocean.Update(SAOcean::kColour, &ctx);
    }
    void TearDown() override { globalCore->SetPlanetRadius(savedRadius); }

    void set(int index, double value) {
        ocean.params[index]->Set(value, &ctx);
        ocean.Update(index, &ctx);
    }
    static RayQuery query(Vec3d origin, Vec3d direction, double start = 0, double end = 5e49) {
        RayQuery q;
        q.origin = origin;
        q.direction = direction;
        q.start = start;
        q.end = end;
        return q;
    }
    // Begins a ray, steps it onto the water and returns its state there.
    OceanRayState* surfaceOf(const RayQuery& q) {
        SubAtmosRayState* state = nullptr;
        ocean.RayBegin(&ctx, &state, &q);
        ocean.PrimaryStep(&ctx, &state);
        return static_cast<OceanRayState*>(state);
    }

    FunContext ctx;
    SAOcean ocean;
    double savedRadius = 0;
};

void expectNear(const Vec3d& actual, const Vec3d& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6);
    EXPECT_NEAR(actual.y, expected.y, 1e-6);
    EXPECT_NEAR(actual.z, expected.z, 1e-6);
}

void expectNear(const Color& actual, const Color& expected) {
    EXPECT_NEAR(actual.red, expected.red, 1e-9);
    EXPECT_NEAR(actual.green, expected.green, 1e-9);
    EXPECT_NEAR(actual.blue, expected.blue, 1e-9);
}

TEST_F(OceanTest, RaysMeetTheWaterWhereTheSphereLies) {
    struct Case {
        const char* what;
        RayQuery q;
        double water;  // distance along the line, or the ocean's no-event value
    };
    const Case cases[] = {
        {"straight down from 300 m", query({0, 0, 1300}, {0, 0, -1}), 300},
        {"across, 600 m above the centre: meets x = -800", query({-2000, 0, 600}, {1, 0, 0}), 1200},
        {"a segment starting 100 m along the line", query({0, 0, 1300}, {0, 0, -1}, 100), 300},
        {"passing 1 m above the sea", query({-2000, 0, 1001}, {1, 0, 0}), SAOcean::kNoEvent},
        {"moving away", query({0, 0, 1500}, {0, 0, 1}), SAOcean::kNoEvent},
        {"leaving the water's surface upwards", query({0, 0, 1000}, {0, 0, 1}), SAOcean::kNoEvent},
        {"starting under water: at once", query({0, 0, 500}, {0, 0, 1}), 0},
        {"without a direction", query({0, 0, 1300}, {0, 0, 0}), SAOcean::kNoEvent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SubAtmosRayState* state = nullptr;
        ocean.RayBegin(&ctx, &state, &c.q);
        ASSERT_NE(state, nullptr);
        EXPECT_NEAR(state->nextDistance, c.water, 1e-9);
        EXPECT_FALSE(state->hitSurface);  // the water ahead; the surface comes with the next step
        if (c.water != SAOcean::kNoEvent) {
            ocean.PrimaryStep(&ctx, &state);
            EXPECT_TRUE(state->hitSurface);
            EXPECT_NEAR(state->nextDistance, c.water, 1e-9);
            ocean.PrimaryStep(&ctx, &state);  // nothing lies behind the opaque surface
            EXPECT_FALSE(state->hitSurface);
            EXPECT_EQ(state->nextDistance, SAOcean::kNoEvent);
        }
        ocean.RayEnd(&state);
        EXPECT_EQ(state, nullptr);
    }
}

TEST_F(OceanTest, LightsAddDiffuseAndGlint) {
    set(SAOcean::kGlint, 0.5);
    OceanRayState* S = surfaceOf(query({0, 0, 1300}, {0, 0, -1}));
    expectNear(S->surfaceNormal, {0, 0, 1});
    expectNear(S->ambientResponse, {0.1, 0.2, 0.3});
    EXPECT_NEAR(S->lightRayDistance, 299.99, 1e-9);  // 1 cm before the water
    SubAtmosRayState* state = S;
    // Overhead light, seen from overhead: full diffuse plus the whole glint.
    ocean.AddLight(&ctx, &state, {0, 0, -1}, Color(1.0));
    expectNear(state->surfaceColour, {0.6, 0.7, 0.8});
    // A light from below the horizon adds nothing.
    ocean.AddLight(&ctx, &state, {0, 0, 1}, Color(1.0));
    expectNear(state->surfaceColour, {0.6, 0.7, 0.8});
    ocean.RayEnd(&state);

    // Light at incidence cos 0.8, far from the mirror direction: diffuse 0.8 × colour, and a
    // glint of 0.5 × (1.8 / √3.6)^300 < 1e-6.
    state = surfaceOf(query({0, 0, 1300}, {0, 0, -1}));
    ocean.AddLight(&ctx, &state, {-0.6, 0, -0.8}, Color(2, 1, 0));
    EXPECT_NEAR(state->surfaceColour.red, 0.16, 1e-6);
    EXPECT_NEAR(state->surfaceColour.green, 0.16, 1e-6);
    EXPECT_EQ(state->surfaceColour.blue, 0);
    ocean.RayEnd(&state);
}

TEST_F(OceanTest, ColourIsReadAtTheSurfacePoint) {
    ocean.params[SAOcean::kColour]->SetColorFunction(
        [](FunContext* c) { return Color(c->point.x / 1000, c->altitude, c->normal.z); });
    OceanRayState* S = surfaceOf(query({600, 0, 1300}, {0, 0, -1}));  // meets (600, 0, 800)
    EXPECT_NEAR(S->nextDistance, 500, 1e-9);
    expectNear(S->ambientResponse, {0.6, 0, 0.8});
    SubAtmosRayState* state = S;
    ocean.RayEnd(&state);
}

// At (0, 0, 1000) with "Wave length" 4800 the swell along (0.6, 0.8, 0) is flat (k·p = 0), and
// those along (0, 0.6, 0.8) (k·p = 800, length 3200) and (0.8, 0, 0.6) (k·p = 600, length 2400)
// are at their steepest (sin π/2 = 1): the tilt is s (0.8, 0.6, 1.4), (0.8, 0.6, 0) s within the
// tangent plane. The shortest swell is 2400 m long.
TEST_F(OceanTest, SwellsTiltTheNormalAndFadeWithTheFootprint) {
    set(SAOcean::kWaveSlope, 0.5);
    set(SAOcean::kWaveLength, 4800);
    struct Case {
        double footprint;
        Vec3d normal;
    };
    const Case cases[] = {
        {0, Vec3d(0.4, 0.3, 1) / std::sqrt(1.25)},        // s 0.5
        {1200, Vec3d(0.2, 0.15, 1) / std::sqrt(1.0625)},  // half the shortest swell: s 0.25
        {2400, {0, 0, 1}},                                // the whole of it: flat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.footprint);
        RayQuery q = query({0, 0, 1300}, {0, 0, -1});
        q.footprintBase = c.footprint;
        OceanRayState* S = surfaceOf(q);
        expectNear(S->surfaceNormal, c.normal);
        SubAtmosRayState* state = S;
        ocean.RayEnd(&state);
    }
}

// Light-visibility rays nest over the primary ray; beginning them may move the primary ray's
// state, so the root reads it only through what PrimaryStep and AddLight store.
TEST_F(OceanTest, NestedRaysLeaveThePrimaryRayCurrent) {
    SubAtmosRayState* primary = nullptr;
    const RayQuery down = query({0, 0, 1300}, {0, 0, -1});
    ocean.RayBegin(&ctx, &primary, &down);
    SubAtmosRayState* light[8] = {};
    const RayQuery up = query({0, 0, 1000.01}, {0, 0, 1});
    for (SubAtmosRayState*& l : light) {  // deeper than the stack's first capacity
        ocean.RayBegin(&ctx, &l, &up);
        EXPECT_EQ(l->nextDistance, SAOcean::kNoEvent);  // the sky above the water is clear
    }
    for (int i = 7; i >= 0; --i) ocean.RayEnd(&light[i]);

    SubAtmosRayState* current = nullptr;  // the root holds null after a light ray
    ocean.PrimaryStep(&ctx, &current);
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->hitSurface);
    EXPECT_NEAR(current->nextDistance, 300, 1e-9);
    current = nullptr;
    ocean.AddLight(&ctx, &current, {0, 0, -1}, Color(1.0));
    ASSERT_NE(current, nullptr);
    expectNear(current->surfaceColour, {0.1, 0.2, 0.3});
    ocean.RayEnd(&current);
}

}  // namespace
