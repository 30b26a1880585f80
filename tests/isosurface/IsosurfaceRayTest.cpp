// Beginning and ending rays: clipping to the layer, refusal inside the solid, the stack and caches.
#include <cmath>

#include "isosurface/IsoFixture.h"

namespace {

// Both ends of an unused interval hold this value.
constexpr double kNone = -1e50;

// A tolerance of 0 demands exact equality, which suits the unused pairs.
void ExpectInterval(double start, double end, const RayInterval& interval, double tolerance = 1e-6) {
    EXPECT_NEAR(start, interval.start, tolerance);
    EXPECT_NEAR(end, interval.end, tolerance);
}

TEST_F(IsoFixture, ARayFromSpaceThroughTheLayerAloneGetsOneStretch) {
    // Horizontal at altitude 3000, starting far out: it enters and leaves the outer shell only.
    const double x0 = 1e6;
    IsosurfaceRayState* s = Begin(Query(Vec3d(-x0, 0, R + 3000), Vec3d(1, 0, 0)));
    ASSERT_NE(nullptr, s);
    // Half the chord through the outer shell, by Pythagoras: the shell's radius is R + 6000 and
    // the ray passes the centre at R + 3000. The midpoint lies x0 along the ray.
    const double half = std::sqrt((R + 6000) * (R + 6000) - (R + 3000) * (R + 3000));
    // Stretches fill the three pairs from the back, and the index starts one before the first used
    // pair because the first step moves on to it. One stretch gives index 1, two give 0.
    EXPECT_EQ(1u, s->intervalIndex);
    ExpectInterval(kNone, kNone, s->intervals[0], 0);
    ExpectInterval(kNone, kNone, s->intervals[1], 0);
    ExpectInterval(x0 - half, x0 + half, s->intervals[2], 1e-4);
    EXPECT_EQ(0, s->nextDistance);
    EXPECT_EQ(Vec3d(-x0, 0, R + 3000), s->currentPoint);
    EXPECT_EQ(s->currentPoint, s->previousPoint);
    EXPECT_EQ(0, s->previousDistance);
    EXPECT_FALSE(s->hitSurface);
    EXPECT_EQ(1, iso.rays_fired);
}

TEST_F(IsoFixture, ARayThatDipsBelowTheInnerShellGetsTwoStretches) {
    IsosurfaceRayState* s = BeginDown(10000);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0u, s->intervalIndex);
    ExpectInterval(kNone, kNone, s->intervals[0], 0);
    // Going down from 10000, the outer shell at 6000 is met after 4000 and the inner one at 0
    // after 10000. Across the planet the same shells come 2R + 10000 and 2R + 16000 along the ray.
    ExpectInterval(4000, 10000, s->intervals[1]);
    ExpectInterval(2 * R + 10000, 2 * R + 16000, s->intervals[2]);
}

TEST_F(IsoFixture, ARayStartingBelowTheInnerShellSkipsTheStartTest) {
    // Parameter 0 is the altitude of the inner shell. Raised to 2000, it puts the start at 1000
    // below the layer, so the solid field does not refuse the ray; going up it is in the layer
    // from 1000 to 5000.
    static_cast<SParam<double>*>(iso.params[0])->value = 2000;
    iso.Update(0, &scene.ctx);
    SetShape([](FunContext*) { return -1.0; });  // solid everywhere
    IsosurfaceRayState* s = Begin(Query(Vec3d(0, 0, R + 1000), Vec3d(0, 0, 1)));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1u, s->intervalIndex);
    ExpectInterval(kNone, kNone, s->intervals[1], 0);
    ExpectInterval(1000, 5000, s->intervals[2]);
}

TEST_F(IsoFixture, ARayStartingInsideTheSolidIsRefused) {
    SetShape([](FunContext*) { return -0.001; });
    const int readBuffer = iso.freeSpaceCaches[0].readBuffer;
    EXPECT_EQ(nullptr, BeginDown(3000));
    EXPECT_TRUE(iso.rayStack.empty());
    EXPECT_EQ(0, iso.rays_fired);
    // A refused ray must not swap the cache buffers, or the next ray would lose the samples kept
    // by the last accepted one.
    EXPECT_EQ(readBuffer, iso.freeSpaceCaches[0].readBuffer);
    EXPECT_TRUE(log.Entries().size() <= 1u);  // at most the once-per-process "called" line
}

TEST_F(IsoFixture, TheStartTestEvaluatesAPrivateCopyAtTheStartPoint) {
    FunContext seen;
    SetShape([&seen](FunContext* ctx) {
        seen = *ctx;
        return 0.0;  // exactly on the surface: accepted
    });
    // A marker value that would show any write to the root's context.
    scene.ctx.point = Vec3d(1, 2, 3);
    RayQuery q = Query(Vec3d(0, 0, R + 3000), Vec3d(0, 0, -1));
    q.footprintBase = 0.5;
    ASSERT_NE(nullptr, Begin(q));
    EXPECT_EQ(Vec3d(0, 0, R + 3000), seen.point);
    EXPECT_DOUBLE_EQ(3000, seen.altitude);
    // At distance 0 the sample size is just the footprint's base.
    EXPECT_EQ(0.5, seen.sampleSize);
    EXPECT_EQ(Vec3d(1, 2, 3), scene.ctx.point);  // the root's context is untouched
}

// The outer boundary belongs to the layer: at exactly 6000 the solid field refuses the ray, while
// half a metre higher the start is not tested.
TEST_F(IsoFixture, ARayStartingExactlyOnTheOuterShellIsTested) {
    SetShape([](FunContext*) { return -1.0; });
    EXPECT_EQ(nullptr, Begin(Query(Vec3d(0, 0, R + 6000), Vec3d(0, 0, 1))));
    EXPECT_NE(nullptr, Begin(Query(Vec3d(0, 0, R + 6000.5), Vec3d(0, 0, -1))));
}

TEST_F(IsoFixture, RaysWithoutAnEventStillGetAStateAndCount) {
    IsosurfaceRayState* miss = Begin(Query(Vec3d(0, 0, R + 10000), Vec3d(0, 0, 1)));
    ASSERT_NE(nullptr, miss);
    // 1e50 marks a ray with nothing left to step through, here already set when it begins. Unlike
    // a refused ray it has a state on the stack.
    EXPECT_EQ(1e50, miss->nextDistance);
    EXPECT_EQ(1, iso.rays_fired);

    static_cast<SParam<double>*>(iso.params[0])->value = 6000;  // lower equal to higher: an empty layer
    iso.Update(0, &scene.ctx);
    const int readBuffer = iso.freeSpaceCaches[0].readBuffer;
    IsosurfaceRayState* empty = BeginDown(3000);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(1e50, empty->nextDistance);
    EXPECT_EQ(2, iso.rays_fired);
    // A ray with no stretch leaves the kept samples in place too.
    EXPECT_EQ(readBuffer, iso.freeSpaceCaches[0].readBuffer);
}

TEST_F(IsoFixture, TheStateCopiesWhatTheRayNeedsFromTheQuery) {
    RayQuery q = Query(Vec3d(0, 0, R + 3000), Vec3d(0, 0, -1));
    q.footprintBase = 0.25;
    q.footprintSlope = 0.125;
    q.footprintMaxDistance = 64;
    IsosurfaceRayState* s = Begin(q);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(q.origin, s->origin);
    EXPECT_EQ(q.direction, s->direction);
    EXPECT_EQ(0.25, s->footprintBase);
    EXPECT_EQ(0.125, s->footprintSlope);
    EXPECT_EQ(64, s->footprintMaxDistance);
    // The footprint grows linearly up to the maximum distance: 0.25 + 0.125 * 10 = 1.5, while at
    // 1000 the distance is held at 64, giving 8.25. These values are exact in binary, so plain
    // equality works.
    EXPECT_EQ(0.25 + 0.125 * 10, s->footprint(10));
    EXPECT_EQ(0.25 + 0.125 * 64, s->footprint(1000));
    EXPECT_EQ(0, s->cacheIndex);
    EXPECT_EQ(Color(0, 0, 0), s->surfaceColour);
}

// A light ray begins while its primary ray is still on the stack. Separate caches keep its buffer
// swap from disturbing the samples the primary ray is reading.
TEST_F(IsoFixture, ALightRayUsesTheSecondCacheAndBecomesTheNewestState) {
    IsosurfaceRayState* primary = BeginDown(3000);
    ASSERT_NE(nullptr, primary);
    EXPECT_EQ(1, iso.freeSpaceCaches[0].readBuffer);
    IsosurfaceRayState* light = Begin(Query(Vec3d(0, 0, R + 2000), Vec3d(0, 0, 1), true));
    ASSERT_NE(nullptr, light);
    EXPECT_EQ(1, light->cacheIndex);
    EXPECT_EQ(1, iso.freeSpaceCaches[1].readBuffer);
    EXPECT_EQ(1, iso.freeSpaceCaches[0].readBuffer);  // the primary ray's cache is untouched
    ASSERT_EQ(2u, iso.rayStack.size());
    EXPECT_EQ(&iso.rayStack.back(), light);
    EXPECT_EQ(Vec3d(0, 0, R + 2000), iso.rayStack.back().origin);
    EXPECT_EQ(2, iso.rays_fired);
}

TEST_F(IsoFixture, RayEndRemovesTheNewestStateWhateverReferenceItIsGiven) {
    BeginDown(3000);
    Begin(Query(Vec3d(0, 0, R + 2000), Vec3d(0, 0, 1), true));
    // Points at the primary ray, yet the light ray above it is the one removed. Rays must
    // therefore end in the reverse of the order they began.
    SubAtmosRayState* stale = &iso.rayStack.front();
    iso.RayEnd(&stale);
    EXPECT_EQ(nullptr, stale);
    ASSERT_EQ(1u, iso.rayStack.size());
    EXPECT_EQ(Vec3d(0, 0, R + 3000), iso.rayStack.back().origin);
}

TEST_F(IsoFixture, RayEndOnAnEmptyStackRemovesNothing) {
    SubAtmosRayState* s = &iso.rayStack.emplace_back();
    // Leaves s non-null but dangling, so RayEnd may overwrite it but must not read through it.
    iso.rayStack.clear();
    iso.RayEnd(&s);
    EXPECT_EQ(nullptr, s);
    EXPECT_TRUE(iso.rayStack.empty());
    EXPECT_LE(log.Count("Error detected by SAIsosurface::RayEnd , ray stack is empty"), 1);
}

TEST_F(IsoFixture, OutsideAPreviewTheStepScaleIsUsedAsItIsAndNothingIsLearned) {
    iso.paramStepScale = 2.5;
    // In a preview this slope would raise the scale, so an unchanged 2.5 shows that learning is
    // off.
    SetShape([](FunContext* ctx) { return ctx->altitude * 0.1; });
    BeginDown(3000);
    EXPECT_FALSE(iso.adaptiveActive);
    EXPECT_EQ(2.5, iso.currentStepScale);
    StepToEvent();
    End();
    EXPECT_EQ(2.5, iso.paramStepScale);
}

TEST_F(IsoFixture, APreviewRayStartsWithTheBolderScaleAndStoresWhatItLearned) {
    iso.PreviewBegin(&scene.ctx);
    // "Shape" changes by 0.1 per metre: every pair of samples shows a ratio of 10, above the scale.
    SetShape([](FunContext* ctx) { return ctx->altitude * 0.1; });
    IsosurfaceRayState* s = Begin(Query(Vec3d(0, 0, R + 3000), Vec3d(0, 0, 1)));
    ASSERT_NE(nullptr, s);
    EXPECT_TRUE(iso.adaptiveActive);
    // The stored scale of 1.0 times the preview's factor of 1.5.
    EXPECT_EQ(1.5, iso.currentStepScale);
    // Ends when the ray has left the layer; the 50 steps are only a bound.
    for (int i = 0; i < 50 && iso.rayStack.back().nextDistance < 1e50; ++i) Step();
    EXPECT_GT(iso.currentStepScale, 1.5);
    // Learning upwards is slow: all the steps together add less than 0.01 %.
    EXPECT_LT(iso.currentStepScale, 1.5 * 1.0001);
    const double learned = iso.currentStepScale;
    End();
    // The factor of 1.5 is divided out again before storing; otherwise it would pile up from ray
    // to ray.
    EXPECT_DOUBLE_EQ(learned / 1.5, iso.paramStepScale);
    EXPECT_GT(iso.paramStepScale, 1.0);
    iso.PreviewEnd();
    // After the preview ends, the parameter object holds the learned scale as well.
    EXPECT_DOUBLE_EQ(learned / 1.5, static_cast<SParam<double>*>(iso.params[9])->value);
}

}  // namespace
