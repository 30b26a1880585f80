#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fog/AVolumetricFog.h"
#include "fog/FogTestHost.h"

namespace {
using Fog = AVolumetricFog;
constexpr double kPi = 3.14159265358979323846;

// A fog in the default shell (0 to 6000 m), stepped in exact 256 m steps, seen by a camera 1000 m
// up; while rendering unless a test says otherwise.
class FogRay : public ::testing::Test {
protected:
    FogRay() : scene(Vec3d(0, 0, PlanetR() + 1000)) {
        SetParam(fog, Fog::kMinStepSize, 256.0);
        SetParam(fog, Fog::kStepScale, 0.0);
        SetParam(fog, Fog::kCacherSampleScale, 0.0);
        SetParam(fog, Fog::kMaxCacherSampleSize, 0.0);
        MakeHomogeneous(fog, 0, Color(0), Color(0), Color(0));
    }
    Color trace(Color colour, const Vec3d& from, const Vec3d& toOrDirection, int toInfinity) {
        fog.Fog(&scene.ctx, &colour, &from, &toOrDirection, toInfinity);
        return colour;
    }
    Vec3d eye() const { return scene.camera.eye; }
    Vec3d up(double altitude) const { return Vec3d(0, 0, PlanetR() + altitude); }

    CapturedLog log;
    RenderFlag rendering{1};
    TestScene scene;
    AVolumetricFog fog;
};

Color filmed(double x, double exposure = 1, double gamma = 1) {
    const double v = std::pow(1 - std::exp(-std::max(x, 0.0) * exposure), 1 / gamma);
    return Color(v);
}
}  // namespace

TEST_F(FogRay, HomogeneousFogUpwardsComposesAddedLightAndTransmittance) {
    // 5000 m from the eye to the top of the shell: x = 5, sigma = (0.1, 0.2, 0.3).
    scene.Add<DirectionalLight>(Vec3d(0, 0, 1), Color(1));
    const Color r(0.5, 0.25, 0.125);
    MakeHomogeneous(fog, 0.2, Color(0.5, 1, 1.5), r, Color(0));
    const Color in(0.2, 0.4, 0.6);
    const Color T(std::exp(-0.5), std::exp(-1.0), std::exp(-1.5));
    EXPECT_COLOR_NEAR(trace(in, eye(), Vec3d(0, 0, 1), 1), r * (Color(1) - T) + T * in, 1e-12);
}

TEST_F(FogRay, ASegmentIsIntegratedBetweenItsEnds) {
    MakeHomogeneous(fog, 1, Color(0.25), Color(0), Color(0));
    // From 1000 m to 3000 m: x = 2.
    EXPECT_COLOR_NEAR(trace(Color(1), eye(), up(3000), 0), Color(std::exp(-0.5)), 1e-12);
}

TEST_F(FogRay, ARayToInfinityThatMissesTheShellKeepsItsColour) {
    const Color in(1, 0.5, -1);
    EXPECT_EQ(trace(in, up(10000), Vec3d(0, 0, 1), 1), in);
    // For an eye ray the film stage still maps it.
    SetParam(fog, Fog::kFilmEffects, 1.0);
    scene.camera.eye = up(10000);
    const Color out = trace(in, up(10000), Vec3d(0, 0, 1), 1);
    EXPECT_NEAR(out.red, 1 - std::exp(-1.0), 1e-15);
    EXPECT_NEAR(out.green, 1 - std::exp(-0.5), 1e-15);
    EXPECT_EQ(out.blue, 0);
}

TEST_F(FogRay, ASegmentEndingBeforeTheShellKeepsItsColour) {
    MakeHomogeneous(fog, 1, Color(1), Color(1), Color(1));
    EXPECT_EQ(trace(Color(0.3), up(10000), up(8000), 0), Color(0.3));
    EXPECT_EQ(fog.cacheMisses, 0u);
}

TEST_F(FogRay, AZeroLengthSegmentCrossesNoMedium) {
    MakeHomogeneous(fog, 1, Color(1), Color(1), Color(1));
    const Color out = trace(Color(0.3, 0.6, 0.9), up(3000), up(3000), 0);
    EXPECT_EQ(out, Color(0.3, 0.6, 0.9));
    EXPECT_EQ(fog.cacheMisses, 0u);
    // A direction of no length to infinity alike; an eye ray still goes through the film stage.
    SetParam(fog, Fog::kFilmEffects, 1.0);
    EXPECT_COLOR_NEAR(trace(Color(1), eye(), Vec3d(0, 0, 0), 1), filmed(1), 1e-15);
    EXPECT_COLOR_NEAR(trace(Color(1), eye(), eye(), 0), filmed(1), 1e-15);
}

TEST_F(FogRay, ARayBelowTheInnerShellIsIntegratedOverTwoStretches) {
    // Straight down through the planet from 7000 m: 6000 m of shell before it, 6000 m after it.
    MakeHomogeneous(fog, 0, Color(0), Color(0), Color(0.01, 0.02, 0.03));
    const Color out = trace(Color(0), up(7000), Vec3d(0, 0, -1), 1);
    // Single-precision distances 2R away: within a metre per stretch end.
    EXPECT_COLOR_NEAR(out, Color(0.12, 0.24, 0.36), 0.03 * 0.004);
}

TEST_F(FogRay, ASurfaceInTheFirstStretchEndsTheRay) {
    SetParam(fog, Fog::kSurfaceActive, 1.0);
    SetParam(fog, Fog::kMaterialGraph, Color(0.25, 0.5, 0.75));
    fog.params[Fog::kStepSizeFunction]->SetFunction(
        [](FunContext* c) { return c->point.Length() - (PlanetR() + 3000); });
    std::vector<Vec3d> sampled;
    fog.params[Fog::kDensity]->SetFunction([&sampled](FunContext* c) {
        sampled.push_back(c->point);
        return 0.0;
    });
    // No medium: the result is the surface colour.
    EXPECT_COLOR_NEAR(trace(Color(1), up(7000), Vec3d(0, 0, -1), 1), Color(0.25, 0.5, 0.75), 1e-15);
    ASSERT_FALSE(sampled.empty());
    for (const Vec3d& p : sampled) EXPECT_GT(p.z, PlanetR() + 3000);  // nothing beyond the planet
}

TEST_F(FogRay, BlackGlareLeavesTheComposeRuleExact) {
    scene.Add<DirectionalLight>(Vec3d(1, 0, 0), Color(3));
    scene.Add<PointLight>(up(50000), Color(2));
    MakeHomogeneous(fog, 1, Color(0.2), Color(0.5), Color(0));
    const double T = std::exp(-0.2 * 5);
    EXPECT_COLOR_NEAR(trace(Color(0.7), eye(), Vec3d(0, 0, 1), 1), Color(0.5 * (1 - T) + T * 0.7), 1e-12);
}

TEST_F(FogRay, GlareIsReadOnAChartAroundEachLight) {
    // The sun on the horizon along +x; a horizontal ray along +y or -y sees it 90 degrees off its
    // view direction, turned a quarter from the vertical one way or the other.
    scene.Add<DirectionalLight>(Vec3d(1, 0, 0), Color(2));
    scene.Add<ProbeLight>(9, Vec4d(0, 0, 1, 1), Color(100));  // not a kind that glares
    MakeHomogeneous(fog, 0, Color(0), Color(0), Color(0.1));
    std::vector<Vec2d> charted;
    fog.params[Fog::kGlare]->SetColorFunction([&charted](FunContext* c) {
        charted.push_back(c->uv);
        return Color(0.5);
    });
    const Vec3d from = up(100);
    const double path = std::sqrt(std::pow(PlanetR() + 6000, 2) - std::pow(PlanetR() + 100, 2));
    struct Case {
        Vec3d D;
        double u;
    };
    for (const Case& c : {Case{Vec3d(0, 1, 0), -kPi / 2}, Case{Vec3d(0, -1, 0), kPi / 2}}) {
        charted.clear();
        const Color out = trace(Color(0.3), from, c.D, 1);
        ASSERT_EQ(charted.size(), 1u);
        EXPECT_NEAR(charted[0].x, c.u, 1e-12);
        EXPECT_NEAR(charted[0].y, 0, 1e-12);
        // G = 2 x 0.5 = 1: the added light counts twice.
        EXPECT_NEAR(out.red, 2 * 0.1 * path / 1000 + 0.3, 2e-4);
    }
    EXPECT_EQ(scene.ctx.uv.x, 0);  // read on a copy
}

TEST_F(FogRay, RaysFromNearTheEyeAreEyeRays) {
    SetParam(fog, Fog::kFilmEffects, 1.0);
    struct Case {
        double minStep, offset;
        bool eyeRay;
    };
    const Case cases[] = {{0.5, 0.5, true}, {0.5, 1.0, true}, {0.5, 1.5, false}, {250, 250, true}, {250, 251, false}};
    scene.camera.eye = Vec3d(0, 0, 3 * PlanetR());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        SetParam(fog, Fog::kMinStepSize, c.minStep);
        const Color out = trace(Color(1), scene.camera.eye + Vec3d(c.offset, 0, 0), Vec3d(0, 0, 1), 1);
        EXPECT_COLOR_NEAR(out, c.eyeRay ? filmed(1) : Color(1), 1e-15);
    }
}

TEST_F(FogRay, TheFilmStageMapsExposureAndGamma) {
    SetParam(fog, Fog::kFilmEffects, 1.0);
    scene.camera.eye = up(10000);
    struct Case {
        double x, exposure, gamma;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{-0.5, 1, 1}, Case{0.5, 2, 2}, Case{3, 0.5, 0.5}}) {
        SetParam(fog, Fog::kExposure, c.exposure);
        SetParam(fog, Fog::kGamma, c.gamma);
        EXPECT_COLOR_NEAR(trace(Color(c.x), up(10000), Vec3d(0, 0, 1), 1), filmed(c.x, c.exposure, c.gamma), 1e-15);
    }
}

TEST_F(FogRay, AnInvertedShellPassesTheColourThrough) {
    SetParam(fog, Fog::kLowerAltitude, 7000.0);
    MakeHomogeneous(fog, 1, Color(1), Color(1), Color(1));
    EXPECT_EQ(trace(Color(0.4), eye(), Vec3d(0, 0, 1), 1), Color(0.4));
    SetParam(fog, Fog::kFilmEffects, 1.0);
    EXPECT_COLOR_NEAR(trace(Color(0.4), eye(), Vec3d(0, 0, 1), 1), filmed(0.4), 1e-15);
}

TEST_F(FogRay, TheSunStepPointsAShadingStepTowardsTheSun) {
    trace(Color(1), eye(), Vec3d(0, 0, 1), 1);
    EXPECT_EQ(fog.sunStep, Vec3d(0, 0, 0));
    scene.Add<PointLight>(up(9000), Color(1));
    scene.Add<DirectionalLight>(Vec3d(0, 0, 1), Color(1));
    trace(Color(1), eye(), Vec3d(0, 0, 1), 1);
    EXPECT_EQ(fog.sunStep, Vec3d(0, 0, 100));
}

TEST_F(FogRay, PreparationRunsOnceAtTheFirstRenderedRay) {
    fog.needsPreparation = true;
    log.Clear();
    trace(Color(1), eye(), Vec3d(0, 0, 1), 1);
    trace(Color(1), eye(), Vec3d(0, 0, 1), 1);
    EXPECT_FALSE(fog.needsPreparation);
    EXPECT_EQ(log.CountStartingWith("vector that must be at center:"), 1);
    RenderFlag preview(0);
    trace(Color(1), eye(), Vec3d(0, 0, 1), 1);
    EXPECT_TRUE(fog.needsPreparation);
    EXPECT_EQ(log.CountStartingWith("vector that must be at center:"), 1);
}

TEST_F(FogRay, OnlyEyeRaysWithCachingOnUseTheCache) {
    trace(Color(1), up(3000), Vec3d(0, 0, 1), 1);  // prepares, which resets the cache
    const int start = fog.sampleCache.readBuffer;
    trace(Color(1), up(3000), Vec3d(0, 0, 1), 1);  // not from the eye
    EXPECT_EQ(fog.sampleCache.readBuffer, start);
    trace(Color(1), eye(), Vec3d(0, 0, 1), 1);
    EXPECT_NE(fog.sampleCache.readBuffer, start);
    SetParam(fog, Fog::kCaching, 0.0);
    fog.needsPreparation = false;
    trace(Color(1), eye(), Vec3d(0, 0, 1), 1);
    EXPECT_NE(fog.sampleCache.readBuffer, start);
}

TEST_F(FogRay, ASecondIdenticalEyeRayTakesItsSamplesFromTheCache) {
    SetParam(fog, Fog::kStepScale, 0.00025);
    SetParam(fog, Fog::kCacherSampleScale, 0.0002);
    SetParam(fog, Fog::kMaxCacherSampleSize, 100.0);
    MakeHomogeneous(fog, 0.1, Color(0.5, 1, 2), Color(0.4), Color(0.01));
    const Vec3d D = Vec3d(1, 0.2, 0.05) / Vec3d(1, 0.2, 0.05).Length();
    const Color first = trace(Color(0.3), eye(), D, 1);
    const std::uint64_t samples = fog.cacheMisses;
    ASSERT_GT(samples, 10u);
    EXPECT_EQ(fog.cacheHits, 0u);
    const std::uint64_t evaluations = TotalEvaluations(fog);
    const Color second = trace(Color(0.3), eye(), D, 1);
    EXPECT_EQ(fog.cacheHits, samples - 1);  // all but the first, whose sphere has no radius
    EXPECT_EQ(fog.cacheMisses, samples + 1);
    EXPECT_EQ(second, first);
    // The second ray read the medium once (5 reads) and the preview quality once.
    EXPECT_EQ(TotalEvaluations(fog) - evaluations, 6u);
}

class FogPreview : public FogRay {
protected:
    RenderFlag preview{0};
};

TEST_F(FogPreview, BelowTheSinglePrecisionTenthNothingHappens) {
    SetParam(fog, Fog::kPreviewQuality, 0.1);
    SetParam(fog, Fog::kFilmEffects, 1.0);
    MakeHomogeneous(fog, 1, Color(1), Color(1), Color(1));
    EXPECT_EQ(trace(Color(0.25), eye(), Vec3d(0, 0, 1), 1), Color(0.25));
    EXPECT_EQ(fog.cacheMisses, 0u);
}

TEST_F(FogPreview, SampleAndCacheSizesScaleByTheQualityForTheCallOnly) {
    SetParam(fog, Fog::kPreviewQuality, 0.2);  // k = 500
    SetParam(fog, Fog::kMaxCacherSampleSize, 100.0);
    SetParam(fog, Fog::kCacherSampleScale, 0.0002);
    std::vector<double> sizes;
    fog.params[Fog::kDensity]->SetFunction([&sizes](FunContext* c) {
        sizes.push_back(c->sampleSize);
        return 0.0;
    });
    trace(Color(1), eye(), Vec3d(0, 0, 1), 1);
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_DOUBLE_EQ(sizes[0], 5 * 500.0);  // "Minimal sample size" 5, scaled
    EXPECT_EQ(fog.paramMinSampleSize, 5);
    EXPECT_EQ(fog.paramSampleSizeScale, 0.0005);
    EXPECT_EQ(fog.paramCacherSampleScale, 0.0002);
    EXPECT_EQ(fog.paramMaxCacherSampleSize, 100);
    // Cache spheres of up to 50 km: the next identical eye ray hits, yet hits are not kept.
    const std::uint64_t misses = fog.cacheMisses;
    trace(Color(1), eye(), Vec3d(0, 0, 1), 1);
    EXPECT_EQ(fog.cacheHits, 0u);
    EXPECT_EQ(fog.cacheMisses, misses + 1);
}

TEST_F(FogPreview, BeforeTheFirstRenderTheShadowMapsLightIsTheUnshadowedSun) {
    // Lit by re-emission alone; mode 0 takes the sunlight as it comes, so mode 3 must match it
    // when no map has been prepared yet (black would mean no light at all).
    scene.Add<DirectionalLight>(Vec3d(0, 0, 1), Color(1));
    MakeHomogeneous(fog, 0.2, Color(0.5, 1, 1.5), Color(0.5, 0.25, 0.125), Color(0));
    const Color unshadowed = trace(Color(0), eye(), Vec3d(0, 0, 1), 1);
    SetParam(fog, Fog::kShadingMode, 3.0);
    EXPECT_EQ(trace(Color(0), eye(), Vec3d(0, 0, 1), 1), unshadowed);
    EXPECT_GT(unshadowed.red, 0.1);
}

TEST_F(FogPreview, ObsoleteFogLooksFromTheEyeToTheContextsPoint) {
    MakeHomogeneous(fog, 1, Color(0.25), Color(0), Color(0));
    scene.ctx.point = up(3000);
    Color c(1);
    fog.ObsoleteFog(&scene.ctx, &c);
    EXPECT_COLOR_NEAR(c, Color(std::exp(-0.5)), 1e-12);
}

class FogSky : public FogPreview {
protected:
    int sky(const std::vector<Vec3d>& directions, std::vector<Color>& colours) {
        return fog.SkyColors(&scene.ctx, directions.data(), static_cast<int>(directions.size()), colours.data());
    }
};

TEST_F(FogSky, BelowHalfAPercentTheBatchIsDeclinedUntouched) {
    SetParam(fog, Fog::kPreviewQuality, 0.4);
    scene.ctx.point = Vec3d(1, 2, 3);
    std::vector<Color> colours(1, Color(0.5));
    EXPECT_EQ(sky({Vec3d(0, 0, 1)}, colours), 0);
    EXPECT_EQ(colours[0], Color(0.5));
    EXPECT_EQ(scene.ctx.point, Vec3d(1, 2, 3));
    SetParam(fog, Fog::kPreviewQuality, 0.5);
    EXPECT_EQ(sky({Vec3d(0, 0, 1)}, colours), 1);
}

TEST_F(FogSky, AnEmptyBatchStillSetsThePointAtInfinity) {
    std::vector<Color> none;
    EXPECT_EQ(fog.SkyColors(&scene.ctx, nullptr, 0, none.data()), 1);
    EXPECT_EQ(scene.ctx.point, Vec3d(1e50, 1e50, 1e50));
}

TEST_F(FogSky, ColoursAreClampedAndFadeWithTheEyesDistance) {
    // Emission strong enough to saturate every channel of a ray through the shell.
    MakeHomogeneous(fog, 0, Color(0), Color(0), Color(1000));
    const double R = PlanetR();
    struct Case {
        double distance;
        int result;
        double value;
    };
    for (const Case& c :
         {Case{1.0 + 1000 / R, 1, 1.0}, Case{1.3, 1, 1.0}, Case{1.65, 1, 0.5}, Case{2.0, 1, 0.0}, Case{2.01, 0, -7}}) {
        SCOPED_TRACE(c.distance);
        scene.camera.eye = Vec3d(0, 0, c.distance * R);
        std::vector<Color> colours(2, Color(-7));
        EXPECT_EQ(sky({Vec3d(0, 0, -1), Vec3d(0.1, 0, -1)}, colours), c.result);
        for (const Color& col : colours) EXPECT_COLOR_NEAR(col, Color(c.value), 1e-12);
    }
}

// An eye at no number lies at no distance to fade by: the batch is declined untouched, as the
// root declines it, rather than filled with colours that are no numbers.
TEST_F(FogSky, AnEyeAtNoNumberDeclinesTheBatchUntouched) {
    MakeHomogeneous(fog, 0, Color(0), Color(0), Color(1000));
    scene.camera.eye = Vec3d(std::nan(""), 0, PlanetR() + 1000);
    std::vector<Color> colours(1, Color(0.5));
    EXPECT_EQ(sky({Vec3d(0, 0, 1)}, colours), 0);
    EXPECT_EQ(colours[0], Color(0.5));
}

TEST_F(FogSky, SkyBatchesLeaveTheStatisticsAlone) {
    MakeHomogeneous(fog, 0.1, Color(1), Color(1), Color(0));
    SetParam(fog, Fog::kCacherSampleScale, 0.0002);
    SetParam(fog, Fog::kMaxCacherSampleSize, 100.0);
    fog.cacheHits = 5;
    fog.cacheMisses = 7;
    std::vector<Color> colours(3);
    EXPECT_EQ(sky({Vec3d(0, 0, 1), Vec3d(0, 0, 1), Vec3d(0, 1, 0.01)}, colours), 1);
    EXPECT_EQ(fog.cacheHits, 5u);
    EXPECT_EQ(fog.cacheMisses, 7u);
    EXPECT_EQ(scene.ctx.direction, Vec3d(0, 1, 0.01));
    // Preview cache spheres lengthen the steps; their ends are single-precision distances.
    const double T = std::exp(-0.1 * 5);
    EXPECT_COLOR_NEAR(colours[0], Color(1 - T), 1e-6);
}

// Finite parameters within their ranges and finite rays give finite colours, whatever the mix of
// shading mode, surface, glare, film, preview and cache.
TEST(FogFiniteness, FiniteInputsGiveFiniteColours) {
    CapturedLog log;
    std::mt19937 random(11);
    auto uniform = [&random](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    auto colour = [&uniform](double lo, double hi) { return Color(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); };
    const double R = PlanetR();
    for (int scene = 0; scene < 200; ++scene) {
        SCOPED_TRACE(scene);
        TestScene host(Vec3d(uniform(-1, 1) * 3e4, uniform(-1, 1) * 3e4, R + uniform(-100, 12000)));
        host.Add<DirectionalLight>(Vec3d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)), colour(0, 3));
        host.Add<PointLight>(host.camera.eye + Vec3d(uniform(-1, 1), uniform(-1, 1), 1) * 5000.0, colour(0, 3),
                             uniform(0, 100));
        AVolumetricFog fog;
        SetParam(fog, Fog::kLowerAltitude, uniform(-500, 3000));
        SetParam(fog, Fog::kHigherAltitude, uniform(-500, 9000));
        MakeHomogeneous(fog, uniform(0, 5), colour(-0.5, 3), colour(-0.5, 2), colour(-0.1, 0.5));
        SetParam(fog, Fog::kShadowDensity, uniform(0, 5));
        SetParam(fog, Fog::kShadowAbsorbance, colour(-0.5, 1));
        SetParam(fog, Fog::kScale, uniform(1, 1e4));
        SetParam(fog, Fog::kShadingMode, static_cast<double>(scene % 4));
        SetParam(fog, Fog::kShadingStep, uniform(0.01, 500));
        SetParam(fog, Fog::kMinStepSize, uniform(20, 500));
        SetParam(fog, Fog::kStepScale, uniform(0, 0.01));
        SetParam(fog, Fog::kMaxStepSize, uniform(0.01, 1e4));
        SetParam(fog, Fog::kCacherSampleScale, uniform(0, 0.01));
        SetParam(fog, Fog::kMaxCacherSampleSize, uniform(0, 1000));
        SetParam(fog, Fog::kPreviewQuality, uniform(0, 100));
        SetParam(fog, Fog::kRadialAtmosScale, scene % 5 == 0 ? 0.0 : uniform(0, 1e5));
        SetParam(fog, Fog::kGlare, colour(0, 1));
        SetParam(fog, Fog::kSurfaceActive, static_cast<double>(scene % 2));
        SetParam(fog, Fog::kRefinement, uniform(0, 1));
        SetParam(fog, Fog::kMaxRefinementSteps, uniform(0, 100));
        SetParam(fog, Fog::kMaterialGraph, colour(-1, 2));
        SetParam(fog, Fog::kFilmEffects, static_cast<double>(scene % 3 == 0));
        SetParam(fog, Fog::kExposure, uniform(0.1, 4));
        SetParam(fog, Fog::kGamma, uniform(0.2, 3));
        const double wave = uniform(50, 2000);
        fog.params[Fog::kStepSizeFunction]->SetFunction(
            [wave](FunContext* c) { return 400 * std::sin(c->point.x / wave) + 100 * std::cos(c->point.y / wave); });
        for (int k = 0; k < 3; ++k) {
            fog.gradients[Fog::kAbsorbanceCurve]->SetChannel(k, {{0.0, uniform(0, 2)}, {1.0, uniform(0, 2)}});
            fog.gradients[Fog::kReemissionCurve]->SetChannel(k, {{0.0, uniform(0, 2)}, {1.0, uniform(0, 2)}});
        }
        RenderFlag rendering(scene % 4 == 3 ? 0 : 1);
        for (int ray = 0; ray < 40; ++ray) {
            const Vec3d from = ray % 2 == 0
                                   ? host.camera.eye
                                   : host.camera.eye + Vec3d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)) * 8000.0;
            const Vec3d direction(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            const int kind = ray % 5;
            Color c = colour(-1, 2);
            const Vec3d to = kind == 4 ? from : from + direction * uniform(0, 3e4);
            if (kind < 2)
                fog.Fog(&host.ctx, &c, &from, &direction, 1);
            else
                fog.Fog(&host.ctx, &c, &from, &to, 0);
            ASSERT_TRUE(std::isfinite(c.red) && std::isfinite(c.green) && std::isfinite(c.blue))
                << "ray " << ray << ": " << c.red << " " << c.green << " " << c.blue;
        }
        std::vector<Vec3d> directions = {Vec3d(0, 0, 1), Vec3d(1, 0, 0.01), Vec3d(0, -1, -0.2)};
        std::vector<Color> colours(3);
        fog.SkyColors(&host.ctx, directions.data(), 3, colours.data());
        for (const Color& c : colours)
            ASSERT_TRUE(std::isfinite(c.red) && std::isfinite(c.green) && std::isfinite(c.blue));
    }
}

// A budget of medium reads for one ray: past it the medium turns opaque, which ends any march, so
// a march that would never end shows as a ray that ran over its budget.
struct MediumBudget {
    static constexpr std::uint64_t kReads = 50000;
    std::uint64_t reads = 0;
    void Guard(AVolumetricFog& fog) {
        fog.params[Fog::kDensity]->SetFunction([this](FunContext*) { return ++reads > kReads ? 1e30 : 0.0; });
    }
};

TEST(FogSteps, StepValuesBoundToFunctionsBelowTheirRangesStillCrossTheShell) {
    // x / -5 at the ray's points: far below every range. Held to their ranges, the march crosses
    // the 5000 m from the eye to the top of the shell in steps of at least the range minima.
    CapturedLog log;
    for (int index :
         {Fog::kMinStepSize, Fog::kStepScale, Fog::kCacherSampleScale, Fog::kMaxCacherSampleSize, Fog::kMaxStepSize}) {
        SCOPED_TRACE(index);
        TestScene scene(Vec3d(0, 0, PlanetR() + 1000));
        AVolumetricFog fog;
        MediumBudget budget;
        budget.Guard(fog);
        fog.params[index]->SetFunction([](FunContext* c) { return c->point.z / -5; });
        RenderFlag rendering(1);
        fog.RenderPrepare(&scene.ctx);
        Color colour(0.5);
        const Vec3d up(0, 0, 1);
        fog.Fog(&scene.ctx, &colour, &scene.camera.eye, &up, 1);
        EXPECT_LE(budget.reads, MediumBudget::kReads);
        EXPECT_EQ(colour, Color(0.5));  // a clear medium within the budget
    }
}

TEST_F(FogRay, AFilmOutsideItsExposureAndGammaGivesValuesBetweenZeroAndOne) {
    // A negative exposure exposes nothing; a gamma at or below 0 takes the limit of a vanishing
    // gamma, in which only a fully exposed channel is white.
    SetParam(fog, Fog::kFilmEffects, 1.0);
    struct Case {
        double exposure, gamma, in, out;
    };
    const Case cases[] = {{-1, 1, 0.5, 0},
                          {-1, 2.2, 0, 0},
                          {1, 0, 0.5, 0},
                          {1, -2, 0.5, 0},
                          {1, -2, 0, 0},
                          {1e3, 0, 1e3, 1},
                          {1, 1, 1, 1 - std::exp(-1.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.exposure << " " << c.gamma << " " << c.in);
        SetParam(fog, Fog::kExposure, c.exposure);
        SetParam(fog, Fog::kGamma, c.gamma);
        EXPECT_COLOR_NEAR(trace(Color(c.in), eye(), Vec3d(0, 0, 1), 1), Color(c.out), 1e-15);
    }
}

TEST_F(FogRay, AScaleAtOrBelowZeroNeitherDimsNorLights) {
    // "Scale(m)" has no range: 0 would make each step infinitely long, a negative scale would
    // make the transmittance grow. Such a medium is left out.
    MakeHomogeneous(fog, 1, Color(0.5), Color(0.25), Color(0.5));
    for (double scale : {0.0, -1000.0}) {
        SCOPED_TRACE(scale);
        SetParam(fog, Fog::kScale, scale);
        EXPECT_EQ(trace(Color(0.3), eye(), Vec3d(0, 0, 1), 1), Color(0.3));
        EXPECT_EQ(trace(Color(0.3), eye(), up(3000), 0), Color(0.3));
    }
}

TEST_F(FogRay, ADirectionTooLongToSquareIsFollowedAsAnyOther) {
    // Beyond about 1e154 the squared length overflows: the direction must still be a unit one.
    MakeHomogeneous(fog, 1, Color(0.25), Color(0), Color(0));
    for (double length : {1e200, 1e-200}) {
        SCOPED_TRACE(length);
        // 5000 m straight up at sigma 0.25 per 1000 m.
        EXPECT_COLOR_NEAR(trace(Color(1), eye(), Vec3d(0, 0, length), 1), Color(std::exp(-1.25)), 1e-12);
        EXPECT_COLOR_NEAR(trace(Color(1), eye(), Vec3d(0, 0.6, 0.8) * length, 1),
                          trace(Color(1), eye(), Vec3d(0, 0.6, 0.8), 1), 1e-12);
    }
}

TEST_F(FogSky, AChannelThatIsNoNumberShowsAsZero) {
    // An emission function that gives no number on rays looking down.
    fog.params[Fog::kEmission]->SetColorFunction(
        [](FunContext* c) { return c->point.z < PlanetR() + 1000 ? Color(std::nan(""), 0.5, 1e300) : Color(0); });
    std::vector<Color> colours(2);
    EXPECT_EQ(sky({Vec3d(0, 0, -1), Vec3d(0, 0, 1)}, colours), 1);
    EXPECT_EQ(colours[0].red, 0);
    EXPECT_TRUE(std::isfinite(colours[0].blue));
    EXPECT_EQ(colours[1], Color(0, 0, 0));
}
