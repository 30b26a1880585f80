// The exports reached as a host reaches them: by loading the built module file and looking the
// four names up.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/RenderFlag.h"
#include "host/Atmosphere.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "host/Light.h"
#include "loader/ModuleFile.h"
#include "tests/module/ModuleIdentity.h"
#include "tests/module/TemporaryLog.h"

namespace {
// Loaded with the hosts' own loader: dlopen on Linux, LoadLibrary on Windows.
class LoadedModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(file = std::make_unique<vqload::ModuleFile>(VQ_MODULE_PATH));
        std::vector<std::string> missing;
        exports = vqload::FindExports(*file, &missing);
        ASSERT_TRUE(missing.empty()) << missing.front();
    }
    // The module stays loaded: the factories it handed out live as long as the process.

    std::unique_ptr<vqload::ModuleFile> file;
    ModuleExports exports{};
};
}  // namespace

TEST_F(LoadedModule, ExportsAndFactoriesAnswerTheirIdentities) { ExpectModuleAnswers(exports); }

TEST_F(LoadedModule, EachCallGivesANewFactoryThatAnswersAlike) { ExpectDistinctFactoriesAnswerAlike(exports); }

TEST_F(LoadedModule, InternalNamesAreNotExported) {
    for (const char* hidden :
         {"CreateFactory", "DebugLog", "_Z8DebugLogRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
          "_Z13CreateFactoryi", "DllMain"})
        EXPECT_EQ(file->Function(hidden), nullptr) << hidden;
}

namespace {
// Writes a parameter found by its name and group as the host's editor does, and tells the object.
void SetByName(ParamObj& object, const char* name, int group, double value) {
    for (int i = 0; i < object.NumParams(); ++i) {
        Param* p = object.params[i];
        if (!p || p->name != name || p->groupIndex != group) continue;
        p->Set(value, globalCore->editContext);
        object.Update(i, globalCore->editContext);
        return;
    }
    ADD_FAILURE() << "no parameter \"" << name << "\" in group " << group;
}
}  // namespace

// The render flag the host raises in its Core is the one the module reads: a fog whose preview
// quality is 0 leaves a segment's colour alone while no render runs, and integrates it once the
// host says a render is in progress. A module carrying a Core of its own would never see the flag.
TEST_F(LoadedModule, TheHostsRenderFlagReachesTheModule) {
    Plugin* factory = KeepFactory(exports.plugin(0));
    ASSERT_NE(factory, nullptr);
    Plugged* created = factory->Create();
    auto* fog = dynamic_cast<Atmosphere*>(created);
    ASSERT_NE(fog, nullptr);
    constexpr int kNoGroup = -1;
    SetByName(*fog, "Density", kNoGroup, 1);
    for (const char* colour : {"Reemission", "Emission"}) SetByName(*fog, colour, kNoGroup, 0);
    SetByName(*fog, "Absorbance", kNoGroup, 0.25);
    SetByName(*fog, "Preview quality(%)", kNoGroup, 0);
    // Steps of exactly 256 m, which single-precision distances hold exactly, and no cache spheres.
    constexpr int kRenderingGroup = 1;
    SetByName(*fog, "Minimal step size", kRenderingGroup, 256);
    for (const char* zero : {"Step scale", "Cacher sample scale", "Maximal cacher sample size"})
        SetByName(*fog, zero, kRenderingGroup, 0);

    Camera camera;
    camera.eye = Vec3d(0, 0, globalCore->PlanetRadius() + 1000);
    LightList lights;
    FunContext ctx;
    ctx.camera = &camera;
    ctx.lights = &lights;
    const Vec3d to(0, 0, globalCore->PlanetRadius() + 3000);
    auto trace = [&] {
        Color colour(1);
        fog->Fog(&ctx, &colour, &camera.eye, &to, 0);
        return colour;
    };

    EXPECT_EQ(trace(), Color(1));
    {
        RenderFlag rendering{1};
        // 2000 m of fog at the default scale of 1000 m: an optical depth of 0.25 * 2.
        const Color c = trace();
        EXPECT_NEAR(c.red, std::exp(-0.5), 1e-12);
        EXPECT_NEAR(c.blue, std::exp(-0.5), 1e-12);
    }
    delete created;
}
