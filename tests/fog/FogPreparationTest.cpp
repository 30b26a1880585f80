/*
 * Checks what Prepare sets up for a render: it reads the parameters into their mirrors, takes the
 * sun from the scene's lights and lines the shadow map's projection up with that sun, with the
 * camera's eye at map position 512,512. Sun transmittance, sample cache and shadow blocks are
 * reset on the way. The expected matrix rows are worked out by hand from the axes D, A and B,
 * while parameters bound to functions show which values are read, in what order, and how they are
 * held to a range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fog/AVolumetricFog.h"
#include "fog/FogTestHost.h"

namespace {
class FogPreparation : public ::testing::Test {
protected:
    // Unequal, non-zero x and y make a wrong sign or a swapped axis show up in the translation
    // column.
    FogPreparation() : scene(Vec3d(100, 200, PlanetR() + 300)) {}
    void prepare() {
        RenderFlag rendering(1);
        fog.Prepare(&scene.ctx);
    }
    // The translation w can contain k times an eye coordinate of planet size, so its tolerance
    // grows with it; the axis entries stay small and get a fixed one.
    void expectRow(int row, double x, double y, double z, double w) {
        SCOPED_TRACE(row);
        const double* r = fog.shadowMap.projection.m[row];
        EXPECT_NEAR(r[0], x, 1e-12);
        EXPECT_NEAR(r[1], y, 1e-12);
        EXPECT_NEAR(r[2], z, 1e-12);
        EXPECT_NEAR(r[3], w, 1e-9 * (1 + std::fabs(w)));
    }

    CapturedLog log;
    TestScene scene;
    AVolumetricFog fog;
};

constexpr double k = 0.032;  // 512 nodes per 16 000 m
}  // namespace

TEST_F(FogPreparation, ReadParametersReadsEveryMirrorInIndexOrder) {
    std::vector<int> order;
    // Each function notes its index when it is evaluated, so order lists the reads themselves;
    // indexes 2 to 7, for example, are absent because they have no mirror. The value 2.75 tells a
    // truncated int (2) from a double read unchanged.
    for (int i = 0; i < AVolumetricFog::kParamCount; ++i)
        fog.params[i]->SetFunction([&order, i](FunContext*) {
            order.push_back(i);
            return 2.75;
        });
    fog.readParameters(&scene.ctx);
    EXPECT_EQ(order,
              (std::vector<int>{0, 1, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 25, 26, 27, 29, 30, 31}));
    EXPECT_EQ(fog.lowerRadius, PlanetR() + 2.75);
    EXPECT_EQ(fog.upperRadius, PlanetR() + 2.75);
    EXPECT_EQ(fog.paramShadingMode, 2);
    EXPECT_EQ(fog.paramUseCache, 2);
    EXPECT_EQ(fog.paramSurfaceActive, 2);
    EXPECT_EQ(fog.paramMaxRefinementSteps, 2);
    EXPECT_EQ(fog.paramFilmEffects, 2);
    const double doubles[] = {
        fog.paramScale,          fog.paramShadingStep,      fog.paramMinStepSize,      fog.paramMaxStepSize,
        fog.paramMinSampleSize,  fog.paramSampleSizeScale,  fog.paramStopTransparency, fog.paramMaxCacherSampleSize,
        fog.paramPreviewQuality, fog.paramRadialAtmosScale, fog.paramRefinement,       fog.paramExposure,
        fog.paramGamma};
    // Not every range is applied: "Sample size scale" (0 to 1) and "Stop when transparency is
    // below" (0 to 0.5) still read 2.75.
    for (double d : doubles) EXPECT_EQ(d, 2.75);
    // Above the range of these two stepping values (0 to 1): read held at its top.
    EXPECT_EQ(fog.paramStepScale, 1);
    EXPECT_EQ(fog.paramCacherSampleScale, 1);
}

// Flooring would turn -1.9 into -2, and 1e300 must stop at the largest int because a plain cast of
// it is undefined. "Max. refinement steps" reads -1 here, so its range of 0 to 100 is not applied
// to functions.
TEST_F(FogPreparation, SwitchesAndCountsTruncateTowardZero) {
    struct Case {
        double value;
        int expected;
    };
    for (const Case& c : {Case{-1.9, -1}, Case{0.99, 0}, Case{7.5, 7}, Case{1e300, 2147483647}}) {
        SCOPED_TRACE(c.value);
        for (int index :
             {AVolumetricFog::kSurfaceActive, AVolumetricFog::kMaxRefinementSteps, AVolumetricFog::kFilmEffects})
            fog.params[index]->SetFunction([v = c.value](FunContext*) { return v; });
        fog.readParameters(&scene.ctx);
        EXPECT_EQ(fog.paramSurfaceActive, c.expected);
        EXPECT_EQ(fog.paramMaxRefinementSteps, c.expected);
        EXPECT_EQ(fog.paramFilmEffects, c.expected);
    }
}

TEST_F(FogPreparation, SunOverheadUsesTheFallBackAxis) {
    scene.Add<ProbeLight>(kDirectionalLight, Vec4d(0, 0, 5, 0), Color(1));
    prepare();
    // The direction in which the light travels: opposite to the light's vector, with its length of
    // 5 kept.
    EXPECT_EQ(fog.sunDirection, Vec3d(0, 0, -5));
    // D = (0, 0, 1); U = (0, 0, 1) is rejected; A = (1, 0, 0), B = A x D = (0, -1, 0).
    const Vec3d e = scene.camera.eye;
    // The last entry puts the eye at the centre: k * e.x + 512 - k * e.x = 512. Row 2 is left
    // unscaled and gives the distance along D from the eye.
    expectRow(0, k, 0, 0, 512 - k * e.x);
    expectRow(1, 0, -k, 0, 512 + k * e.y);
    expectRow(2, 0, 0, 1, -e.z);
    expectRow(3, 0, 0, 0, 1);
}

TEST_F(FogPreparation, SunOnTheHorizonKeepsTheVerticalAxis) {
    scene.Add<ProbeLight>(kDirectionalLight, Vec4d(1, 0, 0, 0), Color(1));
    prepare();
    // D = (1, 0, 0): A = (0, 0, 1), B = A x D = (0, 1, 0).
    const Vec3d e = scene.camera.eye;
    expectRow(0, 0, 0, k, 512 - k * e.z);
    expectRow(1, 0, k, 0, 512 - k * e.y);
    expectRow(2, 1, 0, 0, -e.x);
    expectRow(3, 0, 0, 0, 1);
    // The inverse maps the map's centre back to the eye.
    const Vec3d centre = fog.shadowMap.Unproject(512, 512);
    EXPECT_NEAR((centre - e).Length(), 0, 1e-6);
}

// The point light has w = 1, and a length of 1e-6 is too short to give a direction. The first
// light that qualifies wins, so (0, 3, 0) becomes (0, -3, 0) and the last light has no effect.
TEST_F(FogPreparation, LightsWithAPositionAndTooShortSunVectorsAreSkipped) {
    scene.Add<ProbeLight>(kPointLight, Vec4d(0, 0, 1, 1), Color(1));
    scene.Add<ProbeLight>(kDirectionalLight, Vec4d(1e-6, 0, 0, 0), Color(1));
    scene.Add<ProbeLight>(kDirectionalLight, Vec4d(0, 3, 0, 0), Color(1));
    scene.Add<ProbeLight>(kDirectionalLight, Vec4d(0, 0, 1, 0), Color(1));
    prepare();
    EXPECT_EQ(fog.sunDirection, Vec3d(0, -3, 0));
}

TEST_F(FogPreparation, ResetsTheSunTheCacheAndTheShadowMapAndLogsTheCentre) {
    // With x and y at 0 the centre comes out as exactly 512, so the log text can be compared
    // whole.
    scene.camera.eye = Vec3d(0, 0, PlanetR() + 1000);
    scene.Add<DirectionalLight>(Vec3d(0, 0, 1), Color(1));
    fog.sampleCache.BeginEyeRay();
    fog.sampleCache.Store(SampleRecord{});
    fog.sunTransmittance = Color(0.1, 0.2, 0.3);
    // Set changes only the parameter, so the 77 found in paramScale later shows that Prepare reads
    // the mirrors anew.
    fog.params[AVolumetricFog::kScale]->Set(77.0, globalCore->editContext);
    log.Clear();
    prepare();
    EXPECT_EQ(fog.sunTransmittance, Color(1, 1, 1));
    EXPECT_EQ(fog.logSunTransmittance, Color(0, 0, 0));
    EXPECT_EQ(fog.sampleCache.counts[0], 0u);
    EXPECT_EQ(fog.sampleCache.counts[1], 0u);
    EXPECT_EQ(fog.shadowMap.blocksPerSide, 64);
    EXPECT_EQ(fog.shadowMap.blocks.size(), 4096u);
    EXPECT_EQ(fog.paramScale, 77);
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"AVolumetricFog::VolumetricShadowmap::Cleanup : 0 blocks deallocated",
                                        "vector that must be at center:512,512   "}));
}

TEST_F(FogPreparation, LoggedCentreIsTheMapsMiddleForAnyEye) {
    scene.Add<ProbeLight>(kDirectionalLight, Vec4d(0.3, -0.4, 0.866, 0), Color(1));
    for (const Vec3d& eye : {Vec3d(1234.5, -987.25, PlanetR() + 17.125), Vec3d(-3e6, 4e6, 2e6), Vec3d(0, 0, 0)}) {
        scene.camera.eye = eye;
        log.Clear();
        prepare();
        const std::vector<std::string> e = log.Entries();
        ASSERT_EQ(e.size(), 2u);
        const std::string prefix = "vector that must be at center:";
        ASSERT_EQ(e[1].compare(0, prefix.size(), prefix), 0) << e[1];
        ASSERT_EQ(e[1].substr(e[1].size() - 3), "   ");
        const std::string numbers = e[1].substr(prefix.size());
        const std::size_t comma = numbers.find(',');
        ASSERT_NE(comma, std::string::npos);
        // Parsed rather than compared as text, since rounding at such coordinates can move the
        // printed value slightly off 512.
        EXPECT_NEAR(std::stod(numbers.substr(0, comma)), 512, 1e-6);
        EXPECT_NEAR(std::stod(numbers.substr(comma + 1)), 512, 1e-6);
    }
}

// A zero sun vector has no direction, and dividing it by its length would give NaN, which would
// spread through both matrices. The axes must therefore come from a substitute.
TEST_F(FogPreparation, WithoutASunTheMapStillHasAFiniteOrientation) {
    scene.Add<ProbeLight>(kPointLight, Vec4d(0, 0, 1, 1), Color(1));
    log.Clear();
    prepare();
    EXPECT_EQ(fog.sunDirection, Vec3d(0, 0, 0));
    for (const auto& row : fog.shadowMap.projection.m)
        for (double v : row) EXPECT_TRUE(std::isfinite(v));
    for (const auto& row : fog.shadowMap.inverseProjection.m)
        for (double v : row) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(log.Entries().back(), "vector that must be at center:512,512   ");
}

TEST_F(FogPreparation, StepValuesBoundToFunctionsBeyondTheirRangesAreHeldToThem) {
    // A host clamps constants only; a function below the range would make the step vanish or turn
    // back. Inside the range a function's value is read as it is.
    struct Case {
        int index;
        const double* mirror;
        double below, expectedBelow, above, expectedAbove, inside;
    };
    const Case cases[] = {
        {AVolumetricFog::kShadingStep, &fog.paramShadingStep, -5, 0.01, 1e12, 1e10, 300},
        {AVolumetricFog::kMinStepSize, &fog.paramMinStepSize, -5, 0.01, 1e12, 1e10, 300},
        {AVolumetricFog::kStepScale, &fog.paramStepScale, -5, 0, 5, 1, 0.5},
        {AVolumetricFog::kMaxStepSize, &fog.paramMaxStepSize, -5, 0.01, 1e12, 1e10, 300},
        {AVolumetricFog::kCacherSampleScale, &fog.paramCacherSampleScale, -5, 0, 5, 1, 0.5},
        {AVolumetricFog::kMaxCacherSampleSize, &fog.paramMaxCacherSampleSize, -5, 0, 1e12, 1e10, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        double value = c.below;
        fog.params[c.index]->SetFunction([&value](FunContext*) { return value; });
        fog.readParameters(&scene.ctx);
        EXPECT_EQ(*c.mirror, c.expectedBelow);
        value = c.above;
        // Update of a single index must apply the same limits as readParameters does above: for
        // "Shading step", 1e12 becomes 1e10.
        fog.Update(c.index, &scene.ctx);
        EXPECT_EQ(*c.mirror, c.expectedAbove);
        value = c.inside;
        fog.Update(c.index, &scene.ctx);
        EXPECT_EQ(*c.mirror, c.inside);
        value = std::nan("");  // no range holds it: the value read before stays
        fog.Update(c.index, &scene.ctx);
        EXPECT_EQ(*c.mirror, c.inside);
    }
}
