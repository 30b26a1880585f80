// The root object: identity, parameters, slots, Update, lists, preparation and the render brackets.
#include <cstring>

#include "root/RootFixture.h"

namespace {

TEST_F(RootFixture, IdentityAndVersionAnswers) {
    EXPECT_EQ(0x07100000u, root.UniqueID());
    EXPECT_EQ(7, root.ObjectType());
    EXPECT_STREQ("Volumetrics", root.TypeName());
    EXPECT_EQ("Volumetrics", root.name);
    EXPECT_EQ(1, root.ParamVersion());
    for (int version : {0, 1, 2, 7, -1}) {
        EXPECT_EQ(0, root.OldVersionNumParams(version));
        for (int index : {0, 3, 6, 100}) EXPECT_EQ(0, root.ParamVersionConvert(version, index));
    }
}

TEST_F(RootFixture, MembersStartAsDocumented) {
    EXPECT_TRUE(root.paramTracedShadows);
    EXPECT_EQ(20000, root.paramLowestDetailDistance);
    EXPECT_EQ(1000000, root.paramMaxSteps);
    EXPECT_EQ(Vec3d(0, 0, 0), root.rayQuery.origin);
    EXPECT_EQ(0.001, root.rayQuery.footprintBase);
    EXPECT_EQ(0.0001, root.rayQuery.footprintSlope);
    EXPECT_EQ(20000, root.rayQuery.footprintMaxDistance);
    EXPECT_EQ(0.001, root.savedFootprintBase);
    EXPECT_TRUE(root.needsPreparation);
    EXPECT_TRUE(root.rayTracedList.empty());
    EXPECT_TRUE(root.primaryWorkList.empty());
    EXPECT_TRUE(root.lightWorkList.empty());
}

TEST_F(RootFixture, SevenParametersInIndexOrder) {
    struct Case {
        const char* name;
        const char* kind;
        int displayKind;
        int displayFlag;
    };
    const Case cases[] = {
        {"Preview quality(%)", "double", 0, 0}, {"Shadows", "int", 3, 0},  {"Traced shadows", "int", 3, 0},
        {"Ambient", "color", 0, 1},              {"Detail", "double", 0, 0}, {"Lowest detail distance", "double", 0, 0},
        {"Max. steps", "int", 0, 0},
    };
    ASSERT_EQ(7, root.NumParams());
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(cases[i].name);
        Param* p = root.params[i];
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(cases[i].name, p->name);
        EXPECT_STREQ(cases[i].kind, p->KindName());
        EXPECT_EQ(cases[i].displayKind, p->displayKind);
        EXPECT_EQ(cases[i].displayFlag, p->displayFlag);
        EXPECT_EQ(-1, p->groupIndex);
    }
    auto* quality = static_cast<SParam<double>*>(root.params[0]);
    EXPECT_EQ(10, quality->value);
    EXPECT_EQ(0, quality->minimum);
    EXPECT_EQ(100, quality->maximum);
    EXPECT_EQ(1, static_cast<SParam<int>*>(root.params[1])->value);
    EXPECT_EQ(1, static_cast<SParam<int>*>(root.params[2])->value);
    EXPECT_EQ(Color(0.1, 0.1, 0.1), static_cast<SParam<Color>*>(root.params[3])->value);
    auto* detail = static_cast<SParam<double>*>(root.params[4]);
    EXPECT_EQ(1, detail->value);
    EXPECT_EQ(0.01, detail->minimum);
    EXPECT_EQ(1000, detail->maximum);
    auto* lowest = static_cast<SParam<double>*>(root.params[5]);
    EXPECT_EQ(20000, lowest->value);
    EXPECT_EQ(0.01, lowest->minimum);
    EXPECT_EQ(1e50, lowest->maximum);
    auto* maxSteps = static_cast<SParam<int>*>(root.params[6]);
    EXPECT_EQ(1000000, maxSteps->value);
    EXPECT_EQ(1, maxSteps->minimum);
    EXPECT_EQ(1000000, maxSteps->maximum);
}

TEST_F(RootFixture, EightEmptySlotsNamedByTheirIndex) {
    ASSERT_EQ(8, root.NumSubPlugs());
    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(nullptr, root.subPlugs[slot]);
        EXPECT_EQ(std::to_string(slot), root.subPlugNames[slot]);
        EXPECT_EQ(3, root.SubPlugWidgetType(slot));
        std::vector<OTYPEFamilyPair> accepted;
        root.SubPlugType(slot, accepted);
        ASSERT_EQ(1u, accepted.size());
        EXPECT_EQ(9999999, accepted[0].objectType);
        EXPECT_EQ(0x10000000u, accepted[0].family);
    }
}

TEST_F(RootFixture, UpdateRefreshesTheMirrorsItsIndexNames) {
    struct Case {
        int index;
        bool tracedShadows;  // mirrors expected after Update with the parameters at (0, 5.5, 7)
        double lowest;
        int maxSteps;
    };
    const Case cases[] = {
        {0, true, 20000, 1000000}, {1, true, 20000, 1000000}, {4, true, 20000, 1000000},
        {2, false, 20000, 1000000}, {5, true, 5.5, 1000000},   {6, true, 20000, 7},
        {3, false, 5.5, 7},         {7, false, 5.5, 7},        {-1, false, 5.5, 7},
        {1000, false, 5.5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        AtmosRoot fresh;
        static_cast<SParam<int>*>(fresh.params[2])->value = 0;
        static_cast<SParam<double>*>(fresh.params[5])->value = 5.5;
        static_cast<SParam<int>*>(fresh.params[6])->value = 7;
        const auto baseCalls = fresh.baseUpdateCalls;
        log.Clear();
        fresh.Update(c.index, &scene.ctx);
        EXPECT_EQ(c.tracedShadows, fresh.paramTracedShadows);
        EXPECT_EQ(c.lowest, fresh.paramLowestDetailDistance);
        EXPECT_EQ(c.maxSteps, fresh.paramMaxSteps);
        EXPECT_EQ(baseCalls + 1, fresh.baseUpdateCalls);
        EXPECT_EQ(c.index, fresh.lastBaseUpdateIndex);
        EXPECT_EQ(1, log.Count("AtmosRoot.Update called"));
    }
}

TEST_F(RootFixture, AnyNonZeroTracedShadowsValueIsOn) {
    for (int value : {2, -1, 1}) {
        SetValue<int>(AtmosRoot::kTracedShadows, 0);
        root.Update(AtmosRoot::kTracedShadows, &scene.ctx);
        ASSERT_FALSE(root.paramTracedShadows);
        SetValue<int>(AtmosRoot::kTracedShadows, value);
        root.Update(AtmosRoot::kTracedShadows, &scene.ctx);
        EXPECT_TRUE(root.paramTracedShadows) << value;
    }
}

TEST_F(RootFixture, UpdateMarksPreparationOnlyOutsideARender) {
    root.needsPreparation = false;
    {
        RenderingScope rendering;
        root.Update(0, &scene.ctx);
        EXPECT_FALSE(root.needsPreparation);
    }
    root.Update(0, &scene.ctx);
    EXPECT_TRUE(root.needsPreparation);
}

TEST_F(RootFixture, UpdateRebuildsTheListsInSlotOrder) {
    auto* a = new ScriptedSubAtmos("A", &journal);
    auto* b = new ScriptedSubAtmos("B", &journal);
    auto* hidden = new ScriptedSubAtmos("H", &journal);
    hidden->rayTraced = false;
    root.SetSubPlug(5, a);
    root.SetSubPlug(2, b);
    root.SetSubPlug(3, hidden);
    root.SetSubPlug(6, new ParamObj());  // not a sub-atmosphere
    EXPECT_TRUE(root.rayTracedList.empty());  // plugging alone does not change the lists
    root.Update(1, &scene.ctx);
    ASSERT_EQ(2u, root.rayTracedList.size());
    EXPECT_EQ(b, root.rayTracedList[0].subAtmos);
    EXPECT_EQ(a, root.rayTracedList[1].subAtmos);
    for (const auto* list : {&root.rayTracedList, &root.primaryWorkList, &root.lightWorkList}) {
        ASSERT_EQ(2u, list->size());
        EXPECT_EQ(b, (*list)[0].subAtmos);
        EXPECT_EQ(a, (*list)[1].subAtmos);
        EXPECT_EQ(nullptr, (*list)[0].state);
        EXPECT_EQ(nullptr, (*list)[1].state);
    }
}

TEST_F(RootFixture, PrepareBeginsAFrameOnEverySubAtmosphereAndSizesTheFootprint) {
    ScriptedSubAtmos* a = Plug(1, "A");
    ScriptedSubAtmos* hidden = Plug(4, "H");
    hidden->rayTraced = false;
    scene.camera.fieldOfView = 1.2;
    scene.camera.imageWidth = 600;
    SetValue<double>(AtmosRoot::kDetail, 2.0);
    SetValue<double>(AtmosRoot::kLowestDetailDistance, 1234.5);
    root.Prepare(&scene.ctx);
    EXPECT_FALSE(root.needsPreparation);
    EXPECT_EQ((std::vector<std::string>{"A:FrameBegin", "H:FrameBegin"}), journal);
    EXPECT_EQ(std::vector<double>{0.0}, a->frameBeginValues);
    EXPECT_DOUBLE_EQ(1.2 / (2.0 * 600), root.rayQuery.footprintSlope);
    EXPECT_EQ(1234.5, root.rayQuery.footprintMaxDistance);
    EXPECT_EQ(1234.5, root.paramLowestDetailDistance);
    EXPECT_EQ(1u, root.rayTracedList.size());  // the hidden one takes no part in rays
}

TEST_F(RootFixture, RenderPrepareAndRenderEndBracketAFrame) {
    Plug(0, "A");
    ScriptedSubAtmos* hidden = Plug(7, "H");
    hidden->rayTraced = false;
    root.RenderPrepare(&scene.ctx);
    EXPECT_FALSE(root.needsPreparation);
    root.RenderEnd(&scene.ctx);
    EXPECT_FALSE(root.needsPreparation);
    EXPECT_EQ((std::vector<std::string>{"A:FrameBegin", "H:FrameBegin", "A:FrameEnd", "H:FrameEnd"}), journal);
    EXPECT_EQ((std::vector<std::string>{"AtmosRoot RenderPrepare called!", "AtmosRoot RenderEnd called!"}),
              log.Messages());
}

TEST_F(RootFixture, AnEmptyRootWritesOnlyItsOwnLines) {
    root.RenderPrepare(&scene.ctx);
    EXPECT_EQ(Color(0.25, 0.5, 0.75), Trace(Vec3d(0, 0, 0), Vec3d(10, 0, 0)));
    root.RenderEnd(&scene.ctx);
    EXPECT_EQ((std::vector<std::string>{"AtmosRoot RenderPrepare called!", "AtmosRoot RenderEnd called!"}),
              log.Messages());
    EXPECT_TRUE(root.rayTracedList.empty());
}

TEST_F(RootFixture, FogPreparesOnlyDuringARender) {
    Plug(0, "A");
    Trace(Vec3d(0, 0, 0), Vec3d(1, 0, 0));
    EXPECT_EQ(0, JournalCount("A:FrameBegin"));  // outside a render: traced without preparing
    EXPECT_TRUE(root.needsPreparation);
    RenderingScope rendering;
    Trace(Vec3d(0, 0, 0), Vec3d(1, 0, 0));
    Trace(Vec3d(0, 0, 0), Vec3d(1, 0, 0));
    EXPECT_EQ(1, JournalCount("A:FrameBegin"));
    EXPECT_FALSE(root.needsPreparation);
}

TEST_F(RootFixture, ShadowsSwitchChangesNoColour) {
    ScriptedSubAtmos* a = Plug(0, "A");
    a->primaryScript = {{0}, {10, true, 9, Color(1, 1, 1)}};
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    const Color before = Trace(Vec3d(0, 0, 0), Vec3d(100, 0, 0));
    SetValue<int>(AtmosRoot::kShadows, 0);
    root.Update(AtmosRoot::kShadows, &scene.ctx);
    EXPECT_EQ(before, Trace(Vec3d(0, 0, 0), Vec3d(100, 0, 0)));
}

}  // namespace

namespace {

TEST(RootLifetime, ARootMadeAndDestroyedWithoutRenderingLogsOnlyTheEmptyShadowMapsCleanup) {
    CapturedLog log;
    { AtmosRoot root; }
    EXPECT_EQ(std::vector<std::string>{"AVolumetricFog::VolumetricShadowmap::Cleanup : 0 blocks deallocated"},
              log.Messages());
}

}  // namespace
