// The render threads' clones of one fog share the shadow map of their frame: each node is
// computed once, by whichever clone needs it first, and every clone reads the same profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/ShellGeometry.h"
#include "fog/FogTestHost.h"
#include "module/Factories.h"
#include "standin/HostData.h"

namespace {
using Fog = AVolumetricFog;

constexpr int kWidth = 24;
constexpr int kHeight = 16;

// A fog shell of 6000 m, the eye in it at 3000 m looking down on the ground, the sun high and to
// the side; the shadowing medium varies with position, so that every node has its own profile.
class SharedShadowMap : public ::testing::Test {
protected:
    SharedShadowMap() : scene(Vec3d(0, 0, PlanetR() + 3000)) {
        static AVolumetricFogPlug factory;
        RegisterPlugin(&factory);
        scene.Add<DirectionalLight>(kTowardsSun, Color(1, 1, 1));
        SetParam(master, Fog::kShadingMode, 3.0);
        SetParam(master, Fog::kCaching, 0.0);  // the sample cache would tie each pixel to its neighbours
        SetParam(master, Fog::kShadowAbsorbance, Color(0.1, 0.2, 0.3));
        master.params[Fog::kShadowDensity]->SetFunction(
            [](FunContext* c) { return 1 + 0.5 * std::sin(c->point.x / 900.0) * std::cos(c->point.y / 700.0); });
        SetParam(master, Fog::kDensity, 0.5);
    }

    std::unique_ptr<Fog> cloneOf(Fog& origin) { return std::unique_ptr<Fog>(dynamic_cast<Fog*>(origin.Clone(0, 0))); }

    // Renders rows r, r + n, ... on thread r's clone, as the reference host deals them.
    std::vector<Color> render(const std::vector<Fog*>& clones) {
        std::vector<Color> image(kWidth * kHeight);
        RenderFlag rendering(1);
        for (Fog* fog : clones) fog->RenderPrepare(&scene.ctx);
        const int n = static_cast<int>(clones.size());
        std::vector<LightList> lights(clones.size());  // a light list's cursor serves one thread
        for (LightList& list : lights)
            for (Light* light = scene.lights.First(); light != nullptr; light = scene.lights.Next()) list.Add(light);
        std::vector<std::thread> threads;
        for (int t = 0; t < n; ++t)
            threads.emplace_back([&, t] {
                FunContext ctx = scene.ctx;
                ctx.lights = &lights[t];
                for (int row = t; row < kHeight; row += n)
                    for (int column = 0; column < kWidth; ++column)
                        image[row * kWidth + column] = pixel(*clones[t], ctx, column, row);
            });
        for (std::thread& thread : threads) thread.join();
        return image;
    }

    Color pixel(Fog& fog, FunContext ctx, int column, int row) const {
        const Vec3d eye = scene.camera.eye;
        Vec3d D(((column + 0.5) / kWidth - 0.5) * 1.6, ((row + 0.5) / kHeight - 0.5) * 1.2, -1);
        D = D / D.Length();
        double nearDist, farDist;
        Color colour(0.2, 0.3, 0.4);
        if (!IntersectShell(eye, D, PlanetR(), &nearDist, &farDist)) return colour;
        const Vec3d ground = eye + D * nearDist;
        fog.Fog(&ctx, &colour, &eye, &ground, 0);
        return colour;
    }

    static std::uint64_t shadowReads(const Fog& fog) { return HostData(*fog.params[Fog::kShadowDensity]).evaluations; }

    const Vec3d kTowardsSun{0.3, 0.2, 0.93};
    CapturedLog log;
    TestScene scene;
    Fog master;
};

TEST_F(SharedShadowMap, ClonesOnSeveralThreadsFillEachNodeOnceAndRenderTheSingleThreadsImage) {
    std::vector<Color> single;
    std::uint64_t singleReads = 0;
    std::int32_t singleBlocks = 0;
    {
        std::unique_ptr<Fog> one = cloneOf(master);
        const std::uint64_t before = shadowReads(*one);
        single = render({one.get()});
        singleReads = shadowReads(*one) - before;
        singleBlocks = one->shadowMap.blockCount;
    }
    ASSERT_GT(singleReads, 0u);

    std::vector<std::unique_ptr<Fog>> clones;
    std::vector<Fog*> fogs;
    std::vector<std::uint64_t> before;
    for (int i = 0; i < 4; ++i) {
        clones.push_back(cloneOf(master));
        fogs.push_back(clones.back().get());
        before.push_back(shadowReads(*fogs.back()));
    }
    const std::vector<Color> shared = render(fogs);

    std::uint64_t reads = 0;
    std::int32_t blocks = 0;
    for (int i = 0; i < 4; ++i) {
        reads += shadowReads(*fogs[i]) - before[i];
        blocks += fogs[i]->shadowMap.blockCount;
    }
    EXPECT_EQ(reads, singleReads);
    EXPECT_EQ(blocks, singleBlocks);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        ASSERT_EQ(shared[i].red, single[i].red) << "pixel " << i;
        ASSERT_EQ(shared[i].green, single[i].green) << "pixel " << i;
        ASSERT_EQ(shared[i].blue, single[i].blue) << "pixel " << i;
    }
    // Every clone logs its own preparation; the last to let the map go releases its blocks.
    clones.clear();
    EXPECT_EQ(log.CountStartingWith("vector that must be at center:"), 5);
    EXPECT_EQ(log.Count("Cleanup bug"), 0);
}

TEST_F(SharedShadowMap, AnEditedCloneNoLongerSeesTheOthersMap) {
    std::unique_ptr<Fog> a = cloneOf(master);
    std::unique_ptr<Fog> b = cloneOf(master);
    RenderFlag rendering(1);
    a->Prepare(&scene.ctx);
    b->Prepare(&scene.ctx);
    const FunContext at = scene.ctx;
    const Color seenByBoth = a->shadowMap.CellTransmittance(at, 512, 512, 0.5);
    std::uint64_t bReads = shadowReads(*b);
    EXPECT_EQ(b->shadowMap.CellTransmittance(at, 512, 512, 0.5), seenByBoth);
    EXPECT_EQ(shadowReads(*b), bReads);  // a's node, not computed again

    SetParam(*b, Fog::kShadowDensity, 3.0);
    // b keeps the node it had, but fills the rest of its map with its own medium.
    EXPECT_EQ(b->shadowMap.CellTransmittance(at, 512, 512, 0.5), seenByBoth);
    const Color fromA = a->shadowMap.CellTransmittance(at, 600, 500, 0.5);
    bReads = shadowReads(*b);
    const Color fromB = b->shadowMap.CellTransmittance(at, 600, 500, 0.5);
    EXPECT_GT(shadowReads(*b), bReads);
    EXPECT_NE(fromB, fromA);

    Fog alone;  // the edited medium, prepared by a fog that shares with nobody
    SetParam(alone, Fog::kShadowAbsorbance, Color(0.1, 0.2, 0.3));
    SetParam(alone, Fog::kShadowDensity, 3.0);
    alone.Prepare(&scene.ctx);
    EXPECT_EQ(alone.shadowMap.CellTransmittance(at, 600, 500, 0.5), fromB);
    // Nor does a see what b computes now.
    const std::uint64_t aReads = shadowReads(*a);
    b->shadowMap.CellTransmittance(at, 700, 400, 0.5);
    a->shadowMap.CellTransmittance(at, 700, 400, 0.5);
    EXPECT_GT(shadowReads(*a), aReads);
}

TEST_F(SharedShadowMap, APreparationWithAnotherEyeOrSunMakesAMapOfItsOwn) {
    struct Case {
        const char* what;
        Vec3d eyeShift;
        Vec3d towardsSun;
        bool shares;
    };
    const Case cases[] = {
        {"the same eye and sun", Vec3d(0, 0, 0), kTowardsSun, true},
        {"another eye", Vec3d(10, 0, 0), kTowardsSun, false},
        {"another sun", Vec3d(0, 0, 0), Vec3d(0.3, 0.25, 0.93), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Fog> a = cloneOf(master);
        std::unique_ptr<Fog> b = cloneOf(master);
        TestScene other(scene.camera.eye + c.eyeShift);
        other.Add<DirectionalLight>(c.towardsSun, Color(1, 1, 1));
        RenderFlag rendering(1);
        a->Prepare(&scene.ctx);
        b->Prepare(&other.ctx);
        a->shadowMap.CellTransmittance(scene.ctx, 512, 512, 0.5);
        const std::uint64_t before = shadowReads(*b);
        b->shadowMap.CellTransmittance(other.ctx, 512, 512, 0.5);
        EXPECT_EQ(shadowReads(*b) == before, c.shares);
    }
}
TEST_F(SharedShadowMap, ClonesThatMakeTheSameChangeShareAgain) {
    using Change = std::function<void(Fog&)>;
    const Change none = [](Fog&) {};
    const Change step = [](Fog& f) { f.AnimationUpdate(); };
    const auto shadowDensity = [](double value) {
        return [value](Fog& f) { SetParam(f, Fog::kShadowDensity, value); };
    };
    const Change shadowFunction = [](Fog& f) {
        f.params[Fog::kShadowDensity]->SetFunction([](FunContext*) { return 2.0; });
        f.Update(Fog::kShadowDensity, globalCore->editContext);
    };
    struct Case {
        const char* what;
        Change a, b;
        bool shares;
    };
    const Case cases[] = {
        {"both step to the next frame", step, step, true},
        {"only one steps", step, none, false},
        {"both set the shadow density to 2", shadowDensity(2), shadowDensity(2), true},
        {"different shadow densities", shadowDensity(2), shadowDensity(3), false},
        {"both make the shadow density a function", shadowFunction, shadowFunction, false},
        {"an edit the map does not read", [](Fog& f) { SetParam(f, Fog::kExposure, 2.0); }, none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Fog> a = cloneOf(master);
        std::unique_ptr<Fog> b = cloneOf(master);
        c.a(*a);
        c.b(*b);
        RenderFlag rendering(1);
        a->Prepare(&scene.ctx);
        b->Prepare(&scene.ctx);
        a->shadowMap.CellTransmittance(scene.ctx, 512, 512, 0.5);
        const std::uint64_t before = shadowReads(*b);
        b->shadowMap.CellTransmittance(scene.ctx, 512, 512, 0.5);
        EXPECT_EQ(shadowReads(*b) == before, c.shares);
    }
}
TEST_F(SharedShadowMap, ClonesSteppingTogetherReleaseTheirMapOnceWithoutCopyingIt) {
    std::unique_ptr<Fog> a = cloneOf(master);
    std::unique_ptr<Fog> b = cloneOf(master);
    RenderFlag rendering(1);
    a->Prepare(&scene.ctx);
    b->Prepare(&scene.ctx);
    a->shadowMap.CellTransmittance(scene.ctx, 512, 512, 0.5);  // one block, in the shared map
    a->AnimationUpdate();
    b->AnimationUpdate();
    log.Clear();
    a->Prepare(&scene.ctx);
    b->Prepare(&scene.ctx);
    // The next frame's preparations let the old map go: nobody kept a copy of it.
    EXPECT_EQ(log.Count("AVolumetricFog::VolumetricShadowmap::Cleanup : 0 blocks deallocated"), 1);
    EXPECT_EQ(log.Count("AVolumetricFog::VolumetricShadowmap::Cleanup : 1 blocks deallocated"), 1);
}
}  // namespace
