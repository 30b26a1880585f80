// An isosurface plugged into a root made by the module's factories, rendering a lit layer top at
// 1000 m with an overhanging slab that shadows the ground beneath it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "isosurface/IsoFixture.h"
#include "module/Factories.h"
#include "root/AtmosRoot.h"
#include "standin/HostData.h"
#include "standin/Lights.h"

namespace {

const Color kDiffuse(0.9, 0.91, 0.92);
const Color kAmbient(0.1, 0.1, 0.1);

// Ground at 1000 m, and a slab of solid from 2000 to 2500 m over |x - 10000| <= 3000, |y| <= 3000.
double HillAndSlab(FunContext* ctx) {
    const Vec3d& p = ctx->point;
    const double ground = ctx->altitude - 1000;
    const double slab =
        std::max({std::abs(ctx->altitude - 2250) - 250, std::abs(p.x - 10000) - 3000, std::abs(p.y) - 3000});
    return std::min(ground, slab);
}

class IsosurfaceUnderRoot : public ::testing::Test {
protected:
    void SetUp() override {
        R = globalCore->PlanetRadius();
        // Factories are never released (the module offers no way to): one of each serves all tests.
        static Plugin* const rootFactory = CreateFactory(1);
        static Plugin* const isoFactory = CreateFactory(2);
        rootObject.reset(rootFactory->Create());
        root = dynamic_cast<AtmosRoot*>(rootObject.get());
        ASSERT_NE(nullptr, root);
        Plugged* plugged = isoFactory->Create();
        iso = dynamic_cast<SAIsosurface*>(plugged);
        ASSERT_NE(nullptr, iso);
        root->SetSubPlug(3, plugged);  // the root's slots own it from here
        iso->params[SAIsosurface::kShape]->SetFunction(HillAndSlab);
        scene.lights.Add(&sun);
        root->Update(-1, &scene.ctx);
    }
    void SetTracedShadows(int on) {
        root->params[AtmosRoot::kTracedShadows]->Set(on, globalCore->editContext);
        root->Update(AtmosRoot::kTracedShadows, &scene.ctx);
    }
    Color Render(const Vec3d& from, const Vec3d& to) {
        RenderFlag rendering;
        root->RenderPrepare(&scene.ctx);
        Color colour(0.3, 0.6, 0.9);  // the colour behind: replaced at a surface
        root->Fog(&scene.ctx, &colour, &from, &to, 0);
        root->RenderEnd(&scene.ctx);
        return colour;
    }
    // The local vertical at the ground point below (x, 0, .): the normal of an altitude field.
    Vec3d GroundNormalBelow(double x) const {
        const double z = std::sqrt((R + 1000) * (R + 1000) - x * x);
        return Vec3d(x, 0, z) / (R + 1000);
    }

    double R = 0;
    CapturedLog log;
    TestScene scene;
    // The sun 60 degrees from the zenith of the z axis, towards +x.
    DirectionalLight sun{Vec3d(std::sqrt(3.0) / 2, 0, 0.5), Color(1, 1, 1)};
    std::unique_ptr<Plugged> rootObject;
    AtmosRoot* root = nullptr;
    SAIsosurface* iso = nullptr;
};

TEST_F(IsosurfaceUnderRoot, ARayStraightDownSeesAmbientTimesDiffusePlusTheSunsLambertTerm) {
    const Color c = Render(Vec3d(0, 0, R + 3000), Vec3d(0, 0, R + 500));
    const double cosine = Dot(GroundNormalBelow(0), sun.towards);  // 0.5
    ExpectColorNear(kAmbient * kDiffuse + kDiffuse * cosine, c, 1e-5);
    EXPECT_TRUE(iso->rayStack.empty());
    EXPECT_EQ(1, log.Count(" rays_fired=2"));  // the primary ray and one light ray
}

TEST_F(IsosurfaceUnderRoot, GroundUnderTheSlabGetsOnlyTheAmbientTermWithTracedShadows) {
    const Color c = Render(Vec3d(10000, 0, R + 1500), Vec3d(10000, 0, R + 500));
    ExpectColorNear(kAmbient * kDiffuse, c, 1e-9);
}

TEST_F(IsosurfaceUnderRoot, GroundUnderTheSlabGetsTheFullTermWithoutTracedShadows) {
    SetTracedShadows(0);
    const Color c = Render(Vec3d(10000, 0, R + 1500), Vec3d(10000, 0, R + 500));
    const double cosine = Dot(GroundNormalBelow(10000), sun.towards);
    ExpectColorNear(kAmbient * kDiffuse + kDiffuse * cosine, c, 1e-5);
}

TEST_F(IsosurfaceUnderRoot, ASegmentEndingAboveTheGroundPassesItsColour) {
    EXPECT_EQ(Color(0.3, 0.6, 0.9), Render(Vec3d(0, 0, R + 3000), Vec3d(0, 0, R + 1500)));
    EXPECT_TRUE(iso->rayStack.empty());
}

TEST_F(IsosurfaceUnderRoot, ARayStartingInsideTheSolidIsBlack) {
    EXPECT_EQ(Color(0, 0, 0), Render(Vec3d(10000, 0, R + 2250), Vec3d(10000, 0, R + 500)));
}

TEST_F(IsosurfaceUnderRoot, APreviewOfTheLayerLearnsAndPublishesTheStepScale) {
    scene.camera.eye = Vec3d(0, 0, R + 1500);
    const Vec3d directions[] = {Vec3d(0, 0, -1), Vec3d(0.1, 0, -1), Vec3d(0, 0, 1)};
    Color colours[3];
    ASSERT_EQ(1, root->SkyColors(&scene.ctx, directions, 3, colours));
    const double cosine = Dot(GroundNormalBelow(0), sun.towards);
    ExpectColorNear(kAmbient * kDiffuse + kDiffuse * cosine, colours[0], 1e-3);
    EXPECT_EQ(Color(0, 0, 0), colours[2]);  // upwards: nothing but sky
    EXPECT_EQ(0, iso->previewDepth);
    EXPECT_EQ(iso->paramStepScale, static_cast<SParam<double>*>(iso->params[SAIsosurface::kStepScale])->value);
    ASSERT_FALSE(HostData(*iso).notifications.empty());
    EXPECT_EQ(-2, HostData(*iso).notifications.back().what);
    EXPECT_EQ(9, HostData(*iso).notifications.back().index);
}

TEST_F(IsosurfaceUnderRoot, FrameEndReportsTheFramesStatistics) {
    Render(Vec3d(0, 0, R + 3000), Vec3d(0, 0, R + 500));
    const std::vector<std::string> messages = log.Entries();
    auto at = std::find(messages.begin(), messages.end(), "AtmosRoot RenderEnd called!");
    ASSERT_NE(messages.end(), at);
    std::vector<std::string> labels;
    for (++at; at != messages.end(); ++at)
        if (at->find("called") == std::string::npos) labels.push_back(at->substr(0, at->find('=') + 1));
    EXPECT_EQ((std::vector<std::string>{" rays_fired=", " total_steps=", " cached_samples=", " uncached_samples="}),
              labels);
}

}  // namespace

namespace {
struct OverBudget {};

// A surface layer that counts the root's steps and stops a ray that takes too many: a loop that
// would never end shows as a call over its budget instead of a hang.
class CountedSurface : public SAIsosurface {
public:
    void PrimaryStep(FunContext* ctx, SubAtmosRayState** state) override {
        if (++steps > 10000) throw OverBudget();
        SAIsosurface::PrimaryStep(ctx, state);
    }
    int steps = 0;
};

class SurfaceUnderRootSafety : public ::testing::Test {
protected:
    SurfaceUnderRootSafety() : R(globalCore->PlanetRadius()), surface(new CountedSurface) {
        root.SetSubPlug(0, surface);  // the root's slot owns it
        scene.lights.Add(&sun);
        root.Update(-1, &scene.ctx);
    }
    Color Trace(const Vec3d& from, const Vec3d& toOrDirection, int toInfinity) {
        Color colour(0.3, 0.6, 0.9);
        RenderFlag rendering;
        root.Fog(&scene.ctx, &colour, &from, &toOrDirection, toInfinity);
        return colour;
    }
    void SetAltitudes(double lower, double higher) {
        surface->params[SAIsosurface::kLowerAltitude]->Set(lower, globalCore->editContext);
        surface->params[SAIsosurface::kHigherAltitude]->Set(higher, globalCore->editContext);
        surface->Update(-1, &scene.ctx);
    }

    double R;
    CapturedLog log;
    TestScene scene;
    DirectionalLight sun{Vec3d(0, 0, 1), Color(1, 1, 1)};
    AtmosRoot root;
    CountedSurface* surface;
};
}  // namespace

TEST_F(SurfaceUnderRootSafety, ASegmentLongerThanTheInfiniteDistanceEndsThere) {
    // The layer's "no further event" lies at 1e50, beyond every end the root gives: an empty
    // layer stepped forever below a longer end, and a finished ray counted as a surface there.
    const Vec3d eye(0, 0, R + 3000);
    const Vec3d far = eye + Vec3d(1e60, 0, 0);
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty);
        SetAltitudes(empty ? 6000 : 0, empty ? 0 : 6000);
        surface->steps = 0;
        Color c;
        ASSERT_NO_THROW(c = Trace(eye, far, 0));
        EXPECT_EQ(c, Color(0.3, 0.6, 0.9));
        EXPECT_LT(surface->steps, 100);
    }
}

TEST_F(SurfaceUnderRootSafety, ADirectionTooLongToSquareIsFollowedAsAnyOther) {
    // Ground of the layer at 1000 m, straight below an eye at 3000 m.
    surface->params[SAIsosurface::kShape]->SetFunction([](FunContext* ctx) { return ctx->altitude - 1000; });
    const Vec3d eye(0, 0, R + 3000);
    const Color lit = Trace(eye, Vec3d(0, 0, -1), 1);
    EXPECT_NE(lit, Color(0.3, 0.6, 0.9));
    for (double length : {1e200, 1e-200}) {
        SCOPED_TRACE(length);
        Color c;
        ASSERT_NO_THROW(c = Trace(eye, Vec3d(0, 0, -length), 1));
        EXPECT_EQ(c, lit);
    }
}

TEST_F(SurfaceUnderRootSafety, ASkyChannelThatIsNoNumberShowsAsZero) {
    // Ground at 1000 m whose "Diffuse" gives no number in its red and an infinite blue.
    surface->params[SAIsosurface::kShape]->SetFunction([](FunContext* ctx) { return ctx->altitude - 1000; });
    surface->params[SAIsosurface::kDiffuse]->SetColorFunction(
        [](FunContext*) { return Color(std::nan(""), 0.5, std::numeric_limits<double>::infinity()); });
    scene.camera.eye = Vec3d(0, 0, R + 3000);
    const Vec3d directions[2] = {Vec3d(0, 0, -1), Vec3d(0, 0, 1)};
    Color colours[2];
    EXPECT_EQ(1, root.SkyColors(&scene.ctx, directions, 2, colours));
    EXPECT_EQ(0, colours[0].red);
    EXPECT_EQ(0, colours[0].blue);
    EXPECT_GT(colours[0].green, 0);
    EXPECT_EQ(Color(0, 0, 0), colours[1]);
}
