#include <gtest/gtest.h>

#include <cmath>

#include "common/VolumetricShadowmap.h"
#include "fog/AVolumetricFog.h"
#include "fog/FogTestHost.h"
#include "standin/HostData.h"

namespace {
// A fog shell of 6000 m on the default planet, the eye in its middle at 3000 m, the sun overhead
// (its light travels along -z), shadows cast by a constant density 1 of absorbance (0.1, 0.2, 0.3)
// per "Scale(m)" of 1000 m, integrated in "Shading step"s of 100 m.
class ShadowMap : public ::testing::Test {
protected:
    ShadowMap() : scene(Vec3d(0, 0, PlanetR() + 3000)) {
        scene.Add<DirectionalLight>(Vec3d(0, 0, 1), Color(1, 1, 1));
        fog.params[AVolumetricFog::kShadowDensity]->Set(1.0, globalCore->editContext);
        fog.params[AVolumetricFog::kShadowAbsorbance]->Set(kAbsorbance, globalCore->editContext);
    }
    void prepare() {
        RenderFlag rendering(1);
        fog.Prepare(&scene.ctx);
    }
    FunContext at(const Vec3d& p) const {
        FunContext c = scene.ctx;
        c.point = p;
        return c;
    }
    Vec3d eye() const { return scene.camera.eye; }

    const Color kAbsorbance{0.1, 0.2, 0.3};
    CapturedLog log;
    TestScene scene;
    AVolumetricFog fog;
    VolumetricShadowmap& map = fog.shadowMap;
};

Color expOf(const Color& c, double k) {
    return Color(std::exp(k * c.red), std::exp(k * c.green), std::exp(k * c.blue));
}
}  // namespace

TEST_F(ShadowMap, BeforeTheFirstResizeEveryPointGetsTheOwnersSunTransmittance) {
    fog.sunTransmittance = Color(0.5, 0.6, 0.7);
    fog.sunDirection = Vec3d(0, 0, -1);
    EXPECT_EQ(map.SunTransmittance(at(eye())), Color(0.5, 0.6, 0.7));
    EXPECT_EQ(map.blockCount, 0);
}

TEST_F(ShadowMap, ResizeOfAnEmptyMapLogsNothingReleasedAndLeavesNullBlocks) {
    log.Clear();
    map.Resize(64);
    EXPECT_EQ(log.Entries(),
              std::vector<std::string>{"AVolumetricFog::VolumetricShadowmap::Cleanup : 0 blocks deallocated"});
    EXPECT_EQ(map.blocksPerSide, 64);
    ASSERT_EQ(map.blocks.size(), 4096u);
    for (const auto* block : map.blocks) EXPECT_EQ(block, nullptr);
    map.Resize(2);
    EXPECT_EQ(map.blocks.size(), 4u);
}

TEST_F(ShadowMap, ConstructionReservesThePathSampleBuffer) {
    VolumetricShadowmap fresh;
    EXPECT_TRUE(fresh.blocks.empty());
    EXPECT_EQ(fresh.blocksPerSide, 0);
    EXPECT_EQ(fresh.blockCount, 0);
    EXPECT_EQ(fresh.pathSampleCount, 0);
    EXPECT_GE(fresh.pathSamples.capacity(), 4096u);
}

TEST_F(ShadowMap, ProjectionPutsTheEyeAtTheCentreAndUnprojectInvertsIt) {
    prepare();
    const Vec2d centre = map.Project(eye());
    EXPECT_NEAR(centre.x, 512, 1e-9);
    EXPECT_NEAR(centre.y, 512, 1e-9);
    // 0.032 nodes per metre across the light.
    const Vec2d beside = map.Project(eye() + Vec3d(1000, 0, 0));
    EXPECT_NEAR(std::hypot(beside.x - 512, beside.y - 512), 32, 1e-9);
    const Vec3d back = map.Unproject(beside.x, beside.y);
    EXPECT_NEAR((back - (eye() + Vec3d(1000, 0, 0))).Length(), 0, 1e-6);
}

TEST_F(ShadowMap, ConstantShadowMediumGivesTheProfileValueAtThePointsPathPosition) {
    prepare();
    // The light path of the eye's node runs 6000 m, from 3000 m above the eye to 3000 m below:
    // 60 steps, knots at samples 0, 19, 39, 59 (positions k/60, log-transmittance -A (k+1) / 10).
    // The eye sits at position 0.5, between the knots at 19/60 and 39/60 with f = 0.55: -3.1 A.
    const Color expected = expOf(kAbsorbance, -3.1);
    EXPECT_COLOR_NEAR(map.SunTransmittance(at(eye())), expected, 1e-6);
    // Off the nodes, between four equal profiles, the fractions do not matter.
    EXPECT_COLOR_NEAR(map.SunTransmittance(at(eye() + Vec3d(10.3, -7.9, 0))), expected, 1e-6);
    EXPECT_COLOR_NEAR(map.SunTransmittance(at(eye() + Vec3d(-400.7, 250.2, 0))), expected, 1e-5);
}

TEST_F(ShadowMap, CellTransmittanceReadsTheProfileAlongThePath) {
    prepare();
    struct Case {
        double position;
        double k;
    };
    // position 0 is the first knot (-0.1 A); 59/60 and beyond the last one (-6 A); 0.5 as above.
    for (const Case& c : {Case{0.0, -0.1}, Case{0.5, -3.1}, Case{59.0 / 60.0, -6.0}, Case{1.0, -6.0}}) {
        SCOPED_TRACE(c.position);
        EXPECT_COLOR_NEAR(map.CellTransmittance(at(eye()), 512, 512, c.position), expOf(kAbsorbance, c.k), 1e-6);
    }
    EXPECT_EQ(map.blockCount, 1);
}

TEST_F(ShadowMap, PathIntegrationStopsOnceTheLightIsGone) {
    fog.params[AVolumetricFog::kShadowAbsorbance]->Set(Color(10), globalCore->editContext);
    prepare();
    // Log-transmittance -1 per step falls below ln(0.003) = -5.81 after 6 steps: knots at samples
    // 0, 1, 3, 5 and past the last (position 5/60) the light is e^-6.
    const std::uint64_t before = HostData(*fog.params[AVolumetricFog::kShadowDensity]).evaluations;
    EXPECT_COLOR_NEAR(map.CellTransmittance(at(eye()), 300, 700, 0.5), Color(std::exp(-6.0)), 1e-9);
    EXPECT_EQ(HostData(*fog.params[AVolumetricFog::kShadowDensity]).evaluations - before, 6u);
    EXPECT_EQ(map.pathSampleCount, 6);
    // Between the knots at samples 1 and 3 (positions 1/60, 3/60): halfway gives -3.
    EXPECT_COLOR_NEAR(map.CellTransmittance(at(eye()), 300, 700, 2.0 / 60.0), Color(std::exp(-3.0)), 1e-6);
}

TEST_F(ShadowMap, AComputedNodeIsKeptUntilTheNextResize) {
    prepare();
    map.CellTransmittance(at(eye()), 100, 900, 0.5);
    const std::uint64_t afterFirst = HostData(*fog.params[AVolumetricFog::kShadowDensity]).evaluations;
    map.CellTransmittance(at(eye()), 100, 900, 0.25);
    EXPECT_EQ(HostData(*fog.params[AVolumetricFog::kShadowDensity]).evaluations, afterFirst);
    EXPECT_EQ(map.blockCount, 1);
    log.Clear();
    map.Cleanup();
    EXPECT_EQ(log.Entries(),
              std::vector<std::string>{"AVolumetricFog::VolumetricShadowmap::Cleanup : 1 blocks deallocated"});
    EXPECT_EQ(map.blockCount, 0);
}

TEST_F(ShadowMap, ADisagreeingBlockCountIsLoggedAndResetAllTheSame) {
    prepare();
    map.CellTransmittance(at(eye()), 100, 900, 0.5);
    map.blockCount = 5;
    log.Clear();
    map.Cleanup();
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"AVolumetricFog::VolumetricShadowmap::Cleanup : 1 blocks deallocated",
                                        "Cleanup bug"}));
    EXPECT_EQ(map.blockCount, 0);
}

// Published like a node of a longer path: later requests read it instead of tracing it again.
TEST_F(ShadowMap, ANodeWithASingleSampleGivesFullTransmittanceAndIsComputedOnce) {
    prepare();
    fog.paramShadingStep = 1e5;  // one step spans the whole 6000 m path
    const Param* density = fog.params[AVolumetricFog::kShadowDensity];
    for (int request = 1; request <= 3; ++request) {
        EXPECT_EQ(map.CellTransmittance(at(eye()), 512, 512, 0.5), Color(1, 1, 1));
        EXPECT_EQ(HostData(*density).evaluations, 1u);
    }
}

TEST_F(ShadowMap, AStepThatWouldNotAdvanceTakesTheRestOfThePath) {
    prepare();
    fog.paramShadingStep = 0;  // with a zero "Step size function": no step at all
    EXPECT_EQ(map.CellTransmittance(at(eye()), 512, 512, 0.5), Color(1, 1, 1));
    EXPECT_EQ(map.pathSampleCount, 1);
    fog.paramShadingStep = 1e-13;  // below the resolution of distances 3000 m from the node
    EXPECT_EQ(map.CellTransmittance(at(eye()), 512, 512, 0.5), Color(1, 1, 1));
    EXPECT_EQ(map.pathSampleCount, 1);
}

TEST_F(ShadowMap, PointsTheSunlightHasNotReachedThroughTheShellGetTheSunTransmittance) {
    prepare();
    fog.sunTransmittance = Color(0.9, 0.8, 0.7);
    // 1000 m above the shell: the light has not entered it yet.
    EXPECT_EQ(map.SunTransmittance(at(Vec3d(0, 0, PlanetR() + 7000))), Color(0.9, 0.8, 0.7));
    // On the planet's night side the planet stands between the sun and the point.
    EXPECT_EQ(map.SunTransmittance(at(Vec3d(0, 0, -(PlanetR() + 3000)))), Color(0, 0, 0));
    EXPECT_EQ(map.blockCount, 0);
}

TEST_F(ShadowMap, RequestsOutsideTheMapGetTheSunTransmittanceAndAreLoggedOncePerProcess) {
    prepare();
    fog.sunTransmittance = Color(0.25, 0.5, 0.75);
    AVolumetricFog other;
    {
        RenderFlag rendering(1);
        other.Prepare(&scene.ctx);
    }
    for (VolumetricShadowmap* m : {&map, &other.shadowMap}) {
        const Color outside = m->medium->SunTransmittance();
        EXPECT_EQ(m->CellTransmittance(at(eye()), -1, 5, 0.5), outside);
        EXPECT_EQ(m->CellTransmittance(at(eye()), 5, 1024, 0.5), outside);
        m->CellTransmittance(at(eye()), 5, 5, 0.5);
        m->CellTransmittance(at(eye()), 6, 5, 0.5);
    }
    EXPECT_LE(log.Count("testfuhrer failed"), 1);
    EXPECT_LE(log.Count("testfuhrer passed"), 1);
    EXPECT_EQ(map.blockCount, 1);
}

TEST_F(ShadowMap, ANodeWhoseLightLineMissesTheShellAllocatesNothing) {
    // Far above the planet, the sun to the side: no node's line crosses the shell.
    scene.camera.eye = Vec3d(0, 0, 3 * PlanetR());
    scene.lights.Clear();
    scene.Add<DirectionalLight>(Vec3d(1, 0, 0), Color(1, 1, 1));
    prepare();
    EXPECT_EQ(map.CellTransmittance(at(eye()), 512, 512, 0.5), Color(1, 1, 1));
    EXPECT_EQ(map.blockCount, 0);
}

TEST_F(ShadowMap, WithoutASunNothingIsShadowed) {
    scene.lights.Clear();
    prepare();
    EXPECT_EQ(fog.sunDirection, Vec3d(0, 0, 0));
    EXPECT_EQ(map.SunTransmittance(at(eye())), Color(1, 1, 1));
    EXPECT_EQ(map.CellTransmittance(at(eye()), 512, 512, 0.5), Color(1, 1, 1));
    EXPECT_EQ(map.blockCount, 0);
}

TEST_F(ShadowMap, AGrazingLightPathOfNoLengthStaysFinite) {
    prepare();
    // On the shell's outer sphere where the sunlight touches it: entry and end coincide.
    const Color c = map.SunTransmittance(at(Vec3d(PlanetR() + 6000, 0, 0)));
    EXPECT_TRUE(std::isfinite(c.red) && std::isfinite(c.green) && std::isfinite(c.blue));
}

TEST_F(ShadowMap, TheSunsVectorLengthDoesNotStretchTheLightPaths) {
    prepare();
    const Color unit = map.SunTransmittance(at(eye()));
    map.Resize(64);
    fog.sunDirection = Vec3d(0, 0, -5);
    EXPECT_COLOR_NEAR(map.SunTransmittance(at(eye())), unit, 1e-12);
}

TEST_F(ShadowMap, NodesReuseThePathSampleBuffer) {
    prepare();
    map.CellTransmittance(at(eye()), 512, 512, 0.5);
    const auto* storage = map.pathSamples.data();
    for (int i = 0; i < 64; ++i) map.CellTransmittance(at(eye()), 400 + i, 600, 0.5);
    EXPECT_EQ(map.pathSamples.data(), storage);
    // Paths beside the eye's are a little longer than 6000 m: one short step more.
    EXPECT_GE(map.pathSampleCount, 60);
    EXPECT_LE(map.pathSampleCount, 61);
}

TEST_F(ShadowMap, AComputedNodeWhoseLightLineNoLongerMeetsTheShellGetsTheSunTransmittance) {
    prepare();
    fog.sunTransmittance = Color(0.5, 0.6, 0.7);
    // Node (1000, 512) lies 488 nodes = 15 250 m beside the eye: its light line, parallel to the
    // z axis, passes 15 250 m from the planet centre and crosses the shell.
    const Color profile = map.CellTransmittance(at(eye()), 1000, 512, 0.5);
    EXPECT_NE(profile, fog.sunTransmittance);
    EXPECT_EQ(map.blockCount, 1);
    // An outer sphere of 10 000 m radius no longer reaches that line: the request misses the
    // shell before the node's stored profile is looked at.
    fog.upperRadius = 10000;
    fog.lowerRadius = 5000;
    EXPECT_EQ(map.CellTransmittance(at(eye()), 1000, 512, 0.5), Color(0.5, 0.6, 0.7));
}

TEST_F(ShadowMap, APositionThatNoBracketHoldsIsLoggedAsABadBinarySearch) {
    prepare();
    map.CellTransmittance(at(eye()), 512, 512, 0.5);
    log.Clear();
    // Neither before the first knot nor beyond the last, yet between no two of them.
    map.CellTransmittance(at(eye()), 512, 512, std::nan(""));
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"bad binary search"});
    log.Clear();
    map.CellTransmittance(at(eye()), 512, 512, 0.5);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ShadowMap, ALightPathOfMoreSamplesThanTheBufferHoldsKeepsEvenlySpacedKnots) {
    // Steps of 2 mm: the 6000 m path takes 3 000 000 samples, almost three times what the buffer
    // keeps. Past its size the path is walked again for its knots, so the buffer stays at its size
    // and the knots land at their places: the eye's position 0.5 still reads -3 A.
    prepare();
    fog.paramShadingStep = 0.002;
    EXPECT_COLOR_NEAR(map.CellTransmittance(at(eye()), 512, 512, 0.5), expOf(kAbsorbance, -3.0), 1e-5);
    EXPECT_GE(map.pathSampleCount, 3000000);  // and a rounding's short step more
    EXPECT_LE(map.pathSampleCount, 3000001);
    EXPECT_LE(map.pathSamples.size(), VolumetricShadowmap::kMaxPathSamples);
    EXPECT_COLOR_NEAR(map.CellTransmittance(at(eye()), 512, 512, 1.0), expOf(kAbsorbance, -6.0), 1e-5);
}

// Steps of 1 m: the 6000 m path takes 6000 samples, more than a map's reserved array. A map whose
// array may not grow, the process's budget for these arrays being spent, walks the path again and
// finds the very knots a map with room for the samples keeps.
TEST_F(ShadowMap, AMapWhoseArrayMayNotGrowFindsTheSameKnots) {
    prepare();
    fog.paramShadingStep = 1;
    const Color roomy = map.CellTransmittance(at(eye()), 512, 512, 0.5);
    EXPECT_FALSE(map.pathOverflowed);
    EXPECT_COLOR_NEAR(roomy, expOf(kAbsorbance, -3.0), 1e-3);

    AVolumetricFog other;
    other.params[AVolumetricFog::kShadowDensity]->Set(1.0, globalCore->editContext);
    other.params[AVolumetricFog::kShadowAbsorbance]->Set(kAbsorbance, globalCore->editContext);
    {
        RenderFlag rendering(1);
        other.Prepare(&scene.ctx);
    }
    other.paramShadingStep = 1;
    MemoryBudget& budget = VolumetricShadowmap::LightPathBudget();
    BudgetShare rest(&budget);
    ASSERT_TRUE(rest.Take(budget.Limit() - budget.Held()));
    const Color cramped = other.shadowMap.CellTransmittance(at(eye()), 512, 512, 0.5);
    EXPECT_TRUE(other.shadowMap.pathOverflowed);
    EXPECT_EQ(other.shadowMap.pathSamples.capacity(), 4096u);
    EXPECT_EQ(cramped, roomy);
}
