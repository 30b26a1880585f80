// Stepping a ray through the layer: stretches, shell events, free and cached steps, the back-off,
// the refinement and the surface normal.
#include <cmath>
#include <limits>
#include <vector>

#include "isosurface/IsoFixture.h"

namespace {

TEST_F(IsoFixture, APositiveFieldIsWalkedThroughEveryStretchAndFinishes) {
    IsosurfaceRayState* s = BeginDown(10000);  // default "Shape" 1e9: free everywhere
    ASSERT_NE(nullptr, s);
    s = Step();  // into the first stretch at 4000, then one free step of 1e9
    EXPECT_FALSE(s->hitSurface);
    EXPECT_EQ(1u, s->intervalIndex);
    EXPECT_NEAR(4000 - 0.0001, s->lightRayDistance, 1e-9);
    EXPECT_NEAR(4000 + 1e9 + 0.01 + 0.5 * 0.001, s->nextDistance, 1e-6);
    EXPECT_EQ(4000, s->previousDistance);
    s = Step();  // past the first stretch: into the second
    EXPECT_EQ(2u, s->intervalIndex);
    EXPECT_EQ(2 * R + 10000, s->previousDistance);
    s = Step();  // past the last stretch: finished
    EXPECT_TRUE(s->hitSurface);
    EXPECT_EQ(1e50, s->nextDistance);
    s = Step();  // returns at once, but counts
    EXPECT_EQ(4, iso.total_steps);
    EXPECT_EQ(0, iso.uncached_samples);  // entry samples are not counted
    EXPECT_EQ(0, iso.cached_samples);
}

TEST_F(IsoFixture, PrimaryStepHandsOutTheNewestStatesReference) {
    BeginDown(3000);
    Begin(Query(Vec3d(0, 0, R + 2000), Vec3d(0, 0, 1), true));
    SubAtmosRayState* s = nullptr;
    iso.PrimaryStep(&scene.ctx, &s);
    EXPECT_EQ(&iso.rayStack.back(), s);
}

TEST_F(IsoFixture, PrimaryStepOnAnEmptyStackLeavesTheReferenceAlone) {
    SubAtmosRayState sentinel;
    SubAtmosRayState* s = &sentinel;
    iso.PrimaryStep(&scene.ctx, &s);
    EXPECT_EQ(&sentinel, s);
    EXPECT_EQ(0, iso.total_steps);
    EXPECT_LE(log.Count("Error detected by SAIsosurface::PrimaryStep , ray stack is empty"), 1);
}

TEST_F(IsoFixture, AnIntervalIndexBeyondTheThreePairsIsReportedAndFinishesTheRay) {
    IsosurfaceRayState* s = BeginDown(3000);
    for (int occurrence = 1; occurrence <= 2; ++occurrence) {
        s->intervalIndex = 3 + occurrence;
        s->nextDistance = 0;
        s->hitSurface = false;
        s = Step();
        EXPECT_EQ(occurrence, log.Count("my_assert failed"));
        EXPECT_EQ(1e50, s->nextDistance);
        EXPECT_TRUE(s->hitSurface);
    }
    Step();  // a finished ray returns at once
    EXPECT_EQ(2, log.Count("my_assert failed"));
}

TEST_F(IsoFixture, SolidAtTheOuterShellIsACutFaceFacingOutwards) {
    SetShape([](FunContext*) { return -1.0; });
    SetDiffuse(Color(0.5, -0.2, 0.3));
    IsosurfaceRayState* s = BeginDown(10000);
    s = Step();
    EXPECT_TRUE(s->hitSurface);
    EXPECT_EQ(4000, s->nextDistance);
    EXPECT_NEAR(4000 - 0.0001, s->lightRayDistance, 1e-9);
    ExpectVecNear(Vec3d(0, 0, 1), s->surfaceNormal);
    ExpectVecNear(Vec3d(0, 0, 1), scene.ctx.normal);  // the context the root passed
    EXPECT_NEAR(1, scene.ctx.verticalCosine, 1e-12);
    EXPECT_EQ(Color(0.5, 0, 0.3), s->diffuse);
    EXPECT_EQ(Color(0.5, 0, 0.3), s->ambientResponse);  // clamped too, at a shell event
}

TEST_F(IsoFixture, AfterTheInnerShellTheRayContinuesOnTheFarSide) {
    // Free above the equatorial plane, solid below it.
    SetShape([](FunContext* ctx) { return ctx->point.z > 0 ? 1e9 : -1.0; });
    IsosurfaceRayState* s = BeginDown(10000);
    s = StepToEvent();
    EXPECT_EQ(2u, s->intervalIndex);
    EXPECT_EQ(2 * R + 10000, s->nextDistance);
    ExpectVecNear(Vec3d(0, 0, -1), s->surfaceNormal);  // away from the planet centre
}

TEST_F(IsoFixture, AHorizontalSurfaceIsFoundBetweenTheLastTwoSamples) {
    SetShape([](FunContext* ctx) { return ctx->altitude - 1000; });
    IsosurfaceRayState* s = BeginDown(3000);
    s = Step();  // entry at 0: one step of 2000 lands 10.5 mm below the surface
    EXPECT_NEAR(2000.0105, s->nextDistance, 1e-9);
    s = Step();
    ASSERT_TRUE(s->hitSurface);
    // Regula falsi with the damped fraction and five bracket updates, worked out separately.
    EXPECT_NEAR(2000.0005213815703, s->nextDistance, 1e-6);
    EXPECT_NEAR(1999.9999276314063, s->lightRayDistance, 1e-6);
    EXPECT_LE(s->lightRayDistance, s->nextDistance);
    EXPECT_GT(s->nextDistance, 0);
    EXPECT_LT(s->nextDistance, 2000.0105);
    ExpectVecNear(Vec3d(0, 0, 1), s->surfaceNormal, 1e-5);
    EXPECT_NEAR(1, scene.ctx.verticalCosine, 1e-9);
    EXPECT_EQ(s->pointAt(s->nextDistance), s->currentPoint);
    EXPECT_EQ(Color(0.9, 0.91, 0.92), s->ambientResponse);
    EXPECT_EQ(Color(0.9, 0.91, 0.92), s->diffuse);
}

TEST_F(IsoFixture, NegativeDiffuseReachesTheAmbientResponseOfARefinedEvent) {
    SetShape([](FunContext* ctx) { return ctx->altitude - 1000; });
    SetDiffuse(Color(-0.5, 0.25, -1));
    BeginDown(3000);
    IsosurfaceRayState* s = StepToEvent();
    EXPECT_EQ(Color(0, 0.25, 0), s->diffuse);
    EXPECT_EQ(Color(-0.5, 0.25, -1), s->ambientResponse);
}

TEST_F(IsoFixture, RefinementLimitsBoundTheEvaluations) {
    struct Case {
        const char* name;
        int refinementSteps;
        double precision;
        double hit;
        std::size_t calls;  // "Shape" evaluations of the locating step
    };
    const Case cases[] = {
        // One regula-falsi point, t = 0.9 * 2000 / 2000.0105 + 0.05 of the bracket [0, 2000.0105], is
        // the hit; evaluated: B, A again, that point and three displaced samples.
        {"no refinement steps", 0, 0.0001, 0.9 * 2000 + 0.05 * 2000.0105, 6},
        // No point at all: the near end A is the hit; B, A again and three displaced samples.
        {"precision wider than the bracket", 5, 1e9, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SAIsosurface fresh;
        fresh.paramRefinementSteps = c.refinementSteps;
        fresh.paramPrecision = c.precision;
        std::size_t calls = 0;
        fresh.params[SAIsosurface::kShape]->SetFunction([&calls](FunContext* ctx) {
            ++calls;
            return ctx->altitude - 1000;
        });
        RayQuery q = Query(Vec3d(0, 0, R + 3000), Vec3d(0, 0, -1));
        SubAtmosRayState* s = nullptr;
        fresh.RayBegin(&scene.ctx, &s, &q);
        fresh.PrimaryStep(&scene.ctx, &s);
        calls = 0;
        fresh.PrimaryStep(&scene.ctx, &s);
        ASSERT_TRUE(s->hitSurface);
        EXPECT_NEAR(c.hit, s->nextDistance, 1e-6);
        EXPECT_EQ(0, s->lightRayDistance);
        EXPECT_EQ(c.calls, calls);
    }
}

TEST_F(IsoFixture, ANearEndTurnedSolidMovesTheBracketBackAndShrinksTheLearnedScale) {
    iso.PreviewBegin(&scene.ctx);
    iso.paramRefinementSteps = 0;
    // Evaluations: start test, entry, one free sample, the crossing, A turned solid, A moved back,
    // the one refinement point; then a flat field for the normal.
    ScriptShape({5, 10, 10, -1, -3, 4, 1}, 1);
    BeginDown(3000);
    EXPECT_EQ(1.5, iso.currentStepScale);
    Step();  // entry: 10 * 1.5
    Step();  // free: 10 * 1.5
    IsosurfaceRayState* s = Step();
    ASSERT_TRUE(s->hitSurface);
    // The crossing sample shrank the scale by 2 % (ratio 15.0105 / 11 below 1.5), the move by 10 %.
    const double k1 = 1.5 * 0.98, k2 = k1 * 0.9;
    EXPECT_DOUBLE_EQ(k2, iso.currentStepScale);
    // Bracket [0, 15.0105] with fA = 4 k2 and fB = -3 k1.
    const double t = 0.9 * (4 * k2) / (4 * k2 + 3 * k1) + 0.05;
    EXPECT_NEAR(15.0105 * t, s->nextDistance, 1e-9);
    EXPECT_NEAR(0, s->lightRayDistance, 1e-9);
    EXPECT_EQ(Vec3d(1, 0, 0), s->surfaceNormal);  // no gradient: the object's last normal
    End();
    EXPECT_DOUBLE_EQ(k2 / 1.5, iso.paramStepScale);
}

TEST_F(IsoFixture, TheBackOffStopsAtTheRayOrigin) {
    iso.paramAdaptive = false;
    // Start test, entry, the crossing, A solid, the origin still solid; then the flat field.
    ScriptShape({5, 10, -1, -3, -2}, 1);
    BeginDown(3000);
    Step();
    IsosurfaceRayState* s = Step();
    ASSERT_TRUE(s->hitSurface);
    EXPECT_EQ(1.0, iso.currentStepScale);
    EXPECT_EQ(0, s->lightRayDistance);
    EXPECT_GE(s->nextDistance, 0);
    EXPECT_LE(s->nextDistance, 10.0105);
}

TEST_F(IsoFixture, AFieldWithoutGradientKeepsTheLastValidNormal) {
    SetShape([](FunContext* ctx) { return ctx->altitude - 1000; });
    BeginDown(3000);
    StepToEvent();
    End();
    ExpectVecNear(Vec3d(0, 0, 1), iso.lastSurfaceNormal, 1e-5);
    ScriptShape({5, 10, -1, 2}, 7);  // flat where the normal is sampled
    iso.paramRefinementSteps = 0;
    BeginDown(3000);
    IsosurfaceRayState* s = StepToEvent();
    ExpectVecNear(Vec3d(0, 0, 1), s->surfaceNormal, 1e-5);
}

TEST_F(IsoFixture, EveryStepIsAtLeastTheMinimumStepPlusHalfTheFootprint) {
    SetShape([](FunContext*) { return 1e-12; });
    RayQuery q = Query(Vec3d(0, 0, R + 3000), Vec3d(0, 0, 1));
    q.footprintBase = 0.2;
    q.footprintSlope = 0.01;
    IsosurfaceRayState* s = Begin(q);
    Step();  // entry at 0
    EXPECT_NEAR(0.01 + 0.5 * 0.2, s->nextDistance, 1e-9);
    const double d = s->nextDistance;
    s = Step();
    EXPECT_NEAR(d + 0.01 + 0.5 * (0.2 + 0.01 * d), s->nextDistance, 1e-9);
}

TEST_F(IsoFixture, FreeStepsAreCountedAndKeptForTheNextRayOfTheSameKind) {
    SetShape([](FunContext*) { return 100.0; });
    std::size_t calls = 0;
    SetShape([&calls](FunContext*) {
        ++calls;
        return 100.0;
    });
    // A vertical ray through the first stretch [4000, 10000]: samples every 100.0105 m after the
    // entry, 59 of them inside the stretch.
    auto walkFirstStretch = [this]() {
        BeginDown(10000);
        IsosurfaceRayState* s = Step();
        while (s->intervalIndex == 1 && s->nextDistance <= 10000) s = Step();
        End();
    };
    walkFirstStretch();
    EXPECT_EQ(59, iso.uncached_samples);
    EXPECT_EQ(0, iso.cached_samples);
    EXPECT_EQ(59, iso.freeSpaceCaches[0].counts[1 - iso.freeSpaceCaches[0].readBuffer]);
    calls = 0;
    walkFirstStretch();
    EXPECT_EQ(59, iso.uncached_samples);
    EXPECT_EQ(59, iso.cached_samples);
    EXPECT_EQ(1u, calls);  // only the entry sample is evaluated
    EXPECT_EQ(0, iso.lastSampleValue);
}

TEST_F(IsoFixture, SuccessiveLightRaysReadEachOthersSamples) {
    SetShape([](FunContext*) { return 100.0; });
    const Vec3d start(0, 0, R + 3000);
    Begin(Query(start, Vec3d(0, 0, 1), true));
    for (int i = 0; i < 5; ++i) Step();
    End();
    EXPECT_EQ(0, iso.cached_samples);
    const Vec3d tilted = Vec3d(0.01, 0, 1) / Vec3d(0.01, 0, 1).Length();
    Begin(Query(start, tilted, true));
    for (int i = 0; i < 5; ++i) Step();
    End();
    EXPECT_GT(iso.cached_samples, 0);
    EXPECT_EQ(0, iso.freeSpaceCaches[0].counts[0] + iso.freeSpaceCaches[0].counts[1]);
}

// What each evaluation of "Shape" and "Diffuse" sees on the context.
struct Seen {
    Vec3d point;
    double sampleSize;
    double altitude;
    Vec3d normal;
    double verticalCosine;
};

TEST_F(IsoFixture, TheNormalSamplesMoveOnlyThePointAndAltitudeAndDiffuseSeesTheHit) {
    std::vector<Seen> shape, diffuse;
    SetShape([&shape](FunContext* ctx) {
        shape.push_back({ctx->point, ctx->sampleSize, ctx->altitude, ctx->normal, ctx->verticalCosine});
        return ctx->altitude - 1000;
    });
    iso.params[SAIsosurface::kDiffuse]->SetColorFunction([&diffuse](FunContext* ctx) {
        diffuse.push_back({ctx->point, ctx->sampleSize, ctx->altitude, ctx->normal, ctx->verticalCosine});
        return Color(0.5, 0.5, 0.5);
    });
    RayQuery q = Query(Vec3d(0, 0, R + 3000), Vec3d(0, 0, -1));
    q.footprintSlope = 0.01;  // so that the sample size tells the distance it was set for
    Begin(q);
    IsosurfaceRayState* s = StepToEvent();
    ASSERT_TRUE(s->hitSurface);
    ASSERT_EQ(1u, diffuse.size());
    ASSERT_GE(shape.size(), 4u);
    const Seen& hit = shape[shape.size() - 4];  // the last refinement point, then three displaced samples
    EXPECT_EQ(s->pointAt(s->nextDistance), hit.point);
    EXPECT_DOUBLE_EQ(0.001 + 0.01 * s->nextDistance, hit.sampleSize);
    const Vec3d offsets[3] = {Vec3d(0.001, 0, 0), Vec3d(0, 0.001, 0), Vec3d(0, 0, 0.001)};
    for (int axis = 0; axis < 3; ++axis) {
        const Seen& displaced = shape[shape.size() - 3 + axis];
        EXPECT_EQ(hit.point + offsets[axis], displaced.point);
        EXPECT_EQ(hit.sampleSize, displaced.sampleSize);  // the sample size stays
        EXPECT_DOUBLE_EQ(displaced.point.Length() - R, displaced.altitude);
    }
    // "Diffuse" is read at the hit, with the hit's altitude back and the event's normal.
    const Seen& d = diffuse[0];
    EXPECT_EQ(hit.point, d.point);
    EXPECT_EQ(hit.sampleSize, d.sampleSize);
    EXPECT_DOUBLE_EQ(hit.point.Length() - R, d.altitude);
    EXPECT_EQ(s->surfaceNormal, d.normal);
    EXPECT_DOUBLE_EQ(Dot(hit.point, s->surfaceNormal) / hit.point.Length(), d.verticalCosine);
}

TEST_F(IsoFixture, AtAShellEventDiffuseSeesTheEntrySampleAndTheLocalVertical) {
    std::vector<Seen> shape, diffuse;
    SetShape([&shape](FunContext* ctx) {
        shape.push_back({ctx->point, ctx->sampleSize, ctx->altitude, ctx->normal, ctx->verticalCosine});
        return -1.0;
    });
    iso.params[SAIsosurface::kDiffuse]->SetColorFunction([&diffuse](FunContext* ctx) {
        diffuse.push_back({ctx->point, ctx->sampleSize, ctx->altitude, ctx->normal, ctx->verticalCosine});
        return Color(0.5, 0.5, 0.5);
    });
    // From 10 km along +x, tilted down: the layer's outer shell is met at a slant.
    const Vec3d direction = Vec3d(-1, -1, 0) / Vec3d(-1, -1, 0).Length();
    RayQuery q = Query(Vec3d(R + 10000, 0, 0), direction);
    q.footprintSlope = 0.01;
    Begin(q);
    IsosurfaceRayState* s = Step();
    ASSERT_TRUE(s->hitSurface);
    ASSERT_EQ(1u, shape.size());
    ASSERT_EQ(1u, diffuse.size());
    const Vec3d E = s->currentPoint;
    EXPECT_NEAR(R + 6000, E.Length(), 1e-6);
    EXPECT_EQ(E, diffuse[0].point);
    EXPECT_DOUBLE_EQ(0.001 + 0.01 * s->nextDistance, diffuse[0].sampleSize);
    EXPECT_EQ(shape[0].altitude, diffuse[0].altitude);
    EXPECT_EQ(E / E.Length(), diffuse[0].normal);
    EXPECT_NEAR(1, diffuse[0].verticalCosine, 1e-12);
}

TEST_F(IsoFixture, AFreeSampleIsKeptWithItsDistanceAndScaledValueAsFloats) {
    SetShape([](FunContext*) { return 100.0; });
    iso.paramStepScale = 2;  // no preview: the scale as it is
    IsosurfaceRayState* s = BeginDown(10000);
    s = Step();  // entry at 4000: a step of 200, not kept
    const FreeSpaceCache& cache = iso.freeSpaceCaches[0];
    const int W = 1 - cache.readBuffer;
    EXPECT_EQ(0, cache.counts[W]);
    const double d = 4000 + 200 + 0.01 + 0.5 * 0.001;
    EXPECT_NEAR(d, s->nextDistance, 1e-9);
    const Vec3d p = s->currentPoint;
    s = Step();
    ASSERT_EQ(1, cache.counts[W]);
    const FreeSpaceSample& kept = cache.buffers[W][0];
    EXPECT_EQ(p, kept.centre);
    EXPECT_EQ(static_cast<float>(d), kept.rayDistance);
    EXPECT_EQ(200.0f, kept.radius);
    EXPECT_NEAR(d + 200 + 0.01 + 0.5 * 0.001, s->nextDistance, 1e-9);
    EXPECT_EQ(1, iso.uncached_samples);
}

// A negative "Min step size" would let a step shrink to nothing, or turn back, where "Shape" is
// small: the ray would never leave that point and the render would hang. It counts as 0, so every
// step still moves on by at least half the footprint.
TEST_F(IsoFixture, ANegativeMinimumStepCountsAsNone) {
    SetShape([](FunContext* ctx) { return ctx->altitude - 1000; });
    for (double minStep : {-1.0, -5.0, -1e9}) {
        SCOPED_TRACE(minStep);
        iso.paramMinStepSize = minStep;
        IsosurfaceRayState* s = BeginDown(3000);
        s = Step();  // entry at 0: 2000 + half the footprint
        EXPECT_NEAR(2000.0005, s->nextDistance, 1e-9);
        for (int i = 0; i < 50 && !s->hitSurface; ++i) {
            const double before = s->nextDistance;
            s = Step();
            if (!s->hitSurface) {
                EXPECT_GE(s->nextDistance, before + 0.0005 - 1e-9);
            }
        }
        ASSERT_TRUE(s->hitSurface);
        EXPECT_GT(s->nextDistance, 1999.999);
        EXPECT_LT(s->nextDistance, 2000.0005);
        End();
    }
}

// A free step longer than the largest float is kept as the largest float: as an infinite sphere
// it would send the next ray to an infinite distance, past the layer's second stretch, where this
// ray found the solid.
TEST_F(IsoFixture, AFreeStepBeyondTheFloatRangeIsKeptAsTheLargestFloat) {
    // Above the equatorial plane: small values near the top of the layer, then huge ones; below
    // it, solid.
    SetShape([](FunContext* ctx) {
        if (ctx->point.z < 0) return -1.0;
        return ctx->altitude > 5990 ? 1.0 : 1e39;
    });
    const double farSide = 2 * R + 10000;  // where the ray comes back into the layer
    for (int ray = 0; ray < 2; ++ray) {
        SCOPED_TRACE(ray);
        BeginDown(10000);
        IsosurfaceRayState* s = StepToEvent(100);
        ASSERT_TRUE(s->hitSurface);
        EXPECT_EQ(2u, s->intervalIndex);
        EXPECT_EQ(farSide, s->nextDistance);
        End();
    }
    EXPECT_GT(iso.cached_samples, 0);
    const FreeSpaceCache& cache = iso.freeSpaceCaches[0];
    const int W = 1 - cache.readBuffer;
    ASSERT_GT(cache.counts[W], 0);
    EXPECT_EQ(std::numeric_limits<float>::max(), cache.buffers[W][cache.counts[W] - 1].radius);
}

}  // namespace

namespace {
// Thrown by "Shape" once it has been read more often than a test allows: a loop that would never
// end shows as a call over its budget instead of a hang.
struct OverBudget {};

void ShapeWithBudget(SAIsosurface& iso, std::size_t* reads, std::function<double(FunContext*)> f) {
    iso.params[SAIsosurface::kShape]->SetFunction([reads, f](FunContext* ctx) {
        if (++*reads > 10000) throw OverBudget();
        return f(ctx);
    });
}
}  // namespace

TEST_F(IsoFixture, StepsTooShortToMoveTheRayOnEndTheirStretch) {
    // 1e17 m out a distance moves in units of 16 m: steps of about 1 m would be taken forever.
    // Each stretch ends at its first such step, and the ray finishes.
    iso.upperRadius = R + 1e17;
    std::size_t reads = 0;
    ShapeWithBudget(iso, &reads, [](FunContext*) { return 1.0; });
    ASSERT_NE(nullptr, Begin(Query(Vec3d(0, 0, R + 2e17), Vec3d(0, 0, -1))));
    IsosurfaceRayState* s = nullptr;
    ASSERT_NO_THROW(s = StepToEvent(1000));
    EXPECT_TRUE(s->hitSurface);
    EXPECT_EQ(1e50, s->nextDistance);
    EXPECT_LE(reads, 4u);  // one entry sample per stretch
}

TEST_F(IsoFixture, AStretchTooDeepToStepThroughEndsAfterItsStepLimit) {
    // A layer 1e30 m deep in steps of about 1 m moves on at every step but would need 1e30 of
    // them: the stretch ends after its step limit (here 100) and the ray finishes.
    iso.upperRadius = R + 1e30;
    iso.maxStepsPerStretch = 100;
    std::size_t reads = 0;
    ShapeWithBudget(iso, &reads, [](FunContext*) { return 1.0; });
    ASSERT_NE(nullptr, Begin(Query(Vec3d(0, 0, R + 1e7), Vec3d(0, 0, 1))));
    IsosurfaceRayState* s = nullptr;
    ASSERT_NO_THROW(s = StepToEvent(1000));
    EXPECT_EQ(1e50, s->nextDistance);
    EXPECT_EQ(102u, reads);  // the start inside the layer, the entry sample, then one per step the limit allows
}

TEST_F(IsoFixture, ARefinementWhoseBracketCannotNarrowEnds) {
    // Free steps of 1e16 m straight down from 1e17 m, then solid beyond 5e16 m: the bracket
    // narrows to one unit in the last place (8 m there) in a dozen points and can narrow no
    // further, whatever the count of refinement steps allows.
    iso.upperRadius = R + 1e18;
    iso.paramRefinementSteps = std::numeric_limits<std::int32_t>::max();
    const Vec3d origin(0, 0, R + 1e17);
    std::size_t reads = 0;
    ShapeWithBudget(iso, &reads, [origin](FunContext* ctx) { return origin.z - ctx->point.z < 5e16 ? 1e16 : -1000; });
    ASSERT_NE(nullptr, Begin(Query(origin, Vec3d(0, 0, -1))));
    IsosurfaceRayState* s = nullptr;
    ASSERT_NO_THROW(s = StepToEvent(1000));
    EXPECT_TRUE(s->hitSurface);
    EXPECT_NEAR(5e16, s->nextDistance, 64);
    EXPECT_LT(reads, 100u);
}
