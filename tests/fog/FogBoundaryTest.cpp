// What the fog does at the edge of what it can take: a ray that would take more samples than its
// budget ends its march there, and a host parameter that throws leaves the host's colour as it
// came.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "fog/AVolumetricFog.h"
#include "fog/FogTestHost.h"

namespace {
using Fog = AVolumetricFog;

// A transparent fog in steps of exactly 256 m, seen by a camera 1000 m up, while rendering.
class FogBoundary : public ::testing::Test {
protected:
    FogBoundary() : scene(Vec3d(0, 0, PlanetR() + 1000)) {
        SetParam(fog, Fog::kMinStepSize, 256.0);
        SetParam(fog, Fog::kStepScale, 0.0);
        SetParam(fog, Fog::kCacherSampleScale, 0.0);
        SetParam(fog, Fog::kMaxCacherSampleSize, 0.0);
        MakeHomogeneous(fog, 0, Color(0), Color(0), Color(0));
    }
    Color traceUp(Color colour) {
        const Vec3d from = scene.camera.eye, up(0, 0, 1);
        fog.Fog(&scene.ctx, &colour, &from, &up, 1);
        return colour;
    }

    CapturedLog log;
    RenderFlag rendering{1};
    TestScene scene;
    AVolumetricFog fog;
};
}  // namespace

// A shell 3.1e11 m thick: 1.2e9 steps of 256 m upwards. The march stops at the budget, the
// transparent medium leaves the colour as it came, and the log says so once.
TEST_F(FogBoundary, ARayThroughAHugeShellEndsAtItsSampleBudget) {
    SetParam(fog, Fog::kHigherAltitude, 3.1e11);
    for (int ray = 1; ray <= 2; ++ray) {
        EXPECT_EQ(traceUp(Color(0.2, 0.4, 0.6)), Color(0.2, 0.4, 0.6));
        EXPECT_EQ(fog.raySamples, Fog::kSampleBudget);
        EXPECT_EQ(fog.budgetStops, static_cast<std::uint64_t>(ray));
    }
    EXPECT_EQ(1, log.Count("AVolumetricFog: a ray took as many samples as its budget allows; its march ends there"));
}

// The same shell, as a version-2 stream brings it: the first 29 parameters, loaded into a new fog.
TEST_F(FogBoundary, AHugeShellLoadedFromAVersionTwoStreamEndsAtItsSampleBudget) {
    SetParam(fog, Fog::kHigherAltitude, 3.1e11);
    std::ostringstream saved;
    ZarnOutputStream out(saved);
    for (int i = 0; i < 29; ++i) fog.params[i]->Save(out);
    std::istringstream text(saved.str());
    ZarnInputStream in(text);
    AVolumetricFog loaded;
    ASSERT_EQ(loaded.OldVersionParamLoad(2, in), 1);
    loaded.Update(-1, globalCore->editContext);
    Color colour(0.2, 0.4, 0.6);
    const Vec3d from = scene.camera.eye, up(0, 0, 1);
    loaded.Fog(&scene.ctx, &colour, &from, &up, 1);
    EXPECT_EQ(colour, Color(0.2, 0.4, 0.6));
    EXPECT_EQ(loaded.raySamples, Fog::kSampleBudget);
    EXPECT_EQ(loaded.budgetStops, 1u);
}

// The default shell, 0 to 6000 m: 5000 m upwards take 20 samples, far within the budget.
TEST_F(FogBoundary, ARayOfAPlanetsShellIsNotTouchedByTheBudget) {
    traceUp(Color(1));
    EXPECT_EQ(fog.raySamples, 20);
    EXPECT_EQ(fog.budgetStops, 0u);
}

TEST_F(FogBoundary, AHostParameterThatThrowsLeavesTheColourAsItCameAndDeclinesASkyBatch) {
#if defined(_WIN32)
    // The function is the test program's and the parameter the core's: on Windows each image has
    // its own runtime, and an exception cannot unwind out of the core's image.
    GTEST_SKIP() << "an exception cannot cross from the core's image on Windows";
#endif
    fog.params[Fog::kDensity]->SetFunction([](FunContext*) -> double { throw std::runtime_error("host fault"); });
    for (int ray = 0; ray < 2; ++ray) EXPECT_EQ(traceUp(Color(0.2, 0.4, 0.6)), Color(0.2, 0.4, 0.6));
    EXPECT_EQ(1, log.Count("AVolumetricFog::Fog failed: host fault"));
    const Vec3d directions[2] = {Vec3d(0, 0, 1), Vec3d(1, 0, 0)};
    Color colours[2] = {Color(7), Color(7)};
    RenderFlag previewing(0);
    EXPECT_EQ(0, fog.SkyColors(&scene.ctx, directions, 2, colours));
    EXPECT_EQ(1, log.Count("AVolumetricFog::SkyColors failed: host fault"));
}
