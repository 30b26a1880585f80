// A host's view: the fog is created through the module's exports, configured through its host
// parameters and rendered through Fog and SkyColors.
#include "module/Factories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fog/FogTestHost.h"
#include "host/Atmosphere.h"
#include "module/Exports.h"

namespace {
struct HostFog {
    HostFog() {
        // Factories are never released: the host keeps one for the whole process.
        static class Plugin* const factory = Plugin(0);
        object = factory->Create();
        atmosphere = dynamic_cast<Atmosphere*>(object);
    }
    ~HostFog() { delete object; }
    void set(int index, double value) {
        atmosphere->params[index]->Set(value, globalCore->editContext);
        atmosphere->Update(index, globalCore->editContext);
    }
    void set(int index, const Color& value) {
        atmosphere->params[index]->Set(value, globalCore->editContext);
        atmosphere->Update(index, globalCore->editContext);
    }
    Plugged* object = nullptr;
    Atmosphere* atmosphere = nullptr;
};

// Indices of the fog's parameters as the host knows them.
enum { kDensity = 2, kAbsorbance = 3, kReemission = 4, kEmission = 5 };

class FogThroughTheModule : public ::testing::Test {
protected:
    FogThroughTheModule() : scene(Vec3d(0, 0, PlanetR() + 1000)) {
        scene.Add<DirectionalLight>(Vec3d(0.6, 0, 0.8), Color(1, 1, 1));
    }
    Color render(Color colour, const Vec3d& to, int toInfinity) {
        RenderFlag rendering(1);
        const Vec3d from = scene.camera.eye;
        fog.atmosphere->Fog(&scene.ctx, &colour, &from, &to, toInfinity);
        return colour;
    }
    void startRender() {
        RenderFlag rendering(1);
        fog.atmosphere->RenderPrepare(&scene.ctx);
    }

    CapturedLog log;
    TestScene scene;
    HostFog fog;
};
}  // namespace

TEST_F(FogThroughTheModule, ConstantDensityTransmitsExponentiallyOverTheKnownPath) {
    ASSERT_NE(fog.atmosphere, nullptr);
    EXPECT_STREQ(fog.atmosphere->TypeName(), "VQ Volumetric Fog (4e)");
    // sigma = 0.2 x (0.5, 1, 1.5) per 1000 m; nothing re-emitted.
    fog.set(kDensity, 0.2);
    fog.set(kAbsorbance, Color(0.5, 1, 1.5));
    fog.set(kReemission, Color(0));
    startRender();
    // Up from 1000 m to the top of the shell at 6000 m: x = 5.
    EXPECT_COLOR_NEAR(render(Color(1), Vec3d(0, 0, 1), 1), Color(std::exp(-0.5), std::exp(-1.0), std::exp(-1.5)), 1e-5);
    // To a point 2000 m up: x = 2.
    EXPECT_COLOR_NEAR(render(Color(0.5), Vec3d(0, 0, PlanetR() + 3000), 0),
                      Color(0.5 * std::exp(-0.2), 0.5 * std::exp(-0.4), 0.5 * std::exp(-0.6)), 1e-5);
}

TEST_F(FogThroughTheModule, EmissionAloneAddsPathLengthTimesSource) {
    fog.set(kDensity, 0.0);
    fog.set(kEmission, Color(0.1, 0.2, 0.3));
    startRender();
    EXPECT_COLOR_NEAR(render(Color(0.25), Vec3d(0, 0, 1), 1), Color(0.75, 1.25, 1.75), 1e-5);

    // A sky batch sees the same light, clamped to 1, unfaded this close to the planet.
    std::vector<Vec3d> directions = {Vec3d(0, 0, 1)};
    std::vector<Color> colours(1);
    EXPECT_EQ(fog.atmosphere->SkyColors(&scene.ctx, directions.data(), 1, colours.data()), 1);
    EXPECT_COLOR_NEAR(colours[0], Color(0.5, 1, 1), 1e-5);

    // The obsolete entry looks from the eye to the context's point: 2000 m.
    scene.ctx.point = Vec3d(0, 0, PlanetR() + 3000);
    Color c(0);
    {
        RenderFlag rendering(1);
        fog.atmosphere->ObsoleteFog(&scene.ctx, &c);
    }
    EXPECT_COLOR_NEAR(c, Color(0.2, 0.4, 0.6), 1e-5);
}

TEST_F(FogThroughTheModule, DestroyingTheObjectWritesItsStatistics) {
    startRender();
    render(Color(1), Vec3d(0, 0, 1), 1);
    delete fog.object;
    fog.object = nullptr;
    EXPECT_EQ(log.Count("AVolumetricFog destructor called"), 1);
    EXPECT_EQ(log.Count("RenderPrepare has been called 1 times."), 1);
    EXPECT_EQ(log.CountStartingWith("Statistics: cache hits=0 , cache misses="), 1);
}
