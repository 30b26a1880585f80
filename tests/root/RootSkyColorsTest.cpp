// Sky-preview batches, the obsolete two-argument entry and the OpenGL hook of the root.
#include "root/RootFixture.h"

namespace {

// Calls SkyColors with up to two directions and checks its return value, the colours, the journal
// and what it leaves behind in the context and the root. Batch fills the colours with a marker
// before each call, so a declined batch can be told from a black one. The tests follow the order
// of the root's decisions: preview quality is judged first, then the context point is moved, then
// the eye's distance is judged, and only then do the preview brackets and rays run. The remaining
// tests send ObsoleteFog through the virtual Fog and check that GLSetup keeps the preparation
// flag.
class RootSkyTest : public RootFixture {
protected:
    void SetUp() override {
        R = globalCore->PlanetRadius();
        a = Plug(0, "A");
        // Every ray meets a surface at 10 whose colour is 0.1 * ambientResponse.
        a->primaryScript = {{0}, {10, true, 0, Color(17, -2, 5)}};
        scene.camera.eye = Vec3d(0, 0, R + 1000);
    }
    int Batch(int count = 2) {
        // 9 lies outside the clamped range from 0 to 1, so an entry that still holds it was not
        // written.
        colours.assign(static_cast<std::size_t>(count), Color(9, 9, 9));
        return root.SkyColors(&scene.ctx, directions, count, colours.data());
    }

    double R = 0;
    ScriptedSubAtmos* a = nullptr;
    // The lengths 2 and 3 make it visible whether a direction was normalised. A batch must not ask
    // for more than these two.
    const Vec3d directions[2] = {Vec3d(0, 0, -2), Vec3d(3, 0, 0)};
    std::vector<Color> colours;
};

TEST_F(RootSkyTest, ABatchClampsEachChannelAndTracesFromTheEyeToInfinity) {
    scene.ctx.point = Vec3d(1, 2, 3);
    EXPECT_EQ(1, Batch());
    for (const Color& c : colours) EXPECT_EQ(Color(1, 0, 0.5), c);  // (1.7, -0.2, 0.5) clamped
    ASSERT_EQ(2u, a->queries.size());
    EXPECT_EQ(scene.camera.eye, a->queries[0].origin);
    EXPECT_EQ(Vec3d(0, 0, -1), a->queries[0].direction);
    EXPECT_EQ(Vec3d(1, 0, 0), a->queries[1].direction);
    EXPECT_EQ(5e49, a->queries[1].end);
    EXPECT_EQ(Vec3d(1e50, 1e50, 1e50), scene.ctx.point);
    // The context keeps the last direction as it was given, with length 3, although the query
    // received the unit vector. Unlike Fog, a batch does change the caller's context.
    EXPECT_EQ(directions[1], scene.ctx.direction);
}

TEST_F(RootSkyTest, PreviewBracketsSurroundTheRaysAndNoPreparationRuns) {
    ScriptedSubAtmos* hidden = Plug(3, "H");
    hidden->rayTraced = false;
    // The list is built again because rayTraced was changed after Plug. H then takes no part in
    // the rays but still gets both preview calls.
    root.rebuildLists();
    EXPECT_EQ(1, Batch(1));
    EXPECT_EQ((std::vector<std::string>{"A:PreviewBegin", "H:PreviewBegin", "A:RayBegin", "A:Step", "A:RayEnd",
                                        "A:PreviewEnd", "H:PreviewEnd"}),
              journal);
    EXPECT_TRUE(root.needsPreparation);
}

TEST_F(RootSkyTest, AnEmptyBatchStillBracketsThePreview) {
    EXPECT_EQ(1, Batch(0));
    EXPECT_EQ((std::vector<std::string>{"A:PreviewBegin", "A:PreviewEnd"}), journal);
}

TEST_F(RootSkyTest, PreviewQualityBelowOneHalfDeclinesTheBatch) {
    struct Case {
        double quality;
        int result;
    };
    // The limit itself is accepted: 0.5 runs and 0.49 does not. Declining at this point touches
    // neither the context point nor the colours.
    for (const Case& c : {Case{0.49, 0}, Case{0.5, 1}, Case{0, 0}, Case{10, 1}}) {
        SCOPED_TRACE(c.quality);
        SetValue<double>(AtmosRoot::kPreviewQuality, c.quality);
        scene.ctx.point = Vec3d(1, 2, 3);
        journal.clear();
        EXPECT_EQ(c.result, Batch());
        if (c.result == 0) {
            EXPECT_EQ(Vec3d(1, 2, 3), scene.ctx.point);
            EXPECT_TRUE(journal.empty());
            for (const Color& colour : colours) EXPECT_EQ(Color(9, 9, 9), colour);
        }
    }
}

TEST_F(RootSkyTest, ColoursFadeWithTheEyesDistanceFromThePlanet) {
    struct Case {
        double eyeRadii;
        int result;
        double fade;
    };
    // The fade is 1 up to 1.3 radii and falls linearly to 0 at 2: at 1.65 it is (2 - 1.65) / 0.7 =
    // 0.5. At exactly 2 the batch still succeeds, with black.
    const Case cases[] = {{1.0, 1, 1}, {1.3, 1, 1}, {1.65, 1, 0.5}, {1.93, 1, 0.1}, {2.0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eyeRadii);
        scene.camera.eye = Vec3d(0, 0, c.eyeRadii * R);
        EXPECT_EQ(c.result, Batch());
        // The fade comes after the clamping. At 0.5 the red channel is 1 * 0.5; fading the
        // unclamped 1.7 first would give 0.85.
        ExpectColorNear(Color(c.fade, 0, 0.5 * c.fade), colours[0], 1e-9);
    }
}

TEST_F(RootSkyTest, AnEyeBeyondTwoRadiiDeclinesAfterMovingTheContextPoint) {
    scene.camera.eye = Vec3d(0, 0, 2 * R + 1);
    scene.ctx.point = Vec3d(1, 2, 3);
    EXPECT_EQ(0, Batch());
    // The distance is judged after the point has been moved, so this refusal leaves a trace in the
    // context, unlike one for low quality.
    EXPECT_EQ(Vec3d(1e50, 1e50, 1e50), scene.ctx.point);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(Color(9, 9, 9), colours[0]);
}

TEST_F(RootSkyTest, ABatchSetsThePreviewFootprintAndLeavesIt) {
    scene.camera.previewFieldOfView = 0.5;
    scene.camera.imageWidth = 250;
    SetValue<double>(AtmosRoot::kDetail, 4.0);
    root.paramLowestDetailDistance = 777;
    Batch();
    // 0.5 / (4 * 250) = 0.0005 per unit of distance. The values stay in root.rayQuery after the
    // batch, so later rays start with them unless they are set again.
    EXPECT_DOUBLE_EQ(0.5 / (4.0 * 250), root.rayQuery.footprintSlope);
    EXPECT_EQ(777, root.rayQuery.footprintMaxDistance);
    EXPECT_DOUBLE_EQ(0.5 / (4.0 * 250), a->queries.at(0).footprintSlope);
}

// No camera, no eye to trace from: the batch is declined like one from too far away, after the
// context's point was moved.
TEST_F(RootSkyTest, WithoutACameraTheBatchIsDeclined) {
    scene.ctx.camera = nullptr;
    scene.ctx.point = Vec3d(1, 2, 3);
    EXPECT_EQ(0, Batch());
    EXPECT_EQ(Vec3d(1e50, 1e50, 1e50), scene.ctx.point);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(Color(9, 9, 9), colours[0]);
}

TEST_F(RootSkyTest, ARefusedRayGivesBlack) {
    a->refusePrimary = true;
    // A refused ray does not decline the batch: the result stays 1 and the entry is written as
    // black.
    EXPECT_EQ(1, Batch());
    EXPECT_EQ(Color(0, 0, 0), colours[0]);
}

TEST_F(RootSkyTest, ABatchMarksPreparationOutsideARender) {
    root.needsPreparation = false;
    {
        // The inner block limits the flag's lifetime, so the second batch runs outside a render.
        RenderFlag rendering;
        Batch();
        EXPECT_FALSE(root.needsPreparation);
        EXPECT_EQ(0, JournalCount("A:FrameBegin"));
    }
    SetValue<double>(AtmosRoot::kPreviewQuality, 0.0);  // even a declined batch marks it
    Batch();
    EXPECT_TRUE(root.needsPreparation);
}

// Records the call that ObsoleteFog forwards through the virtual Fog.
class RecordingRoot : public AtmosRoot {
public:
    void Fog(FunContext* ctx, Color* colour, const Vec3d* from, const Vec3d* to, int toInfinity) override {
        // The points are copied, because the pointers need not stay valid once the call has
        // returned.
        calls.push_back({*from, *to, toInfinity});
        AtmosRoot::Fog(ctx, colour, from, to, toInfinity);
    }
    struct Call {
        Vec3d from, to;
        int toInfinity;
    };
    std::vector<Call> calls;
};

TEST(RootObsoleteFog, LogsAndForwardsFromTheEyeToTheContextPointThroughTheVirtualFog) {
    CapturedLog log;
    TestScene scene;
    // No sub-atmosphere is plugged in, so the forwarded ray meets nothing and the colour stays as
    // it was.
    RecordingRoot root;
    scene.camera.eye = Vec3d(1, 2, 3);
    scene.ctx.point = Vec3d(4, 5, 6);
    Color colour(0.5, 0.5, 0.5);
    root.ObsoleteFog(&scene.ctx, &colour);
    ASSERT_EQ(1u, root.calls.size());
    EXPECT_EQ(Vec3d(1, 2, 3), root.calls[0].from);
    EXPECT_EQ(Vec3d(4, 5, 6), root.calls[0].to);
    EXPECT_EQ(0, root.calls[0].toInfinity);
    EXPECT_EQ(1, log.Count("Obsolete Fog Called!"));
    EXPECT_EQ(Color(0.5, 0.5, 0.5), colour);
}

TEST_F(RootFixture, ObsoleteFogAtTheEyeIsASegmentOfNoLengthThatLeavesTheColour) {
    ScriptedSubAtmos* a = Plug(0, "A");
    a->primaryScript = {{0, true, 0, Color(1, 1, 1)}};
    scene.camera.eye = Vec3d(7, 7, 7);
    scene.ctx.point = Vec3d(7, 7, 7);
    Color colour(0.5, 0.25, 0.125);
    root.ObsoleteFog(&scene.ctx, &colour);
    EXPECT_EQ(Color(0.5, 0.25, 0.125), colour);
    // The empty journal shows that the segment was dropped before any RayBegin.
    EXPECT_TRUE(journal.empty());
}

// Without a camera the segment starts at the context's point itself: it has no length.
TEST_F(RootFixture, ObsoleteFogWithoutACameraLeavesTheColour) {
    ScriptedSubAtmos* a = Plug(0, "A");
    a->primaryScript = {{0, true, 0, Color(1, 1, 1)}};
    scene.ctx.camera = nullptr;
    scene.ctx.point = Vec3d(7, 8, 9);
    Color colour(0.5, 0.25, 0.125);
    root.ObsoleteFog(&scene.ctx, &colour);
    EXPECT_EQ(Color(0.5, 0.25, 0.125), colour);
    EXPECT_TRUE(journal.empty());
    // The notice is logged even though no ray follows.
    EXPECT_EQ(1, log.Count("Obsolete Fog Called!"));
}

TEST_F(RootFixture, GLSetupLeavesThePreparationFlagAlone) {
    // Both values are tried, so that setting the flag and clearing it would each be noticed.
    for (bool flag : {false, true}) {
        root.needsPreparation = flag;
        root.GLSetup(nullptr);  // without a current GL context the call does nothing
        EXPECT_EQ(flag, root.needsPreparation);
    }
}

}  // namespace
