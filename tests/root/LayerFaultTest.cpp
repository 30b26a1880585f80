// A layer that throws, or that walks the host's light list itself, takes nothing from the host
// and nothing from the other layers: the root switches it off for the frame and lights the ray
// without it.
#include <stdexcept>

#include "root/RootFixture.h"

namespace {
const Vec3d kFrom(0, 0, 0);
const Vec3d kTo(100, 0, 0);

// A scripted layer that throws from one of its calls.
class ThrowingSubAtmos : public ScriptedSubAtmos {
public:
    using ScriptedSubAtmos::ScriptedSubAtmos;
    void RayBegin(FunContext* ctx, SubAtmosRayState** state, const RayQuery* query) override {
        throwIf(query->isLightRay ? "LightRayBegin" : "RayBegin");
        ScriptedSubAtmos::RayBegin(ctx, state, query);
    }
    void PrimaryStep(FunContext* ctx, SubAtmosRayState** state) override {
        throwIf("Step");
        ScriptedSubAtmos::PrimaryStep(ctx, state);
    }
    void AddLight(FunContext* ctx, SubAtmosRayState** state, Vec3d direction, Color colour) override {
        throwIf("AddLight");
        ScriptedSubAtmos::AddLight(ctx, state, direction, colour);
    }
    std::string throwIn;

private:
    void throwIf(const char* call) const {
        if (throwIn == call) throw std::runtime_error("layer fault");
    }
};

// A layer that walks the host's lights itself when it is handed one.
class LightWalkingSubAtmos : public ScriptedSubAtmos {
public:
    using ScriptedSubAtmos::ScriptedSubAtmos;
    void AddLight(FunContext* ctx, SubAtmosRayState** state, Vec3d direction, Color colour) override {
        for (Light* l = ctx->lights->First(); l; l = ctx->lights->Next()) ++lightsSeen;
        ScriptedSubAtmos::AddLight(ctx, state, direction, colour);
    }
    int lightsSeen = 0;
};

class LayerFaultTest : public RootFixture {
protected:
    template <class Layer>
    Layer* PlugAs(int slot, const std::string& label) {
        auto* sub = new Layer(label, &journal);
        root.SetSubPlug(slot, sub);
        root.rebuildLists();
        return sub;
    }
};
}  // namespace

// A surface of the faulty layer A at 5 in front of B's at 10: whichever of A's calls throws, the
// ray is lit as if A were not there, 1 * (1, 0.5, 0.25) + 0.1 * 0.5, and only B's rays stay.
TEST_F(LayerFaultTest, ALayerThatThrowsIsSwitchedOffAndTheRayIsLitWithoutIt) {
    for (const char* call : {"RayBegin", "Step", "AddLight", "LightRayBegin"}) {
        SCOPED_TRACE(call);
        root.SetSubPlug(0, nullptr);
        root.SetSubPlug(1, nullptr);
        log.Clear();
        auto* a = PlugAs<ThrowingSubAtmos>(0, "A");
        ScriptedSubAtmos* b = Plug(1, "B");
        root.Prepare(&scene.ctx);
        scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
        a->primaryScript = {{0}, {5, true, 4, Color(0.5, 0.5, 0.5), Color(0, 0, 0)}};
        b->primaryScript = {{0}, {10, true, 9, Color(0.5, 0.5, 0.5), Color(1, 0.5, 0.25)}};
        a->throwIn = call;
        ExpectColorNear(Color(1.05, 0.55, 0.3), Trace(kFrom, kTo));
        EXPECT_EQ(0, b->LiveRays());
        EXPECT_EQ(1,
                  log.Count("Volumetrics: the layer in slot 0 failed and is switched off for the frame: layer fault"));
        // The rest of the frame goes on without A; a new frame asks A again.
        journal.clear();
        ExpectColorNear(Color(1.05, 0.55, 0.3), Trace(kFrom, kTo));
        for (const std::string& e : journal) EXPECT_NE('A', e[0]) << e;
        a->throwIn.clear();
        root.Prepare(&scene.ctx);
        journal.clear();
        Trace(kFrom, kTo);
        EXPECT_EQ(1, JournalCount("A:RayBegin"));
        scene.lights.Clear();
    }
}

// Two lights, the sun first: a layer that walks the list while it is lit gets both, once each.
TEST_F(LayerFaultTest, ALayerWalkingTheLightListNeitherHangsTheRayNorLosesALight) {
    auto* a = PlugAs<LightWalkingSubAtmos>(0, "A");
    a->primaryScript = {{0}, {10, true, 9, Color(0.5, 0.5, 0.5), Color(1, 0.5, 0.25)}};
    root.paramTracedShadows = false;
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    scene.AddLight(kPointLight, Color(0.2, 0.2, 0.2), Vec3d(10, 0, 30));
    // (1 + 0.2) * (1, 0.5, 0.25) + 0.1 * 0.5
    ExpectColorNear(Color(1.25, 0.65, 0.35), Trace(kFrom, kTo));
    EXPECT_EQ(2u, a->lights.size());
    EXPECT_EQ(4, a->lightsSeen);
}

// An exception of the host's own (a parameter function) meets the root's entry point: the colour
// comes back as it came, and every ray begun on a layer is ended.
TEST_F(LayerFaultTest, AHostParameterThatThrowsLeavesTheColourAsItCame) {
#if defined(_WIN32)
    // The function is the test program's and the parameter the core's: on Windows each image has
    // its own runtime, and an exception cannot unwind out of the core's image.
    GTEST_SKIP() << "an exception cannot cross from the core's image on Windows";
#endif
    ScriptedSubAtmos* a = Plug(0, "A");
    a->primaryScript = {{0}, {10, true, 9, Color(0.5, 0.5, 0.5), Color(1, 0.5, 0.25)}};
    root.params[AtmosRoot::kAmbient]->SetColorFunction(
        [](FunContext*) -> Color { throw std::runtime_error("host fault"); });
    EXPECT_EQ(Color(0.25, 0.5, 0.75), Trace(kFrom, kTo));
    EXPECT_EQ(0, a->LiveRays());
    Trace(kFrom, kTo);
    EXPECT_EQ(1, log.Count("AtmosRoot::Fog failed: host fault"));
}
