// The root's ray work with scripted sub-atmospheres: segments, event merging, refusals, lighting,
// traced shadows and the ending of every begun ray.
#include <cmath>

#include "root/RootFixture.h"

namespace {

// Plugs scripted sub-atmospheres into the root's slots, sends rays through Fog and checks the
// resulting colour together with the shared journal of calls. Trace covers bounded segments, while
// the tests of rays to infinity call root.Fog directly with a direction. The first tests script
// their own events; those built on RootLightingTest share one lit surface and vary the lights,
// light scripts and shadow settings. The root keeps its work-list order from one ray to the next,
// and the journal, queries and received lights pile up, so a test that traces repeatedly has to
// clear what it compares.
const Vec3d kFrom(0, 0, 0);
const Vec3d kTo(100, 0, 0);  // a segment of length 100 along x
// Three different non-zero channels, so an unchanged colour can be told from black and from the
// colours the scripts produce.
const Color kIncoming(0.25, 0.5, 0.75);

TEST_F(RootFixture, ARayWithoutSurfacesLeavesTheColourUnchanged) {
    ScriptedSubAtmos* a = Plug(0, "A");
    // RayBegin stands at 0, and the three steps lead to 40, to 80 and then off the script's end,
    // where the distance becomes 1e50. That lies beyond 100, so the third step is the last.
    a->primaryScript = {{0}, {40}, {80}};
    EXPECT_EQ(kIncoming, Trace(kFrom, kTo));
    EXPECT_EQ((std::vector<std::string>{"A:RayBegin", "A:Step", "A:Step", "A:Step", "A:RayEnd"}), journal);
}

TEST_F(RootFixture, TheSegmentIsHandedOverAsAUnitDirectionAndALength) {
    ScriptedSubAtmos* a = Plug(0, "A");
    // The difference is (3, 4, 0) with length 5, which gives the direction (0.6, 0.8, 0) and the
    // end distance 5.
    Trace(Vec3d(1, 2, 3), Vec3d(4, 6, 3));
    ASSERT_EQ(1u, a->queries.size());
    const RayQuery& q = a->queries[0];
    EXPECT_EQ(Vec3d(1, 2, 3), q.origin);
    ExpectVecNear(Vec3d(0.6, 0.8, 0), q.direction);
    EXPECT_EQ(0, q.start);
    EXPECT_DOUBLE_EQ(5, q.end);
    EXPECT_FALSE(q.isLightRay);
    EXPECT_EQ(0.001, q.footprintBase);
    EXPECT_NE(&scene.ctx, a->contexts[0]);  // a private copy, never the host's context
}

TEST_F(RootFixture, ARayToInfinityEndsAt5e49AlongTheNormalisedVector) {
    ScriptedSubAtmos* a = Plug(0, "A");
    a->primaryScript = {{0}, {1e49, true, 0, Color(1, 1, 1)}};
    Color colour = kIncoming;
    const Vec3d direction(0, -3, 4);
    // The final 1 turns the fourth argument from an end point into a direction, which need not
    // have unit length: (0, -3, 4) has length 5 and arrives as (0, -0.6, 0.8).
    root.Fog(&scene.ctx, &colour, &kFrom, &direction, 1);
    ASSERT_EQ(1u, a->queries.size());
    EXPECT_EQ(5e49, a->queries[0].end);
    ExpectVecNear(Vec3d(0, -0.6, 0.8), a->queries[0].direction);
    ExpectColorNear(Color(0.1, 0.1, 0.1), colour);  // the surface at 1e49 lies inside
}

TEST_F(RootFixture, NoFurtherEventOf1e50IsNeverInsideARayToInfinity) {
    ScriptedSubAtmos* a = Plug(0, "A");
    // 1e50 is also the distance an exhausted script reports. The ray ends at 5e49, so even an
    // event marked as a surface there stays outside and the colour is kept.
    a->primaryScript = {{0}, {1e50, true, 0, Color(1, 1, 1)}};
    Color colour = kIncoming;
    const Vec3d direction(1, 0, 0);
    root.Fog(&scene.ctx, &colour, &kFrom, &direction, 1);
    EXPECT_EQ(kIncoming, colour);
}

// Neither a segment of no length nor a zero vector can be normalised. The root gives up before the
// first RayBegin, which the empty journal shows for both calls together.
TEST_F(RootFixture, SegmentsWithoutADirectionLeaveTheColourUnchanged) {
    ScriptedSubAtmos* a = Plug(0, "A");
    a->primaryScript = {{0, true, 0, Color(1, 1, 1)}};
    EXPECT_EQ(kIncoming, Trace(Vec3d(5, 5, 5), Vec3d(5, 5, 5)));
    Color colour = kIncoming;
    const Vec3d zero(0, 0, 0);
    root.Fog(&scene.ctx, &colour, &kFrom, &zero, 1);
    EXPECT_EQ(kIncoming, colour);
    EXPECT_TRUE(journal.empty());
}

TEST_F(RootFixture, ASurfaceExactlyAtTheEndIsOutsideTheSegment) {
    struct Case {
        double distance;
        bool inside;
    };
    for (const Case& c : {Case{100, false}, Case{100.5, false}, Case{99.999, true}, Case{0, true}}) {
        SCOPED_TRACE(c.distance);
        ScriptedSubAtmos* a = Plug(0, "A");
        // The leading event at 0 uses up the step that follows RayBegin, because a surface
        // reported by RayBegin itself is not consulted. The surface under test arrives with that
        // step, even at distance 0, and 2 times the ambient 0.1 gives 0.2.
        a->primaryScript = {{0}, {c.distance, true, 0, Color(2, 2, 2)}};
        const Color result = Trace(kFrom, kTo);
        EXPECT_EQ(c.inside ? Color(0.2, 0.2, 0.2) : kIncoming, result);
    }
}

TEST_F(RootFixture, RayBeginsSurfaceIsSteppedPastWithoutBeingConsulted) {
    ScriptedSubAtmos* a = Plug(0, "A");
    a->primaryScript = {{5, true, 0, Color(1, 1, 1)}};
    // nextDistance 5 < end: stepped once right after RayBegin, whatever hitSurface says.
    EXPECT_EQ(kIncoming, Trace(kFrom, kTo));
    // The single step runs off the one-event script to 1e50, so no surface is left to be found.
    EXPECT_EQ((std::vector<std::string>{"A:RayBegin", "A:Step", "A:RayEnd"}), journal);
}

TEST_F(RootFixture, TheNearestEventIsAlwaysSteppedNext) {
    ScriptedSubAtmos* a = Plug(0, "A");
    ScriptedSubAtmos* b = Plug(1, "B");
    // After the begin pass A stands at 10 and B at 20. A steps to 30 and falls behind B; B steps
    // to its surface at 25, which is still nearer than 30 and ends the ray. A's surface at 50 is
    // not reached, so only green shows.
    a->primaryScript = {{0}, {10}, {30}, {50, true, 0, Color(1, 0, 0)}};
    b->primaryScript = {{0}, {20}, {25, true, 0, Color(0, 1, 0)}};
    ExpectColorNear(Color(0, 0.1, 0), Trace(kFrom, kTo));
    EXPECT_EQ((std::vector<std::string>{"A:RayBegin", "A:Step", "B:RayBegin", "B:Step", "A:Step", "B:Step", "B:RayEnd",
                                        "A:RayEnd"}),
              journal);
    ASSERT_EQ(2u, root.primaryWorkList.size());
    EXPECT_EQ(b, root.primaryWorkList[0].subAtmos);  // the next ray starts from this order
    // The order outlives the ray but the states do not: a pointer kept here would refer to a ray
    // that has already ended.
    EXPECT_EQ(nullptr, root.primaryWorkList[0].state);
    EXPECT_EQ(nullptr, root.primaryWorkList[1].state);
}

TEST_F(RootFixture, AnEntryMovesBehindEveryEntryWithAnEqualDistance) {
    ScriptedSubAtmos* a = Plug(0, "A");
    ScriptedSubAtmos* b = Plug(1, "B");
    // Both stand at 10 after the begin pass. A steps to 20 and goes behind B, then B steps to 20
    // and goes behind A's equal distance. That leaves A in front, so its red surface wins.
    a->primaryScript = {{0}, {10}, {20, true, 0, Color(1, 0, 0)}};
    b->primaryScript = {{0}, {10}, {20, true, 0, Color(0, 1, 0)}};
    // A stepped first (list order at equal distances), then B goes ahead of A's equal 20.
    ExpectColorNear(Color(0.1, 0, 0), Trace(kFrom, kTo));
    EXPECT_EQ((std::vector<std::string>{"A:RayBegin", "A:Step", "B:RayBegin", "B:Step", "A:Step", "B:Step", "A:RayEnd",
                                        "B:RayEnd"}),
              journal);
}

TEST_F(RootFixture, TheNextRayBeginsInTheOrderThePreviousOneLeft) {
    ScriptedSubAtmos* a = Plug(0, "A");
    ScriptedSubAtmos* b = Plug(1, "B");
    a->primaryScript = {{0}, {10}, {30}};
    b->primaryScript = {{0}, {20}};
    // A steps to 30 and falls behind B at 20. B then runs out to 1e50 and falls behind A, and
    // finally A runs out too and goes behind B's equal 1e50.
    Trace(kFrom, kTo);  // leaves [B, A]
    journal.clear();
    // With identical distances the inherited order decides: B begins and steps first, falls behind
    // A at 10, and is in front again once A has reached the equal 15. From slot order the result
    // would be red.
    a->primaryScript = {{0}, {10}, {15, true, 0, Color(1, 0, 0)}};
    b->primaryScript = {{0}, {10}, {15, true, 0, Color(0, 1, 0)}};
    ExpectColorNear(Color(0, 0.1, 0), Trace(kFrom, kTo));
    EXPECT_EQ((std::vector<std::string>{"B:RayBegin", "B:Step", "A:RayBegin", "A:Step", "B:Step", "A:Step", "B:RayEnd",
                                        "A:RayEnd"}),
              journal);
    root.rebuildLists();  // a rebuild restores slot order
    EXPECT_EQ(a, root.primaryWorkList[0].subAtmos);
}

TEST_F(RootFixture, ARefusedPrimaryRayBlackensTheSegmentAndEndsTheRaysBegunBeforeIt) {
    ScriptedSubAtmos* a = Plug(0, "A");
    ScriptedSubAtmos* b = Plug(1, "B");
    ScriptedSubAtmos* c = Plug(2, "C");
    a->primaryScript = {{0}};
    b->refusePrimary = true;
    // B refuses by leaving its state null, so it gets no RayEnd, and C is not asked at all. The
    // result is black, not the incoming colour.
    EXPECT_EQ(Color(0, 0, 0), Trace(kFrom, kTo));
    EXPECT_EQ((std::vector<std::string>{"A:RayBegin", "A:Step", "B:RayBegin", "A:RayEnd"}), journal);
    EXPECT_EQ(0, a->LiveRays() + b->LiveRays() + c->LiveRays());
    // A refused primary ray leaves no log entry, whereas a refused light ray does.
    EXPECT_TRUE(log.Entries().empty());
}

// Gives each lighting test the same surface. Its ambient term alone is 0.1 * 0.5 = 0.05 per
// channel, and an unblocked white light adds the reflectance (1, 0.5, 0.25), making (1.05, 0.55,
// 0.3). These two colours stand for blocked and visible in the tests below.
class RootLightingTest : public RootFixture {
protected:
    void SetUp() override {
        a = Plug(0, "A");
        // A surface at distance 10 along x; light rays start at 9.
        a->primaryScript = {{0}, {10, true, 9, Color(0.5, 0.5, 0.5), Color(1, 0.5, 0.25)}};
    }
    ScriptedSubAtmos* a = nullptr;
};

TEST_F(RootLightingTest, LightsOfKinds124ReachAddLightAndAmbientIsAdded) {
    root.paramTracedShadows = false;
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    TestLight* point = scene.AddLight(kPointLight, Color(0.2, 0.2, 0.2), Vec3d(10, 0, 30));
    scene.AddLight(3, Color(7, 7, 7), Vec3d(0, 0, -1));  // a kind the root skips
    scene.AddLight(kSpotLight, Color(0.1, 0.1, 0.1), Vec3d(10, 40, 0));
    // (1 + 0.2 + 0.1) * (1, 0.5, 0.25) + 0.1 * 0.5
    ExpectColorNear(Color(1.35, 0.7, 0.375), Trace(kFrom, kTo));
    ASSERT_EQ(3u, a->lights.size());
    ExpectVecNear(Vec3d(0, 0, -1), a->lights[0].direction);
    ExpectVecNear(Vec3d(0, 0, -1), a->lights[1].direction);  // from (10, 0, 30) down to (10, 0, 0)
    ExpectVecNear(Vec3d(0, -1, 0), a->lights[2].direction);
    EXPECT_EQ(Color(0.2, 0.2, 0.2), a->lights[1].colour);
    for (const ReceivedLight& l : a->lights) {
        EXPECT_EQ(Vec3d(10, 0, 0), l.contextPoint);
        // No light ray has run in between, so the root still hands over the state it holds.
        EXPECT_FALSE(l.stateWasNull);
    }
    // The light is evaluated at the surface point itself, not at the light ray's start at 9.
    EXPECT_EQ(Vec3d(10, 0, 0), point->illuminatedAt.at(0));
    for (const RayQuery& q : a->queries) EXPECT_FALSE(q.isLightRay);
}

TEST_F(RootLightingTest, ADirectionalLightIsTestedTowardsTheLightFromTheLightRayDistance) {
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    root.rayQuery.footprintSlope = 0.01;
    ExpectColorNear(Color(1.05, 0.55, 0.3), Trace(kFrom, kTo));
    ASSERT_EQ(2u, a->queries.size());
    const RayQuery& q = a->queries[1];
    EXPECT_TRUE(q.isLightRay);
    // The light ray starts at lightRayDistance 9, short of the surface at 10, and runs against the
    // direction in which the light travels.
    EXPECT_EQ(Vec3d(9, 0, 0), q.origin);
    EXPECT_EQ(Vec3d(0, 0, 1), q.direction);
    EXPECT_EQ(0, q.start);
    EXPECT_EQ(5e49, q.end);
    // The light ray takes over the width the primary footprint has reached at its start: 0.001 +
    // 0.01 * 9 = 0.091.
    EXPECT_DOUBLE_EQ(0.001 + 0.01 * 9, q.footprintBase);
    EXPECT_EQ(0.001, root.rayQuery.footprintBase);  // put back after the light ray
    ASSERT_EQ(1u, a->lights.size());
    // Beginning the light ray moves the live states of a ScriptedSubAtmos, so the reference from
    // before it is out of date. The null makes AddLight supply the current one; reading the old
    // one would bring NaN into the colour.
    EXPECT_TRUE(a->lights[0].stateWasNull);  // the root asks AddLight for the current reference
    EXPECT_EQ(Color(1, 1, 1), a->lights[0].colour);
}

TEST_F(RootLightingTest, TheLightRayFootprintStopsGrowingAtTheMaximumDistance) {
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    root.rayQuery.footprintSlope = 0.01;
    // The start at 9 lies beyond this limit, so the growth is counted over 4 only and the base
    // becomes 0.041 instead of 0.091.
    root.rayQuery.footprintMaxDistance = 4;
    Trace(kFrom, kTo);
    EXPECT_DOUBLE_EQ(0.001 + 0.01 * 4, a->queries.at(1).footprintBase);
}

TEST_F(RootLightingTest, ALightWithAPositionIsTestedUpToThatPosition) {
    // Seen from the start at (9, 0, 0) the light is (0, 30, 40) away, which makes the length 50
    // and the direction (0, 0.6, 0.8).
    scene.AddLight(kPointLight, Color(1, 1, 1), Vec3d(9, 30, 40));
    a->lightScript = {{0}, {50, true}};  // a surface at the light itself does not block it
    ExpectColorNear(Color(1.05, 0.55, 0.3), Trace(kFrom, kTo));
    const RayQuery& q = a->queries.at(1);
    EXPECT_DOUBLE_EQ(50, q.end);
    ExpectVecNear(Vec3d(0, 0.6, 0.8), q.direction);
}

TEST_F(RootLightingTest, ALightAtTheLightRaysStartIsNotTestedAndCountsAsVisible) {
    scene.AddLight(kPointLight, Color(1, 1, 1), Vec3d(9, 0, 0));  // exactly at lightRayDistance 9
    // A light ray would be blocked at once by this surface, so the lit colour shows that none was
    // begun. The surface at 10 still has a distance of 1 to the light, so the light's own
    // direction is defined.
    a->lightScript = {{0, true}};
    ExpectColorNear(Color(1.05, 0.55, 0.3), Trace(kFrom, kTo));
    EXPECT_EQ(0, JournalCount("A:LightRayBegin"));
    EXPECT_EQ(0.001, root.rayQuery.footprintBase);
}

TEST_F(RootLightingTest, BlockedLightsReachAddLightAsBlackAfterTheLightRayEnded) {
    struct Case {
        const char* name;
        Script lightScript;
        std::vector<std::string> lightJournal;
    };
    // Unlike a primary ray, a light ray does heed a surface reported by RayBegin: the first case
    // ends without a step. The other two need the step after RayBegin and one step of the event
    // loop.
    const Case cases[] = {
        {"found at RayBegin", {{2, true}}, {"A:LightRayBegin", "A:RayEnd"}},
        {"found by the first step", {{0}, {3, true}}, {"A:LightRayBegin", "A:Step", "A:RayEnd"}},
        {"found in the event loop", {{0}, {1}, {3, true}}, {"A:LightRayBegin", "A:Step", "A:Step", "A:RayEnd"}},
    };
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->lightScript = c.lightScript;
        a->lights.clear();
        journal.clear();
        ExpectColorNear(Color(0.05, 0.05, 0.05), Trace(kFrom, kTo));
        std::vector<std::string> expected = {"A:RayBegin", "A:Step"};
        expected.insert(expected.end(), c.lightJournal.begin(), c.lightJournal.end());
        // The light ray has to end before AddLight, because AddLight writes to the newest state on
        // the stack. With the light ray still live, the colour would go to its state and be lost.
        // A blocked light is still passed on, as black.
        expected.insert(expected.end(), {"A:AddLight", "A:RayEnd"});
        EXPECT_EQ(expected, journal);
        ASSERT_EQ(1u, a->lights.size());
        EXPECT_EQ(Color(0, 0, 0), a->lights[0].colour);
    }
}

TEST_F(RootLightingTest, AnySubAtmosphereCanBlockTheLight) {
    ScriptedSubAtmos* b = Plug(1, "B");
    b->primaryScript = {{0}};
    // A's own events hold no surface; the light is blocked by B's at 7, which comes before A's
    // event at 50. The surface being lit belongs to A, so the blocker need not be the
    // sub-atmosphere that is lit.
    a->lightScript = {{0}, {5}, {50}};
    b->lightScript = {{0}, {2}, {7, true}};
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    ExpectColorNear(Color(0.05, 0.05, 0.05), Trace(kFrom, kTo));
    EXPECT_EQ(Begun(), Ended());
    EXPECT_EQ(0, a->LiveRays() + b->LiveRays());
}

TEST_F(RootLightingTest, ARefusedLightRayCountsAsBlocked) {
    ScriptedSubAtmos* b = Plug(1, "B");
    b->primaryScript = {{1e50}};
    b->refuseLight = true;
    // An event at 1e50 lies outside the light ray, so A begins without a step and B's refusal is
    // what blocks the light. A's light ray is ended, B's refused one is not, and both primary rays
    // end later as usual.
    a->lightScript = {{1e50}};
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    ExpectColorNear(Color(0.05, 0.05, 0.05), Trace(kFrom, kTo));
    EXPECT_EQ(1, log.Count("opacity ray rejected."));
    EXPECT_EQ((std::vector<std::string>{"A:RayBegin", "A:Step", "B:RayBegin", "A:LightRayBegin", "B:LightRayBegin",
                                        "A:RayEnd", "A:AddLight", "A:RayEnd", "B:RayEnd"}),
              journal);
}

TEST_F(RootLightingTest, WithTracedShadowsOffNoLightRayIsTraced) {
    // Goes through the parameter and Update, where other tests set paramTracedShadows directly.
    SetValue<int>(AtmosRoot::kTracedShadows, 0);
    root.Update(AtmosRoot::kTracedShadows, &scene.ctx);
    // This surface would block the light right at RayBegin if a light ray were traced.
    a->lightScript = {{2, true}};
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    ExpectColorNear(Color(1.05, 0.55, 0.3), Trace(kFrom, kTo));
    EXPECT_EQ(1u, a->queries.size());
    EXPECT_EQ(0, JournalCount("A:LightRayBegin"));
}

// With a limit of 1 the loop makes two steps, to the events 2 and 3, so a blocker at 3 is found
// and one at 4 is missed. With a limit of 2 it also reaches 4, but not 5. Running out of steps
// counts as visible, not as blocked.
TEST_F(RootLightingTest, MaxStepsLimitsTheLightRayEventLoopToOneMoreStep) {
    struct Case {
        int maxSteps;
        std::size_t blockerIndex;  // script index of the blocking surface
        bool blocked;
    };
    // Index 1 comes with the step after RayBegin; the loop's steps bring 2, 3, ...
    const Case cases[] = {{1, 3, true}, {1, 4, false}, {2, 4, true}, {2, 5, false}, {1000000, 40, true}};
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockerIndex);
        root.paramMaxSteps = c.maxSteps;
        a->lightScript.clear();
        // Plain events at 0, 1, 2 and so on stand in front of the blocker, so its index equals the
        // number of steps needed to reach it.
        for (std::size_t i = 0; i < c.blockerIndex; ++i) a->lightScript.push_back({static_cast<double>(i)});
        a->lightScript.push_back({static_cast<double>(c.blockerIndex), true});
        const Color expected = c.blocked ? Color(0.05, 0.05, 0.05) : Color(1.05, 0.55, 0.3);
        ExpectColorNear(expected, Trace(kFrom, kTo));
        EXPECT_EQ(Begun(), Ended());
    }
}

TEST_F(RootLightingTest, TheLightListIsWalkedWithItsOwnCursorForEverySurface) {
    root.paramTracedShadows = false;
    scene.AddLight(kDirectionalLight, Color(0.5, 0.5, 0.5), Vec3d(0, 0, -1));
    scene.AddLight(kDirectionalLight, Color(0.25, 0.25, 0.25), Vec3d(0, -1, 0));
    const Color first = Trace(kFrom, kTo);
    // A second ray gives the same sum only if the walk starts at the head of the list again. The
    // lights add 0.75 * (1, 0.5, 0.25) to the ambient 0.05.
    EXPECT_EQ(first, Trace(kFrom, kTo));
    ExpectColorNear(Color(0.8, 0.425, 0.2375), first);
}

TEST_F(RootLightingTest, TheSurfacePointIsSetOnAPrivateCopyAndAmbientIsEvaluatedThere) {
    root.paramTracedShadows = false;
    scene.ctx.point = Vec3d(1, 2, 3);
    scene.ctx.pointCopy = Vec3d(4, 5, 6);
    std::vector<Vec3d> points, copies;
    // The recorded points show where the ambient parameter is evaluated, and the vectors of length
    // one below show that this happens once per surface.
    root.params[AtmosRoot::kAmbient]->SetColorFunction([&](FunContext* ctx) {
        points.push_back(ctx->point);
        copies.push_back(ctx->pointCopy);
        return Color(ctx->point.x, 0, 1);  // (10, 0, 1) at the surface
    });
    // (10, 0, 1) * (0.5, 0.5, 0.5), no lights
    ExpectColorNear(Color(5, 0, 0.5), Trace(kFrom, kTo));
    EXPECT_EQ(std::vector<Vec3d>{Vec3d(10, 0, 0)}, points);
    EXPECT_EQ(std::vector<Vec3d>{Vec3d(10, 0, 0)}, copies);
    EXPECT_EQ(Vec3d(1, 2, 3), scene.ctx.point);  // the host's context is not changed
    EXPECT_EQ(Vec3d(4, 5, 6), scene.ctx.pointCopy);
}

TEST_F(RootLightingTest, TheLightRayHasAPrivateCopyOfTheSurfaceContext) {
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    Trace(kFrom, kTo);
    ASSERT_EQ(2u, a->contexts.size());
    EXPECT_NE(&scene.ctx, a->contexts[1]);
    // Only addresses are compared, as the copies may be gone by now. The primary ray's copy is
    // still in use while the light ray runs, so the two cannot share an address.
    EXPECT_NE(a->contexts[0], a->contexts[1]);  // not the primary ray's copy either
}

TEST_F(RootLightingTest, ASurfaceFoundInTheLightRaysBeginPassEndsThatEntryAndThoseBeforeIt) {
    ScriptedSubAtmos* b = Plug(1, "B");
    ScriptedSubAtmos* c = Plug(2, "C");
    b->primaryScript = {{1e50}};
    c->primaryScript = {{1e50}};
    a->lightScript = {{0}, {20}};       // stepped once, no surface inside
    b->lightScript = {{0}, {4, true}};  // its first step finds a surface inside: blocked
    // C's surface would block too, but B has already decided the result, so C's light ray is not
    // begun and must not be ended. C's primary ray still ends with the others.
    c->lightScript = {{0, true}};
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    ExpectColorNear(Color(0.05, 0.05, 0.05), Trace(kFrom, kTo));
    EXPECT_EQ((std::vector<std::string>{"A:RayBegin", "A:Step", "B:RayBegin", "C:RayBegin", "A:LightRayBegin", "A:Step",
                                        "B:LightRayBegin", "B:Step", "A:RayEnd", "B:RayEnd", "A:AddLight", "A:RayEnd",
                                        "B:RayEnd", "C:RayEnd"}),
              journal);
    EXPECT_EQ(Color(0, 0, 0), a->lights.at(0).colour);
    EXPECT_EQ(0, a->LiveRays() + b->LiveRays() + c->LiveRays());
}

TEST_F(RootLightingTest, WithoutALightListTheSurfaceShowsItsAmbientTermAlone) {
    // A context may come without a light list; the root then skips the lighting and calls no
    // AddLight.
    scene.ctx.lights = nullptr;
    ExpectColorNear(Color(0.05, 0.05, 0.05), Trace(kFrom, kTo));
    EXPECT_TRUE(a->lights.empty());
}

TEST_F(RootLightingTest, EveryBegunRayIsEndedOnEveryPath) {
    ScriptedSubAtmos* b = Plug(1, "B");
    b->primaryScript = {{0}, {60}};
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    scene.AddLight(kPointLight, Color(1, 1, 1), Vec3d(0, 0, 50));
    // The scripts cover a light ray that meets nothing, one blocked by the first step, one blocked
    // at RayBegin and one that runs out of events. Each is traced with and without a refusal by B.
    const Script lightScripts[] = {{}, {{0}, {1, true}}, {{3, true}}, {{0}, {1}, {2}}};
    for (const Script& s : lightScripts) {
        a->lightScript = s;
        b->lightScript = s;
        for (bool refuse : {false, true}) {
            b->refuseLight = refuse;
            Trace(kFrom, kTo);
            EXPECT_EQ(Begun(), Ended());
            EXPECT_EQ(0, a->LiveRays() + b->LiveRays());
            // LiveRays cannot show one end too many, because RayEnd on an empty stack pops
            // nothing, so those calls are counted separately.
            EXPECT_EQ(0, a->endsOnEmptyStack + b->endsOnEmptyStack);
        }
    }
}

}  // namespace
