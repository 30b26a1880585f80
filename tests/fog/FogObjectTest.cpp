/*
 * Pins down what a fog object shows its host: the parameter table, the mirror fields that hold
 * copies of parameter values, the log messages, cloning and the loading of older parameter sets. A
 * parameter's Set leaves its mirror as it was; Update or RenderPrepare reads the value again, and
 * the tests tell which parameters were read by counting evaluations. A RenderFlag says whether a
 * render is running, which decides whether Update and GLSetup raise needsPreparation. The fixture
 * opens its CapturedLog before a test builds its fog, so the constructor's message is the first
 * entry unless the test clears the log.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "fog/AVolumetricFog.h"
#include "fog/FogTestHost.h"
#include "host/ZarnStream.h"
#include "module/Factories.h"
#include "standin/HostData.h"

namespace {
constexpr double kMax = std::numeric_limits<double>::max();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// One expected row of the parameter table. Holding the default as a Color lets a single loop
// compare doubles, ints and colors through GetColor.
struct ParamCase {
    int index;
    const char* name;
    const char* kind;
    Color value;  // a scalar default is the grey of it
    double lo, hi;
    // groupIndex counts into fog.parameterGroups from 0, so 1 is "Rendering" and 4 is "Photofilm
    // and gamma"; -1 stands for no group.
    int displayKind, displayFlag, groupIndex;
};

// Unranged parameters keep the widest range of their kind.
const ParamCase kParams[] = {
    {0, "Lower altitude", "double", Color(0), -kMax, kMax, 0, 0, -1},
    {1, "Higher altitude", "double", Color(6000), -kMax, kMax, 0, 0, -1},
    {2, "Density", "double", Color(1), -kMax, kMax, 0, 1, -1},
    {3, "Absorbance", "color", Color(0.97, 0.98, 1.0), -kMax, kMax, 0, 1, -1},
    {4, "Reemission", "color", Color(0.95), -kMax, kMax, 0, 1, -1},
    {5, "Emission", "color", Color(0), -kMax, kMax, 0, 1, -1},
    {6, "Density", "double", Color(1), -kMax, kMax, 0, 1, 0},
    {7, "Absorbance", "color", Color(0), -kMax, kMax, 0, 1, 0},
    {8, "Scale(m)", "double", Color(1000), -kMax, kMax, 0, 0, -1},
    {9, "Shading mode", "int", Color(1), kIntMin, kIntMax, 0, 0, 1},
    {10, "Shading step", "double", Color(100), 0.01, 1e10, 0, 0, 1},
    {11, "Minimal step size", "double", Color(250), 0.01, 1e10, 0, 0, 1},
    {12, "Step scale", "double", Color(0.00025), 0, 1, 0, 0, 1},
    {13, "Maximal step size", "double", Color(10000), 0.01, 1e10, 0, 0, -1},
    {14, "Minimal sample size", "double", Color(5), 0.01, 1e10, 0, 0, 1},
    {15, "Sample size scale", "double", Color(0.0005), 0, 1, 0, 0, 1},
    {16, "Stop when transparency is below", "double", Color(0.003), 0, 0.5, 0, 0, 1},
    {17, "Step size function(important for speed)", "double", Color(0), -kMax, kMax, 0, 1, -1},
    {18, "Caching", "int", Color(1), kIntMin, kIntMax, 3, 0, 1},
    {19, "Cacher sample scale", "double", Color(0.0002), 0, 1, 0, 0, 1},
    {20, "Maximal cacher sample size", "double", Color(100), 0, 1e10, 0, 0, 1},
    {21, "Preview quality(%)", "double", Color(10), 0, 100, 0, 0, -1},
    {22, "Scale of radial atmos", "double", Color(40000), 0, 1e10, 0, 0, 2},
    {23, "Glare", "color", Color(0), -kMax, kMax, 0, 1, -1},
    {24, "Flare", "color", Color(0), -kMax, kMax, 0, 1, -1},
    {25, "Active?", "int", Color(0), kIntMin, kIntMax, 3, 0, 3},
    {26, "Refinement", "double", Color(0.1), -kMax, kMax, 0, 0, 3},
    {27, "Max. refinement steps", "int", Color(20), 0, 100, 0, 0, 3},
    {28, "MaterialGraph", "color", Color(0.5), -kMax, kMax, 0, 1, 3},
    {29, "Film effects", "int", Color(0), kIntMin, kIntMax, 3, 0, 4},
    {30, "Exposure", "double", Color(1), -kMax, kMax, 0, 0, 4},
    {31, "Gamma", "double", Color(1), -kMax, kMax, 0, 0, 4},
};

// The limits are read through the typed SParam, so the casts find the kind first. A kind that none
// of them matches, or a null pointer, is reported as a failure instead of passing unnoticed.
void expectRange(const Param* p, double lo, double hi) {
    if (const auto* d = dynamic_cast<const SParam<double>*>(p)) {
        EXPECT_EQ(d->minimum, lo);
        EXPECT_EQ(d->maximum, hi);
    } else if (const auto* i = dynamic_cast<const SParam<int>*>(p)) {
        EXPECT_EQ(i->minimum, static_cast<int>(lo));
        EXPECT_EQ(i->maximum, static_cast<int>(hi));
    } else if (const auto* c = dynamic_cast<const SParam<Color>*>(p)) {
        EXPECT_EQ(c->minimum, Color(lo));
        EXPECT_EQ(c->maximum, Color(hi));
    } else {
        ADD_FAILURE() << "unknown parameter kind";
    }
}

class FogObject : public ::testing::Test {
protected:
    CapturedLog log;
    // Starts each test outside a render. A test that needs one declares its own RenderFlag(1), and
    // the state falls back when that object goes out of scope.
    RenderFlag notRendering{0};
};
}  // namespace

// Compares a fresh object with kParams row by row. Names repeat, as "Density" does at 2 and 6, so
// the index and not the name identifies a parameter.
TEST_F(FogObject, NewObjectHasItsIdentityParametersGroupsAndCurves) {
    AVolumetricFog fog;
    EXPECT_STREQ(fog.TypeName(), "VQ Volumetric Fog (4e)");
    EXPECT_EQ(fog.name, "VQ Volumetric Fog (4e)");
    EXPECT_EQ(fog.UniqueID(), 0x89157025u);
    EXPECT_EQ(fog.ObjectType(), 7);
    EXPECT_EQ(fog.ParamVersion(), 3);
    EXPECT_TRUE(fog.needsPreparation);
    ASSERT_EQ(fog.NumParams(), 32);
    for (const ParamCase& c : kParams) {
        SCOPED_TRACE(c.index);
        const Param* p = fog.params[c.index];
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, c.name);
        EXPECT_STREQ(p->KindName(), c.kind);
        // A null context is enough because the defaults are constants; the IsFunction check below
        // confirms that no function is bound.
        EXPECT_EQ(const_cast<Param*>(p)->GetColor(nullptr), c.value);
        expectRange(p, c.lo, c.hi);
        EXPECT_EQ(p->displayKind, c.displayKind);
        EXPECT_EQ(p->displayFlag, c.displayFlag);
        EXPECT_EQ(p->groupIndex, c.groupIndex);
        EXPECT_FALSE(p->IsFunction());
    }
    EXPECT_EQ(fog.parameterGroups,
              (std::vector<std::string>{"Shadows", "Rendering", "Radial atmos", "Surface", "Photofilm and gamma"}));
    ASSERT_EQ(fog.gradients.size(), 2u);
    EXPECT_EQ(fog.gradients[0]->name, "Absorbance");
    EXPECT_EQ(fog.gradients[1]->name, "Reemission");
    EXPECT_EQ(fog.gradients[0]->kind, 3);
    EXPECT_EQ(fog.gradients[1]->kind, 3);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"AVolumetricFog constructor called"});
}

TEST_F(FogObject, NewObjectHoldsTheInitialMirrorsAndState) {
    AVolumetricFog fog;
    const double R = PlanetR();
    EXPECT_EQ(fog.lastSurfaceNormal, Vec3d(1, 0, 0));
    EXPECT_EQ(fog.paramShadingMode, 1);
    EXPECT_EQ(fog.paramUseCache, 1);
    EXPECT_EQ(fog.paramSurfaceActive, 0);
    EXPECT_EQ(fog.paramMaxRefinementSteps, 20);
    EXPECT_EQ(fog.paramFilmEffects, 0);
    EXPECT_EQ(fog.lowerRadius, R);
    // Altitudes count from the planet's surface and radii from its centre, so 6000 m becomes
    // PlanetR() + 6000.
    EXPECT_EQ(fog.upperRadius, R + 6000);
    const double mirrors[] = {fog.paramScale,
                              fog.paramShadingStep,
                              fog.paramMinStepSize,
                              fog.paramStepScale,
                              fog.paramMaxStepSize,
                              fog.paramMinSampleSize,
                              fog.paramSampleSizeScale,
                              fog.paramStopTransparency,
                              fog.paramCacherSampleScale,
                              fog.paramMaxCacherSampleSize,
                              fog.paramPreviewQuality,
                              fog.paramRadialAtmosScale,
                              fog.paramRefinement,
                              fog.paramExposure,
                              fog.paramGamma};
    // Follows the order of mirrors above. Both arrays and the loop bound of 15 must change
    // together, or a value is compared with the wrong field or not at all.
    const double expected[] = {1000, 100, 250, 0.00025, 10000, 5, 0.0005, 0.003, 0.0002, 100, 10, 40000, 0.1, 1, 1};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(mirrors[i], expected[i]) << i;
    EXPECT_EQ(fog.sunStep, Vec3d());
    EXPECT_EQ(fog.sunDirection, Vec3d());
    EXPECT_EQ(fog.sunTransmittance, Color(0, 0, 0));
    EXPECT_EQ(fog.logSunTransmittance, Color(0, 0, 0));
    EXPECT_EQ(fog.renderPrepareCount, 0);
    EXPECT_EQ(fog.cacheHits, 0u);
    EXPECT_EQ(fog.cacheMisses, 0u);
    EXPECT_EQ(fog.shadowMap.medium, &fog);
    EXPECT_TRUE(fog.shadowMap.blocks.empty());
    EXPECT_GE(fog.sampleCache.buffers[0].capacity(), 4096u);
    EXPECT_GE(fog.sampleCache.buffers[1].capacity(), 4096u);
    // The shadow map's type is reachable through the fog.
    AVolumetricFog::VolumetricShadowmap* map = &fog.shadowMap;
    EXPECT_EQ(map->blocksPerSide, 0);
}

// Update with a mirrored index costs one evaluation. The changed "Scale(m)" is the control: its
// mirror must stay at 1000 although the parameter now holds 5.
TEST_F(FogObject, UpdateOfAnAltitudeReadsThatParameterOnly) {
    AVolumetricFog fog;
    fog.params[AVolumetricFog::kLowerAltitude]->Set(250.0, globalCore->editContext);
    fog.params[AVolumetricFog::kScale]->Set(5.0, globalCore->editContext);
    fog.needsPreparation = false;
    const std::uint64_t before = TotalEvaluations(fog);
    fog.Update(AVolumetricFog::kLowerAltitude, globalCore->editContext);
    EXPECT_EQ(fog.lowerRadius, PlanetR() + 250);
    EXPECT_EQ(fog.paramScale, 1000);  // not read
    EXPECT_EQ(TotalEvaluations(fog), before + 1);
    EXPECT_TRUE(fog.needsPreparation);
    EXPECT_EQ(HostData(fog).baseUpdateCalls, 1);
    EXPECT_EQ(HostData(fog).lastBaseUpdateIndex, AVolumetricFog::kLowerAltitude);
    EXPECT_EQ(log.Count("AVolumetricFog.Update called"), 1);
}

// Indexes 2, 7, 17, 23, 24 and 28 have no mirror field, and 32 and -1 lie outside the table. Each
// falls back to reading all mirrors again, which costs more but leaves none of them stale.
TEST_F(FogObject, UpdateOfAParameterWithoutMirrorRereadsEveryMirror) {
    for (int index : {2, 7, 17, 23, 24, 28, 32, -1}) {
        SCOPED_TRACE(index);
        AVolumetricFog fog;
        fog.params[AVolumetricFog::kHigherAltitude]->Set(9000.0, globalCore->editContext);
        fog.params[AVolumetricFog::kScale]->Set(5.0, globalCore->editContext);
        fog.params[AVolumetricFog::kFilmEffects]->Set(1, globalCore->editContext);
        fog.params[AVolumetricFog::kGamma]->Set(2.2, globalCore->editContext);
        const std::uint64_t before = TotalEvaluations(fog);
        fog.Update(index, globalCore->editContext);
        EXPECT_EQ(fog.upperRadius, PlanetR() + 9000);
        EXPECT_EQ(fog.paramScale, 5);
        EXPECT_EQ(fog.paramFilmEffects, 1);
        EXPECT_EQ(fog.paramGamma, 2.2);
        // Two radii, five ints and fifteen doubles.
        EXPECT_EQ(TotalEvaluations(fog), before + 22);  // the 22 mirrored parameters
        EXPECT_EQ(HostData(fog).lastBaseUpdateIndex, index);
    }
}

TEST_F(FogObject, UpdateDuringARenderLeavesThePreparationAlone) {
    AVolumetricFog fog;
    fog.needsPreparation = false;
    RenderFlag rendering(1);
    fog.Update(AVolumetricFog::kScale, globalCore->editContext);
    EXPECT_FALSE(fog.needsPreparation);
}

TEST_F(FogObject, AnimationUpdateAndRenderPrepareAskForPreparation) {
    AVolumetricFog fog;
    fog.needsPreparation = false;
    fog.AnimationUpdate();
    EXPECT_TRUE(fog.needsPreparation);
    EXPECT_EQ(log.Count("AVolumetricFog AnimationUpdate called!"), 1);
    EXPECT_EQ(HostData(fog).baseUpdateCalls, 0);

    fog.needsPreparation = false;
    fog.params[AVolumetricFog::kShadingStep]->Set(42.0, globalCore->editContext);
    fog.RenderPrepare(globalCore->editContext);
    fog.RenderPrepare(globalCore->editContext);
    EXPECT_TRUE(fog.needsPreparation);
    EXPECT_EQ(fog.renderPrepareCount, 2);
    EXPECT_EQ(fog.paramShadingStep, 42);
}

// The inner braces end the fog's life before the log is read. Comparing the full list fixes the
// order too: the counters are printed before the shadow map reports its released blocks.
TEST_F(FogObject, DestructorLogsItsStatisticsThenReleasesTheShadowMap) {
    { AVolumetricFog fog; }
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{
                                 "AVolumetricFog constructor called",
                                 "AVolumetricFog destructor called",
                                 "Statistics: cache hits=0 , cache misses=0",
                                 "RenderPrepare has been called 0 times.",
                                 "paramUseCache=1",
                                 "AVolumetricFog::VolumetricShadowmap::Cleanup : 0 blocks deallocated",
                             }));
}

// The counters need 64 unsigned bits: 18446744073709551615 is 2^64 - 1 and would print as -1 if
// signed, and 4294967296 is 2^32 and would print as 0 if cut to 32 bits.
TEST_F(FogObject, DestructorPrintsLargeCountersAsUnsignedDecimals) {
    {
        AVolumetricFog fog;
        fog.cacheHits = 18446744073709551615ull;
        fog.cacheMisses = 4294967296ull;
        fog.renderPrepareCount = 3;
        // Only the mirror changes; the parameter behind it stays at 1, so the printed 0 proves
        // that the destructor reports the mirror.
        fog.paramUseCache = 0;
        // Drops the constructor's entry, so that e[0] is the destructor's first message and the
        // statistics stand at e[1].
        log.Clear();
    }
    const std::vector<std::string> e = log.Entries();
    ASSERT_GE(e.size(), 4u);
    EXPECT_EQ(e[1], "Statistics: cache hits=18446744073709551615 , cache misses=4294967296");
    EXPECT_EQ(e[2], "RenderPrepare has been called 3 times.");
    EXPECT_EQ(e[3], "paramUseCache=0");
}

// A clone must not take over the original's back pointer: its shadow map would then ask the wrong
// fog for its medium, and the pointer would dangle once the original is gone.
TEST_F(FogObject, CloneIsItsShadowMapsMedium) {
    // Static, so that the registered address stays valid after this test returns.
    static AVolumetricFogPlug factory;
    RegisterPlugin(&factory);
    AVolumetricFog fog;
    fog.params[AVolumetricFog::kDensity]->Set(3.0, globalCore->editContext);
    Plugged* copy = fog.Clone(0, 0);
    auto* clone = dynamic_cast<AVolumetricFog*>(copy);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, &fog);
    EXPECT_EQ(clone->shadowMap.medium, clone);
    EXPECT_EQ(fog.shadowMap.medium, &fog);
    EXPECT_EQ(clone->params[AVolumetricFog::kDensity]->GetDouble(nullptr), 3.0);
    delete copy;
}

// The answers do not depend on the slot: NumSubPlugs is 0, yet slots 0, 5 and -1 get the same
// widget type, creation result and pair, whose 7 is the fog's own ObjectType.
TEST_F(FogObject, SubPlugAnswersAreFixed) {
    AVolumetricFog fog;
    EXPECT_EQ(fog.NumSubPlugs(), 0);
    for (int slot : {0, 5, -1}) {
        EXPECT_EQ(fog.SubPlugWidgetType(slot), 3);
        EXPECT_EQ(fog.SubPlugCreate(slot), 1);
        std::vector<OTYPEFamilyPair> list;
        fog.SubPlugType(slot, list);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].objectType, 7);
        EXPECT_EQ(list[0].family, 0u);
    }
}

// A version 1 set has 10 parameters and none of the tested ones carries over, so conversion gives
// -1. Version 2 has 29, and its indexes stay as they are. The numbers 0 and 4 have no count (-1)
// but keep the index.
TEST_F(FogObject, OlderVersionsConvertTheirParameters) {
    AVolumetricFog fog;
    struct Case {
        int version, numParams, convertedIndex;
    };
    for (const Case& c : {Case{1, 10, -1}, Case{2, 29, 5}, Case{0, -1, 5}, Case{4, -1, 5}}) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(fog.OldVersionNumParams(c.version), c.numParams);
        EXPECT_EQ(fog.ParamVersionConvert(c.version, 5), c.convertedIndex);
    }
    EXPECT_EQ(fog.ParamVersionConvert(1, 0), -1);
    EXPECT_EQ(fog.ParamVersionConvert(2, 28), 28);
}

// Version 2 ends at index 28, so "Film effects" (29), "Exposure" (30) and "Gamma" (31) are not in
// the stream: the first must be switched off, and the other two keep their default of 1.
TEST_F(FogObject, VersionTwoSceneLoadsTwentyNineParametersAndTurnsFilmEffectsOff) {
    AVolumetricFog fog;
    // Switched on first because the default is already 0; without this the later check for 0 would
    // prove nothing.
    fog.params[AVolumetricFog::kFilmEffects]->Set(1, globalCore->editContext);
    // Values for parameters 0-28 in their kinds, then a stray value that must stay unread.
    std::ostringstream saved;
    // Each double carries its index, so a shifted read shows: parameter 8 must come back as 8.125.
    // Parameters 0 and 8, checked below, have the widest range, so no limit alters them.
    for (int i = 0; i < 29; ++i) {
        const std::string kind = fog.params[i]->KindName();
        if (kind == "color")
            saved << 0.25 << ' ' << 0.5 << ' ' << 0.75 << '\n';
        else if (kind == "int")
            saved << 2 << '\n';
        else
            saved << 0.125 + i << '\n';
    }
    saved << 77 << '\n';
    std::istringstream text(saved.str());
    ZarnInputStream in(text);
    EXPECT_EQ(fog.OldVersionParamLoad(2, in), 1);
    EXPECT_EQ(fog.params[0]->GetDouble(nullptr), 0.125);
    EXPECT_EQ(fog.params[8]->GetDouble(nullptr), 8.125);
    EXPECT_EQ(fog.params[9]->GetInt(nullptr), 2);
    EXPECT_EQ(fog.params[28]->GetColor(nullptr), Color(0.25, 0.5, 0.75));
    EXPECT_EQ(fog.params[AVolumetricFog::kFilmEffects]->GetInt(nullptr), 0);
    EXPECT_EQ(HostData(*fog.params[AVolumetricFog::kFilmEffects]).lastSetContext, globalCore->editContext);
    EXPECT_EQ(fog.params[AVolumetricFog::kExposure]->GetDouble(nullptr), 1);
    EXPECT_EQ(fog.params[AVolumetricFog::kGamma]->GetDouble(nullptr), 1);
    // Reading 77 next proves that the load took the values of exactly 29 parameters.
    int next = 0;
    EXPECT_TRUE(in.ReadInt(&next));
    EXPECT_EQ(next, 77);
}

// There is no rollback: the two values read before the end stay set and "Density" keeps its
// default. The result 0 reports the failure, and the log entry tells how far the load got.
TEST_F(FogObject, AVersionTwoStreamThatRunsShortFailsAndKeepsWhatWasRead) {
    // Parameters 0 and 1, then the stream ends where "Density" should follow.
    AVolumetricFog fog;
    std::istringstream text("100 7000");
    ZarnInputStream in(text);
    log.Clear();
    EXPECT_EQ(fog.OldVersionParamLoad(2, in), 0);
    EXPECT_EQ(fog.params[AVolumetricFog::kLowerAltitude]->GetDouble(nullptr), 100);
    EXPECT_EQ(fog.params[AVolumetricFog::kHigherAltitude]->GetDouble(nullptr), 7000);
    EXPECT_EQ(fog.params[AVolumetricFog::kDensity]->GetDouble(nullptr), 1);
    EXPECT_EQ(log.Entries(),
              std::vector<std::string>{
                  "AVolumetricFog::OldVersionParamLoad : the version 2 stream ended at parameter 2 \"Density\""});
}

TEST_F(FogObject, AVersionTwoShadingStepSavedAsNaNKeepsItsValue) {
    AVolumetricFog fog;
    std::ostringstream saved;
    for (int i = 0; i < 29; ++i) {
        const std::string kind = fog.params[i]->KindName();
        if (i == AVolumetricFog::kShadingStep)
            saved << "nan\n";
        else if (kind == "color")
            saved << "0.5 0.5 0.5\n";
        else
            saved << "1\n";
    }
    std::istringstream text(saved.str());
    ZarnInputStream in(text);
    EXPECT_EQ(fog.OldVersionParamLoad(2, in), 1);
    EXPECT_EQ(fog.params[AVolumetricFog::kShadingStep]->GetDouble(nullptr), 100);
    // The last parameter got its own value, so the NaN was consumed as one number and the values
    // after it stayed in step.
    EXPECT_EQ(fog.params[AVolumetricFog::kMaterialGraph]->GetColor(nullptr), Color(0.5, 0.5, 0.5));
}

// The stream is left untouched, so the next read must still give 5. A version 2 stream that runs
// short also returns 0, after consuming input, so the result alone does not tell the two cases
// apart.
TEST_F(FogObject, OtherVersionsLoadNothingThemselves) {
    for (int version : {1, 3, 0}) {
        AVolumetricFog fog;
        std::istringstream text("5 6 7");
        ZarnInputStream in(text);
        EXPECT_EQ(fog.OldVersionParamLoad(version, in), 0);
        int first = 0;
        EXPECT_TRUE(in.ReadInt(&first));
        EXPECT_EQ(first, 5);
        EXPECT_EQ(fog.params[0]->GetDouble(nullptr), 0);
    }
}

TEST_F(FogObject, GLSetupAsksForPreparationOutsideARender) {
    AVolumetricFog fog;
    fog.needsPreparation = false;
    {
        // Lasts for this block only. After it the fixture's state outside a render applies again,
        // and the same GLSetup call raises needsPreparation.
        RenderFlag rendering(1);
        fog.GLSetup(nullptr);
        EXPECT_FALSE(fog.needsPreparation);
    }
    fog.GLSetup(nullptr);
    EXPECT_TRUE(fog.needsPreparation);
}
