#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fog/AVolumetricFog.h"
#include "fog/FogTestHost.h"
#include "standin/HostData.h"

namespace {
using Fog = AVolumetricFog;

// One stretch along +x from a point 3000 m up in the default shell. Steps are exactly 256 m (no
// growth with distance, no cache spheres), so a stretch of 2048 m is 8 steps of x = 0.256 and
// every distance is exact in single precision.
class FogMarch : public ::testing::Test {
protected:
    FogMarch() : scene(Vec3d(0, 0, PlanetR() + 3000)), from(scene.camera.eye) {
        fog.paramStepScale = 0;
        fog.paramCacherSampleScale = 0;
        fog.paramMaxCacherSampleSize = 0;
        fog.paramMinStepSize = 256;
        fog.paramShadingMode = 0;
        medium(0, Color(0), Color(0), Color(0));
    }
    void medium(double density, const Color& absorbance, const Color& reemission, const Color& emission) {
        FunContext* edit = globalCore->editContext;
        fog.params[Fog::kDensity]->Set(density, edit);
        fog.params[Fog::kAbsorbance]->Set(absorbance, edit);
        fog.params[Fog::kReemission]->Set(reemission, edit);
        fog.params[Fog::kEmission]->Set(emission, edit);
    }
    // The surface field "Step size function" as a function of the distance along the ray.
    template <class F>
    void field(F f) {
        fog.params[Fog::kStepSizeFunction]->SetFunction([f, this](FunContext* c) { return f(c->point.x - from.x); });
    }
    void march(double t0, double t1, bool useCache = false) {
        fog.March(fog.marchSettings(), useCache, &scene.ctx, &A, &T, &S, from, D, t0, t1);
    }
    std::uint64_t evaluations(int index) const { return HostData(*fog.params[index]).evaluations; }

    CapturedLog log;
    TestScene scene;
    AVolumetricFog fog;
    Vec3d from;
    Vec3d D{1, 0, 0};
    Color A{0, 0, 0}, T{1, 1, 1}, S{-1, 0, 0};
};

Color expOf(const Color& c, double k) {
    return Color(std::exp(k * c.red), std::exp(k * c.green), std::exp(k * c.blue));
}

// What the material colour function saw.
struct MaterialProbe {
    Vec3d point, pointCopy2, normal;
    int calls = 0;
};
}  // namespace

TEST_F(FogMarch, AStretchShorterThanAMicrometreChangesNothing) {
    medium(1, Color(1), Color(1), Color(1));
    march(5, 5 + 5e-7);
    EXPECT_EQ(A, Color(0, 0, 0));
    EXPECT_EQ(T, Color(1, 1, 1));
    EXPECT_EQ(fog.cacheMisses, 0u);
    EXPECT_EQ(TotalEvaluations(fog), 0u);
}

TEST_F(FogMarch, AnEmptyMediumLeavesTheRayAsItWas) {
    march(0, 2048);
    EXPECT_EQ(T, Color(1, 1, 1));
    EXPECT_EQ(A, Color(0, 0, 0));
    EXPECT_EQ(fog.cacheMisses, 8u);
}

TEST_F(FogMarch, ConstantMediumTransmitsExponentiallyAndGivesItsReemission) {
    // sigma = density x absorbance = (0.2, 0.4, 0.8) over x = 2.048; source = reemission x sigma,
    // so A = reemission (1 - T).
    const Color reemission(0.3, 0.6, 0.9);
    medium(0.4, Color(0.5, 1, 2), reemission, Color(0));
    march(0, 2048);
    const Color expectedT = expOf(Color(0.2, 0.4, 0.8), -2.048);
    EXPECT_COLOR_NEAR(T, expectedT, 1e-12);
    EXPECT_COLOR_NEAR(A, reemission * (Color(1) - expectedT), 1e-12);
}

TEST_F(FogMarch, EmissionAloneAddsPathLengthTimesSource) {
    medium(0, Color(0), Color(0), Color(0.1, 0.2, 0.3));
    march(0, 2048);
    EXPECT_COLOR_NEAR(A, Color(0.2048, 0.4096, 0.6144), 1e-12);
    EXPECT_EQ(T, Color(1, 1, 1));
}

TEST_F(FogMarch, OneStepIntegratesExactlyFromTheRaysState) {
    // One step of 100 m (x = 0.1) with source 0.3, from A = 0.1 and T = 0.5; sigma per channel
    // 0.2, 0 and 1e-7 (below 1e-6: emission only).
    medium(1, Color(0.2, 0, 1e-7), Color(0), Color(0.3));
    A = Color(0.1);
    T = Color(0.5);
    march(0, 100);
    const double tau = std::exp(-0.1 * 0.2);
    EXPECT_NEAR(T.red, 0.5 * tau, 1e-15);
    EXPECT_NEAR(A.red, 0.1 + 0.3 * 0.5 * (1 - tau) / 0.2, 1e-15);
    EXPECT_EQ(T.green, 0.5);
    EXPECT_NEAR(A.green, 0.1 + 0.1 * 0.5 * 0.3, 1e-15);
    EXPECT_EQ(T.blue, 0.5);
    EXPECT_NEAR(A.blue, 0.1 + 0.1 * 0.5 * 0.3, 1e-15);
}

TEST_F(FogMarch, NegativeExtinctionAndSourceCountAsNone) {
    // sigma (-1, 1, 1) -> (0, 1, 1); source = reemission x sigma = (-1, -1, 1) -> (0, 0, 1).
    medium(1, Color(-1, 1, 1), Color(1, -1, 1), Color(0));
    march(0, 2048);
    const double t = std::exp(-2.048);
    EXPECT_COLOR_NEAR(T, Color(1, t, t), 1e-12);
    EXPECT_COLOR_NEAR(A, Color(0, 0, 1 - t), 1e-12);
}

TEST_F(FogMarch, ANearlyOpaqueRayIsNotMarched) {
    medium(1, Color(1), Color(1), Color(1));
    T = Color(0.001, 0.002, 0.0029);
    march(0, 2048);
    EXPECT_EQ(TotalEvaluations(fog), 0u);
    T = Color(0.001, 0.001, 0.5);  // one channel still lets light through
    march(0, 2048);
    EXPECT_EQ(fog.cacheMisses, 8u);
}

TEST_F(FogMarch, TheMarchStopsBeforeTheSampleAfterTheRayTurnedOpaque) {
    // sigma 10, x = 0.256 a step: T = e^-2.56, e^-5.12 and e^-7.68 < 0.003 after three steps.
    medium(1, Color(10), Color(0), Color(0));
    march(0, 2048);
    EXPECT_EQ(fog.cacheMisses, 3u);
    EXPECT_NEAR(T.red, std::exp(-7.68), 1e-15);
}

TEST_F(FogMarch, ShadingModesDecideHowTheSunReachesTheSample) {
    // sigma 0.5, reemission 1, emission (0.1, 0, 0): A = (0.5 f + emission) / 0.5 (1 - T).
    scene.Add<ProbeLight>(kDirectionalLight, Vec4d(0, 0, 1, 0), Color(1, 0.5, 0.25));
    scene.Add<ProbeLight>(kPointLight, Vec4d(0, 0, 1, 1), Color(0.5, 0.5, 0.5));
    scene.Add<ProbeLight>(9, Vec4d(0, 0, 1, 1), Color(0.25, 0, 0));
    fog.params[Fog::kShadowDensity]->Set(2.0, globalCore->editContext);
    fog.params[Fog::kShadowAbsorbance]->Set(Color(0.1, 0.2, 0.25), globalCore->editContext);
    fog.sunStep = Vec3d(0, 0, 100);
    fog.sunTransmittance = Color(0.5, 0.25, 1);
    struct Case {
        int mode;
        Color factor;
    };
    const Case cases[] = {
        {1, Color(0.8, 0.6, 0.5)},    // 1 - shadow absorbance x shadow density one step sunwards
        {2, Color(1.75, 1.0, 0.75)},  // every light, of any kind
        {3, Color(0.5, 0.25, 1)},     // the (empty) shadow map gives the sun transmittance
        {0, Color(1, 1, 1)},         {7, Color(1, 1, 1)},
    };
    const Color emission(0.1, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fog.paramShadingMode = c.mode;
        medium(1, Color(0.5), Color(1), emission);
        A = Color(0);
        T = Color(1);
        march(0, 2048);
        const double t = std::exp(-0.5 * 2.048);
        EXPECT_COLOR_NEAR(T, Color(t), 1e-12);
        EXPECT_COLOR_NEAR(A, (c.factor * 0.5 + emission) * (1 / 0.5) * (1 - t), 1e-12);
    }
}

TEST_F(FogMarch, TheSunStepShadowIsReadOneStepTowardsTheSun) {
    fog.paramShadingMode = 1;
    fog.sunStep = Vec3d(0, 0, 100);
    std::vector<FunContext> seen;
    fog.params[Fog::kShadowDensity]->SetFunction([&seen](FunContext* c) {
        seen.push_back(*c);
        return 0.0;
    });
    march(0, 512);
    ASSERT_EQ(seen.size(), 2u);
    const Vec3d p2 = from + Vec3d(256, 0, 100);
    EXPECT_EQ(seen[1].point, p2);
    EXPECT_EQ(seen[1].pointCopy, p2);
    EXPECT_EQ(seen[1].pointCopy2, p2);
    EXPECT_NEAR(seen[1].altitude, (p2.Length() - fog.lowerRadius) / 6000, 1e-12);
}

TEST_F(FogMarch, SamplesAreEvaluatedAtTheirPointAltitudeAndSampleSize) {
    fog.paramSampleSizeScale = 0.01;
    fog.paramMinSampleSize = 5;
    std::vector<FunContext> seen;
    fog.params[Fog::kDensity]->SetFunction([&seen](FunContext* c) {
        seen.push_back(*c);
        return 0.0;
    });
    march(0, 1024);
    ASSERT_EQ(seen.size(), 4u);
    const double expectedSize[] = {5, 5, 5.12, 7.68};  // max(t x 0.01, 5)
    for (int i = 0; i < 4; ++i) {
        const Vec3d p = from + Vec3d(256.0 * i, 0, 0);
        EXPECT_EQ(seen[i].point, p);
        EXPECT_EQ(seen[i].pointCopy, p);
        EXPECT_EQ(seen[i].pointCopy2, p);
        EXPECT_NEAR(seen[i].altitude, (p.Length() - fog.lowerRadius) / 6000, 1e-12);
        EXPECT_NEAR(seen[i].sampleSize, expectedSize[i], 1e-12);
    }
    EXPECT_EQ(scene.ctx.point, Vec3d());  // the caller's context is untouched
}

// The field 1000 - d crosses zero 1000 m along the ray: samples at 0, 256, 512, 768 (v = 232) and
// 1024 (v = -24) bracket it; damped regula falsi evaluates 989.6, 1000.68, 999.514, 1000.0097 and
// 999.976185, then |y| = 0.0335 < 0.1 ends it. The normal is the field's gradient, -x.
class FogSurface : public FogMarch {
protected:
    FogSurface() {
        fog.paramSurfaceActive = 1;
        medium(1, Color(0.5), Color(0), Color(0));
        fog.params[Fog::kMaterialGraph]->SetColorFunction([this](FunContext* c) {
            probe.point = c->point;
            probe.pointCopy2 = c->pointCopy2;
            probe.normal = c->normal;
            ++probe.calls;
            return material;
        });
    }
    MaterialProbe probe;
    Color material{0.5, 0.5, 0.5};
};

TEST_F(FogSurface, ANegativeFieldStopsTheMarchAtTheRefinedSurface) {
    field([](double d) { return 1000 - d; });
    march(0, 5000);
    EXPECT_EQ(S, Color(0.5, 0.5, 0.5));
    EXPECT_EQ(probe.calls, 1);
    EXPECT_NEAR(probe.point.x - from.x, 999.976185, 1e-6);
    EXPECT_EQ(probe.pointCopy2, from + Vec3d(1024, 0, 0));
    EXPECT_NEAR(probe.normal.x, -1, 1e-9);
    EXPECT_NEAR(fog.lastSurfaceNormal.x, -1, 1e-9);
    // The medium is integrated up to the last sample before the surface: 4 steps, x = 1.024.
    EXPECT_NEAR(T.red, std::exp(-0.5 * 1.024), 1e-12);
    EXPECT_EQ(evaluations(Fog::kStepSizeFunction), 5u + 5u + 3u);  // samples, refinement, normal
    EXPECT_EQ(fog.cacheMisses, 5u);
}

TEST_F(FogSurface, NoRefinementStepsTakeTheFirstRefinementPoint) {
    fog.paramMaxRefinementSteps = 0;
    field([](double d) { return 1000 - d; });
    march(0, 5000);
    EXPECT_NEAR(probe.point.x - from.x, 989.6, 1e-9);
    EXPECT_EQ(evaluations(Fog::kStepSizeFunction), 5u + 1u + 3u);
}

TEST_F(FogSurface, NegativeMaterialChannelsAreReportedAsZero) {
    material = Color(-0.5, 0.3, 2);
    field([](double d) { return 1000 - d; });
    march(0, 5000);
    EXPECT_EQ(S, Color(0, 0.3, 2));
}

TEST_F(FogSurface, AStretchStartingInsideTheSurfaceIgnoresIt) {
    field([](double) { return -1.0; });
    march(0, 2048);
    EXPECT_EQ(S.red, -1);
    EXPECT_EQ(probe.calls, 0);
    EXPECT_NEAR(T.red, std::exp(-0.5 * 2.048), 1e-12);
}

TEST_F(FogSurface, SwitchedOffTheFieldOnlySetsTheStep) {
    fog.paramSurfaceActive = 0;
    fog.paramMaxCacherSampleSize = 1000;
    field([](double) { return -300.0; });
    march(0, 2048);
    // Steps of 256 + |v| = 556 m: samples at 0, 556, 1112 and 1668.
    EXPECT_EQ(S.red, -1);
    EXPECT_EQ(fog.cacheMisses, 4u);
    EXPECT_NEAR(T.red, std::exp(-0.5 * 2.048), 1e-12);
}

TEST_F(FogSurface, AFlatFieldKeepsTheLastValidNormal) {
    // A step in the field at 500 m: refinement bisects 256..512 (two bracket updates: 384, 448,
    // then 480), 20 m from the step, where the field has no gradient.
    fog.paramMaxRefinementSteps = 2;
    fog.lastSurfaceNormal = Vec3d(0, 1, 0);
    field([](double d) { return d < 500 ? 1.0 : -1.0; });
    march(0, 5000);
    EXPECT_NEAR(probe.point.x - from.x, 480, 1e-9);
    EXPECT_EQ(probe.normal, Vec3d(0, 1, 0));
    EXPECT_EQ(fog.lastSurfaceNormal, Vec3d(0, 1, 0));
    EXPECT_EQ(S, material);
}

TEST_F(FogSurface, AStartThatSinglePrecisionCannotHoldIsRefinedWithTheBracketItHas) {
    // float(0.7) lies below 0.7: the first sample is not the stretch's start, and the refinement
    // point falls outside the bracket [0.7, float(0.7)].
    field([](double) { return -1.0; });
    march(0.7, 2048);
    EXPECT_EQ(log.Count("Bug: (samples[2].d<samples[0].d)||(samples[2].d>samples[1].d) is true."), 1);
    EXPECT_EQ(S, material);
    EXPECT_EQ(T, Color(1, 1, 1));
}

// The cache's promise: a second eye ray identical to the first takes its samples from the cache.
TEST_F(FogMarch, ASecondIdenticalEyeRayTakesEverySampleAfterItsFirstFromTheCache) {
    fog.paramStepScale = 0.00025;
    fog.paramCacherSampleScale = 0.0002;
    fog.paramMaxCacherSampleSize = 100;
    fog.paramMinStepSize = 250;
    medium(0.3, Color(0.5, 1, 2), Color(0.4), Color(0.01));
    fog.sampleCache.BeginEyeRay();
    march(0, 20000, true);
    const std::uint64_t samples = fog.cacheMisses;
    const Color firstA = A, firstT = T;
    ASSERT_GT(samples, 10u);
    EXPECT_EQ(fog.cacheHits, 0u);

    A = Color(0);
    T = Color(1);
    const std::uint64_t densityReads = evaluations(Fog::kDensity);
    fog.sampleCache.BeginEyeRay();
    march(0, 20000, true);
    EXPECT_EQ(fog.cacheHits, samples - 1);
    EXPECT_EQ(fog.cacheMisses, samples + 1);
    EXPECT_EQ(evaluations(Fog::kDensity), densityReads + 1);
    EXPECT_EQ(A, firstA);
    EXPECT_EQ(T, firstT);
    // The hits were stored again: a third ray finds them too.
    A = Color(0);
    T = Color(1);
    fog.sampleCache.BeginEyeRay();
    march(0, 20000, true);
    EXPECT_EQ(fog.cacheHits, 2 * (samples - 1));
}

TEST_F(FogMarch, WithoutTheCacheIdenticalRaysAreEvaluatedAgain) {
    fog.paramCacherSampleScale = 0.0002;
    fog.paramMaxCacherSampleSize = 100;
    fog.sampleCache.BeginEyeRay();
    march(0, 20000, false);
    fog.sampleCache.BeginEyeRay();
    march(0, 20000, false);
    EXPECT_EQ(fog.cacheHits, 0u);
    EXPECT_EQ(fog.sampleCache.counts[0] + fog.sampleCache.counts[1], 0u);
}

TEST_F(FogMarch, AStepTooShortForSinglePrecisionStillAdvances) {
    // 10 000 km along the ray a float moves in steps of 1 m: steps of 0.01 m would stand still.
    fog.paramMinStepSize = 0.01;
    medium(0, Color(0), Color(0), Color(1));
    march(1e7, 1e7 + 64);
    EXPECT_TRUE(std::isfinite(A.red));
    EXPECT_GT(fog.cacheMisses, 0u);
    EXPECT_LE(fog.cacheMisses, 65u);  // a sample at every metre from 1e7 to 1e7 + 64
}

TEST_F(FogMarch, ARadialAtmosphereOfNoExtentAddsNothing) {
    CurveHolder& absorbance = *fog.gradients[Fog::kAbsorbanceCurve];
    for (int c = 0; c < 3; ++c) absorbance.SetChannel(c, {{0.0, 0.0}, {1.0, 0.0}});
    fog.paramRadialAtmosScale = 0;
    medium(0, Color(0), Color(0), Color(0.5));
    march(0, 2048);
    EXPECT_COLOR_NEAR(A, Color(0.5 * 2.048), 1e-12);
    EXPECT_EQ(T, Color(1, 1, 1));
}

TEST_F(FogMarch, AltitudeCurvesAddExtinctionAndReemission) {
    // Curves constant over the shell: absorbance curve 2 (weighted by Scale / radial scale =
    // 1000 / 40000), reemission curve 0.5: sigma = 0.05, source = 0.5 x 0.05.
    for (int c = 0; c < 3; ++c) {
        fog.gradients[Fog::kAbsorbanceCurve]->SetChannel(c, {{0.0, 2.0}, {1.0, 2.0}});
        fog.gradients[Fog::kReemissionCurve]->SetChannel(c, {{0.0, 0.5}, {1.0, 0.5}});
    }
    march(0, 2048);
    const double t = std::exp(-0.05 * 2.048);
    EXPECT_COLOR_NEAR(T, Color(t), 1e-12);
    EXPECT_COLOR_NEAR(A, Color(0.5 * (1 - t)), 1e-12);
}

namespace {
// Thrown by a host function that has been read more often than a test allows: a loop that would
// never end shows as a call over its budget instead of a hang.
struct OverBudget {};
}  // namespace

TEST_F(FogMarch, AStretchAsLongAsTheInfiniteDistanceEndsWhereItsStepsCannotAdvance) {
    // From 1e12 m on, a single-precision distance moves in units of 65536 m: the 256 m steps can
    // no longer move the march on, and the stretch ends there instead of creeping to 1e50.
    medium(0, Color(0), Color(0), Color(1));
    std::uint64_t reads = 0;
    fog.params[Fog::kDensity]->SetFunction([&reads](FunContext*) {
        if (++reads > 1000) throw OverBudget();
        return 0.0;
    });
    ASSERT_NO_THROW(march(1e12, 1e50));
    EXPECT_EQ(reads, 1u);
    EXPECT_TRUE(std::isfinite(A.red));
    EXPECT_EQ(T, Color(1, 1, 1));
}

TEST_F(FogMarch, AStartRoundedPastTheStretchsEndTakesNoNegativeStep) {
    // Around 400 km a float moves in units of 1/32 m: the start 400000.02 rounds to 400000.03125,
    // beyond the end 400000.025. The last step takes what remains, which is nothing.
    medium(1, Color(1), Color(1), Color(1));
    march(400000.02, 400000.025);
    EXPECT_EQ(T, Color(1, 1, 1));
    EXPECT_EQ(A, Color(0, 0, 0));
}

TEST_F(FogMarch, ARefinementWhoseBracketCannotNarrowEnds) {
    // "Refinement" 0 never calls the surface found, and a step count far beyond its range allows
    // any number of points: the refinement ends once its bracket is too narrow to split.
    fog.paramSurfaceActive = 1;
    fog.paramRefinement = 0;
    fog.paramMaxRefinementSteps = std::numeric_limits<std::int32_t>::max();
    std::uint64_t reads = 0;
    field([&reads](double x) {
        if (++reads > 100000) throw OverBudget();
        return 1000.5 - x;
    });
    ASSERT_NO_THROW(march(0, 4096));
    EXPECT_LT(reads, 5000u);
    EXPECT_NEAR(fog.lastSurfaceNormal.x, -1, 1e-9);
}
