// The root object: identity, parameters, slots, Update, lists, preparation and the render brackets.
#include <cstring>
#include <limits>
#include <sstream>

#include "root/RootFixture.h"
#include "standin/HostData.h"

namespace {

// Version 1 is the current one, yet it answers 0 like the older and the invalid numbers: no
// version has parameters to convert. The stream handed to OldVersionParamLoad holds no data, so
// its 0 cannot depend on anything read.
TEST_F(RootFixture, IdentityAndVersionAnswers) {
    EXPECT_EQ(0x07100000u, root.UniqueID());
    EXPECT_EQ(7, root.ObjectType());
    EXPECT_STREQ("Volumetrics", root.TypeName());
    EXPECT_EQ("Volumetrics", root.name);
    EXPECT_EQ(1, root.ParamVersion());
    for (int version : {0, 1, 2, 7, -1}) {
        EXPECT_EQ(0, root.OldVersionNumParams(version));
        for (int index : {0, 3, 6, 100}) EXPECT_EQ(0, root.ParamVersionConvert(version, index));
        std::istringstream empty;
        ZarnInputStream nothing(empty);
        EXPECT_EQ(0, root.OldVersionParamLoad(version, nothing));
    }
}

// The fixture's root has seen neither Update nor Prepare here, so these are the values
// construction leaves. The three mirrors already agree with the parameters' own defaults (1, 20000
// and 1000000), which lets rays be traced before the first Update.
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
        {"Preview quality(%)", "double", 0, 0},
        {"Shadows", "int", 3, 0},
        {"Traced shadows", "int", 3, 0},
        {"Ambient", "color", 0, 1},
        {"Detail", "double", 0, 0},
        {"Lowest detail distance", "double", 0, 0},
        {"Max. steps", "int", 0, 0},
    };
    // Stops the test on a wrong count, since the loop would otherwise index past the end of
    // params.
    ASSERT_EQ(7, root.NumParams());
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(cases[i].name);
        Param* p = root.params[i];
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(cases[i].name, p->name);
        // The static_casts further down are unchecked, so this comparison of the kind is what
        // shows that they name the right value type.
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
    // The switches and "Ambient" get no SetRange: they keep the widest range of their kind.
    for (int index : {1, 2}) {
        auto* sw = static_cast<SParam<int>*>(root.params[index]);
        EXPECT_EQ(std::numeric_limits<int>::min(), sw->minimum);
        EXPECT_EQ(std::numeric_limits<int>::max(), sw->maximum);
    }
    auto* ambient = static_cast<SParam<Color>*>(root.params[3]);
    // For double, numeric_limits::min() is the smallest positive normal number, so the lowest
    // bound has to be written as -max(), unlike the int switches above.
    EXPECT_EQ(Color(-std::numeric_limits<double>::max()), ambient->minimum);
    EXPECT_EQ(Color(std::numeric_limits<double>::max()), ambient->maximum);
}

TEST_F(RootFixture, EightEmptySlotsNamedByTheirIndex) {
    ASSERT_EQ(8, root.NumSubPlugs());
    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(nullptr, root.subPlugs[slot]);
        EXPECT_EQ(std::to_string(slot), root.subPlugNames[slot]);
        EXPECT_EQ(3, root.SubPlugWidgetType(slot));
        std::vector<OTYPEFamilyPair> accepted;
        root.SubPlugType(slot, accepted);
        // A fresh vector is passed for each slot, so a size of 1 means that this slot alone
        // supplied one pair. The assertion also guards the two reads of accepted[0].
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
    // Indices 2, 5 and 6 refresh just their own mirror, and 0, 1 and 4 refresh none. The others
    // refresh all three: index 3, although it is the real parameter "Ambient", gives (false, 5.5,
    // 7) just as 7, -1 and 1000 do.
    const Case cases[] = {
        {0, true, 20000, 1000000}, {1, true, 20000, 1000000}, {4, true, 20000, 1000000}, {2, false, 20000, 1000000},
        {5, true, 5.5, 1000000},   {6, true, 20000, 7},       {3, false, 5.5, 7},        {7, false, 5.5, 7},
        {-1, false, 5.5, 7},       {1000, false, 5.5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // A new root for each row starts its mirrors at true, 20000 and 1000000. On a shared root,
        // a mirror refreshed by an earlier row would hide that a later index leaves it alone.
        AtmosRoot fresh;
        static_cast<SParam<int>*>(fresh.params[2])->value = 0;
        static_cast<SParam<double>*>(fresh.params[5])->value = 5.5;
        static_cast<SParam<int>*>(fresh.params[6])->value = 7;
        // Counted relative to this point, so calls made before the Update under test do not
        // matter.
        const auto baseCalls = HostData(fresh).baseUpdateCalls;
        // The log is shared by all rows, so the Update lines of earlier rows would otherwise be
        // counted as well.
        log.Clear();
        fresh.Update(c.index, &scene.ctx);
        EXPECT_EQ(c.tracedShadows, fresh.paramTracedShadows);
        EXPECT_EQ(c.lowest, fresh.paramLowestDetailDistance);
        EXPECT_EQ(c.maxSteps, fresh.paramMaxSteps);
        EXPECT_EQ(baseCalls + 1, HostData(fresh).baseUpdateCalls);
        EXPECT_EQ(c.index, HostData(fresh).lastBaseUpdateIndex);
        EXPECT_EQ(1, log.Count("AtmosRoot.Update called"));
    }
}

TEST_F(RootFixture, AnyNonZeroTracedShadowsValueIsOn) {
    for (int value : {2, -1, 1}) {
        // Switching off first makes each value prove itself: without it, the true left by 2 would
        // let -1 and 1 pass unread. The values 2 and -1 catch a comparison with 1 in place of a
        // test for non-zero.
        SetValue<int>(AtmosRoot::kTracedShadows, 0);
        root.Update(AtmosRoot::kTracedShadows, &scene.ctx);
        ASSERT_FALSE(root.paramTracedShadows);
        SetValue<int>(AtmosRoot::kTracedShadows, value);
        root.Update(AtmosRoot::kTracedShadows, &scene.ctx);
        EXPECT_TRUE(root.paramTracedShadows) << value;
    }
}

TEST_F(RootFixture, TheSwitchAndTheStepLimitAreReadAsIntegers) {
    // Read as int, a function value of 0.75 truncates to 0 (off) and 7.9 to 7.
    root.params[AtmosRoot::kTracedShadows]->SetFunction([](FunContext*) { return 0.75; });
    root.params[AtmosRoot::kMaxSteps]->SetFunction([](FunContext*) { return 7.9; });
    // The distance is a double and keeps its fraction, so the same 7.9 that becomes 7 as a step
    // limit stays 7.9 here.
    root.params[AtmosRoot::kLowestDetailDistance]->SetFunction([](FunContext*) { return 7.9; });
    root.readParameters(&scene.ctx);
    EXPECT_FALSE(root.paramTracedShadows);
    EXPECT_EQ(7, root.paramMaxSteps);
    EXPECT_EQ(7.9, root.paramLowestDetailDistance);
}

TEST_F(RootFixture, UpdateMarksPreparationOnlyOutsideARender) {
    root.needsPreparation = false;
    {
        // The render lasts as long as this object, so the closing brace ends it and the second
        // Update runs outside a render.
        RenderFlag rendering;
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
    // SetSubPlug is called directly because the fixture's Plug also rebuilds the lists, which
    // would spoil the check that plugging alone leaves them empty. The slots are filled in the
    // order 5, 2, 3, so a list in plugging order would put A before B and fail.
    root.SetSubPlug(5, a);
    root.SetSubPlug(2, b);
    root.SetSubPlug(3, hidden);
    root.SetSubPlug(6, new ParamObj());       // not a sub-atmosphere
    EXPECT_TRUE(root.rayTracedList.empty());  // plugging alone does not change the lists
    // Index 1 has no mirror to refresh, which shows that the lists are rebuilt whatever index is
    // given.
    root.Update(1, &scene.ctx);
    ASSERT_EQ(2u, root.rayTracedList.size());
    EXPECT_EQ(b, root.rayTracedList[0].subAtmos);
    EXPECT_EQ(a, root.rayTracedList[1].subAtmos);
    for (const auto* list : {&root.rayTracedList, &root.primaryWorkList, &root.lightWorkList}) {
        ASSERT_EQ(2u, list->size());
        EXPECT_EQ(b, (*list)[0].subAtmos);
        EXPECT_EQ(a, (*list)[1].subAtmos);
        // A rebuilt entry carries no ray state, as no ray has begun on it yet.
        EXPECT_EQ(nullptr, (*list)[0].state);
        EXPECT_EQ(nullptr, (*list)[1].state);
    }
}

TEST_F(RootFixture, PrepareBeginsAFrameOnEverySubAtmosphereAndSizesTheFootprint) {
    ScriptedSubAtmos* a = Plug(1, "A");
    ScriptedSubAtmos* hidden = Plug(4, "H");
    // Plug has already listed this object as ray traced, so Prepare must rebuild the lists for it
    // to drop out. It still gets its FrameBegin, because frames go by the slots and not by the
    // lists.
    hidden->rayTraced = false;
    scene.camera.fieldOfView = 1.2;
    scene.camera.imageWidth = 600;
    SetValue<double>(AtmosRoot::kDetail, 2.0);
    SetValue<double>(AtmosRoot::kLowestDetailDistance, 1234.5);
    root.Prepare(&scene.ctx);
    EXPECT_FALSE(root.needsPreparation);
    EXPECT_EQ((std::vector<std::string>{"A:FrameBegin", "H:FrameBegin"}), journal);
    EXPECT_EQ(std::vector<double>{0.0}, a->frameBeginValues);
    // The slope is the field of view divided by detail times image width: 1.2 / (2 * 600) = 0.001.
    // Doubling "Detail" therefore halves the footprint at a given distance.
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
    // Ending the frame does not ask for a new preparation; a later change through Update does
    // that.
    EXPECT_FALSE(root.needsPreparation);
    EXPECT_EQ((std::vector<std::string>{"A:FrameBegin", "H:FrameBegin", "A:FrameEnd", "H:FrameEnd"}), journal);
    EXPECT_EQ((std::vector<std::string>{"AtmosRoot RenderPrepare called!", "AtmosRoot RenderEnd called!"}),
              log.Entries());
}

TEST_F(RootFixture, AnEmptyRootWritesOnlyItsOwnLines) {
    root.RenderPrepare(&scene.ctx);
    // With no sub-atmosphere to trace, Fog must hand back the colour it was given, which is
    // Trace's default argument.
    EXPECT_EQ(Color(0.25, 0.5, 0.75), Trace(Vec3d(0, 0, 0), Vec3d(10, 0, 0)));
    root.RenderEnd(&scene.ctx);
    EXPECT_EQ((std::vector<std::string>{"AtmosRoot RenderPrepare called!", "AtmosRoot RenderEnd called!"}),
              log.Entries());
    EXPECT_TRUE(root.rayTracedList.empty());
}

TEST_F(RootFixture, FogPreparesOnlyDuringARender) {
    Plug(0, "A");
    Trace(Vec3d(0, 0, 0), Vec3d(1, 0, 0));
    EXPECT_EQ(0, JournalCount("A:FrameBegin"));  // outside a render: traced without preparing
    EXPECT_TRUE(root.needsPreparation);
    // From here to the end of the test a render is on. The first Trace finds needsPreparation
    // still true and prepares; the second finds it cleared, so the frame begins once for two rays.
    RenderFlag rendering;
    Trace(Vec3d(0, 0, 0), Vec3d(1, 0, 0));
    Trace(Vec3d(0, 0, 0), Vec3d(1, 0, 0));
    EXPECT_EQ(1, JournalCount("A:FrameBegin"));
    EXPECT_FALSE(root.needsPreparation);
}

// Notes what the root has already done when the sub-atmosphere is asked about rays or begins a
// frame, and can write into the value FrameBegin hands it.
class WatchingSubAtmos : public ScriptedSubAtmos {
public:
    // A copy of the root's state at one moment. The values are copied because the root goes on
    // changing them before the test looks.
    struct Seen {
        std::int64_t baseUpdateCalls;
        bool needsPreparation;
        bool tracedShadows;
        double lowest;
        int maxSteps;
        std::size_t listed;
        double footprintSlope;
        double footprintMaxDistance;
        double value;
    };
    WatchingSubAtmos(const std::string& label, std::vector<std::string>* journal, const AtmosRoot* root)
        : ScriptedSubAtmos(label, journal), root(root) {}
    bool IsRayTraced() override {
        // IsRayTraced is handed no value, so 0 merely fills the last field.
        askedWhen.push_back(look(0));
        return ScriptedSubAtmos::IsRayTraced();
    }
    void FrameBegin(FunContext* ctx, double* value) override {
        // The incoming value is noted before it is overwritten, so it shows what the root or the
        // previous sub-atmosphere left there. The base class then receives the written value.
        frameBegunWhen.push_back(look(*value));
        *value = writeValue;
        ScriptedSubAtmos::FrameBegin(ctx, value);
    }
    Seen look(double value) const {
        // These initialisers fill Seen by position, so a change to the order of its fields must be
        // made here too.
        return {HostData(*root).baseUpdateCalls,
                root->needsPreparation,
                root->paramTracedShadows,
                root->paramLowestDetailDistance,
                root->paramMaxSteps,
                root->rayTracedList.size(),
                root->rayQuery.footprintSlope,
                root->rayQuery.footprintMaxDistance,
                value};
    }
    // Not owned: the root owns the plugged watcher and must outlive it.
    const AtmosRoot* root;
    double writeValue = 0;
    std::vector<Seen> askedWhen;
    std::vector<Seen> frameBegunWhen;
};

TEST_F(RootFixture, UpdateReadsItsParameterThenCallsTheBaseThenRebuildsTheLists) {
    auto* watcher = new WatchingSubAtmos("W", &journal, &root);
    root.SetSubPlug(0, watcher);
    // A new root starts with the flag set, so without this line the check that Update marks
    // preparation before reading would prove nothing.
    root.needsPreparation = false;
    std::vector<std::int64_t> readWhen;
    std::vector<int> logLinesWhenRead;
    std::vector<bool> flagWhenRead;
    // The function runs at the moment the root reads the parameter, which makes it a probe for the
    // order of steps. Its 0.0 also turns the switch off, so the mirror seen later must be the new
    // one.
    root.params[AtmosRoot::kTracedShadows]->SetFunction([&](FunContext*) {
        readWhen.push_back(HostData(root).baseUpdateCalls);
        logLinesWhenRead.push_back(log.Count("AtmosRoot.Update called"));
        flagWhenRead.push_back(root.needsPreparation);
        return 0.0;
    });
    const std::int64_t before = HostData(root).baseUpdateCalls;
    root.Update(AtmosRoot::kTracedShadows, &scene.ctx);
    EXPECT_EQ(std::vector<std::int64_t>{before}, readWhen);  // the mirror first
    EXPECT_EQ(std::vector<int>{1}, logLinesWhenRead);        // after the log line
    EXPECT_EQ(std::vector<bool>{true}, flagWhenRead);        // and after marking preparation
    ASSERT_EQ(1u, watcher->askedWhen.size());                // the lists last, after the base
    // One base call more than before means the base had already run when the rebuild asked the
    // watcher. The single question also shows that SetSubPlug had not asked it.
    EXPECT_EQ(before + 1, watcher->askedWhen[0].baseUpdateCalls);
    EXPECT_FALSE(watcher->askedWhen[0].tracedShadows);
}

TEST_F(RootFixture, PrepareReadsRebuildsAndClearsBeforeFramesBeginThenSizesTheFootprint) {
    auto* first = new WatchingSubAtmos("A", &journal, &root);
    auto* second = new WatchingSubAtmos("B", &journal, &root);
    root.SetSubPlug(2, first);
    root.SetSubPlug(6, second);
    // Both sub-atmospheres get a pointer to the same variable: the first sees 0 and writes 5, and
    // the second must then see 5. A reset inside the loop would give 0 twice.
    first->writeValue = 5;  // the root sets the value to 0 once, before the loop
    SetValue<int>(AtmosRoot::kTracedShadows, 0);
    SetValue<double>(AtmosRoot::kLowestDetailDistance, 321);
    SetValue<int>(AtmosRoot::kMaxSteps, 9);
    SetValue<double>(AtmosRoot::kDetail, 10.0);
    scene.camera.fieldOfView = 0.8;
    scene.camera.imageWidth = 400;
    root.Prepare(&scene.ctx);
    ASSERT_EQ(1u, first->frameBegunWhen.size());
    ASSERT_EQ(1u, second->frameBegunWhen.size());
    for (const auto& seen : {first->frameBegunWhen[0], second->frameBegunWhen[0]}) {
        EXPECT_FALSE(seen.needsPreparation);
        EXPECT_FALSE(seen.tracedShadows);
        EXPECT_EQ(321, seen.lowest);
        EXPECT_EQ(9, seen.maxSteps);
        EXPECT_EQ(2u, seen.listed);
        // Both footprint values are still those of a new root, although the mirror of the distance
        // limit already reads 321.
        EXPECT_EQ(0.0001, seen.footprintSlope);  // the footprint comes after the frames began
        EXPECT_EQ(20000, seen.footprintMaxDistance);
    }
    EXPECT_EQ(0, first->frameBegunWhen[0].value);
    EXPECT_EQ(5, second->frameBegunWhen[0].value);
    EXPECT_DOUBLE_EQ(0.8 / (10.0 * 400), root.rayQuery.footprintSlope);  // 0.0002
    EXPECT_EQ(321, root.rayQuery.footprintMaxDistance);
}

TEST_F(RootFixture, ObjectsThatAreNotSubAtmospheresAreSkippedByTheFrameAndPreviewCalls) {
    root.SetSubPlug(0, new ParamObj());
    Plug(1, "A");
    root.SetSubPlug(3, new ParamObj());
    root.RenderPrepare(&scene.ctx);
    root.RenderEnd(&scene.ctx);
    scene.camera.eye = Vec3d(0, 0, globalCore->PlanetRadius());
    // Given null pointers and 0, SkyColors still returns 1 and brackets the preview on the one
    // real sub-atmosphere. It adds no second FrameBegin to the journal.
    EXPECT_EQ(1, root.SkyColors(&scene.ctx, nullptr, 0, nullptr));
    EXPECT_EQ((std::vector<std::string>{"A:FrameBegin", "A:FrameEnd", "A:PreviewBegin", "A:PreviewEnd"}), journal);
    EXPECT_EQ(1u, root.rayTracedList.size());
}

// Without a camera there is no image to size the footprint by: the frame is still prepared and
// the slope stays as it was.
TEST_F(RootFixture, PrepareWithoutACameraKeepsTheFootprintSlope) {
    Plug(0, "A");
    scene.ctx.camera = nullptr;
    // A value other than the initial 0.0001, so that keeping the slope can be told from resetting
    // it.
    root.rayQuery.footprintSlope = 0.25;
    SetValue<double>(AtmosRoot::kLowestDetailDistance, 42);
    root.RenderPrepare(&scene.ctx);
    EXPECT_FALSE(root.needsPreparation);
    EXPECT_EQ(1, JournalCount("A:FrameBegin"));
    EXPECT_EQ(0.25, root.rayQuery.footprintSlope);
    // The distance limit comes from its parameter alone and is taken over without a camera.
    EXPECT_EQ(42, root.rayQuery.footprintMaxDistance);
}

TEST_F(RootFixture, ShadowsSwitchChangesNoColour) {
    ScriptedSubAtmos* a = Plug(0, "A");
    a->primaryScript = {{0}, {10, true, 9, Color(1, 1, 1)}};
    scene.AddLight(kDirectionalLight, Color(1, 1, 1), Vec3d(0, 0, -1));
    const Color before = Trace(Vec3d(0, 0, 0), Vec3d(100, 0, 0));
    SetValue<int>(AtmosRoot::kShadows, 0);
    root.Update(AtmosRoot::kShadows, &scene.ctx);
    // Both traces differ only in "Shadows", and the colours must match exactly, with no tolerance.
    EXPECT_EQ(before, Trace(Vec3d(0, 0, 0), Vec3d(100, 0, 0)));
}

}  // namespace

namespace {

// A plain TEST, because the fixture's own root would still be alive when the log is checked, and
// the line expected here is written on destruction.
TEST(RootLifetime, ARootMadeAndDestroyedWithoutRenderingLogsOnlyTheEmptyShadowMapsCleanup) {
    // Declared before the root so that it is still capturing when the inner block destroys it.
    CapturedLog log;
    { AtmosRoot root; }
    EXPECT_EQ(std::vector<std::string>{"AVolumetricFog::VolumetricShadowmap::Cleanup : 0 blocks deallocated"},
              log.Entries());
}

}  // namespace

TEST_F(RootFixture, FootprintAndStepLimitBoundToFunctionsBeyondTheirRangesAreHeldToThem) {
    // "Detail" below its range (altitude - 1 at altitude 0) would give a negative footprint slope,
    // and with it steps that turn back; a negative distance limit likewise.
    struct Case {
        // The step limit is a double here because parameter functions return double, which lets a
        // row ask for 1e12. That does not fit an int, so limiting it only after a plain conversion
        // could not be relied on to give 1000000.
        double detail, lowest, maxSteps;
        // The detail left after limiting, used as the divisor of the slope: -1 is held to 0.01,
        // giving 1.2 / (0.01 * 600) = 0.2, and 1e6 to 1000, giving 0.000002.
        double slopeDetail, expectedLowest;
        int expectedMaxSteps;
    };
    const Case cases[] = {
        {-1, -5, 1e12, 0.01, 0.01, 1000000},
        {0, 1e60, 0, 0.01, 1e50, 1},
        {1e6, 7.5, -3, 1000, 7.5, 1},
        {2.5, 1234.5, 7, 2.5, 1234.5, 7},  // within the ranges: read as they are
    };
    scene.camera.fieldOfView = 1.2;
    scene.camera.imageWidth = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        root.params[AtmosRoot::kDetail]->SetFunction([&c](FunContext*) { return c.detail; });
        root.params[AtmosRoot::kLowestDetailDistance]->SetFunction([&c](FunContext*) { return c.lowest; });
        root.params[AtmosRoot::kMaxSteps]->SetFunction([&c](FunContext*) { return c.maxSteps; });
        // Called directly, Prepare reads the parameters again on each turn, even though the turn
        // before has cleared needsPreparation.
        root.Prepare(&scene.ctx);
        EXPECT_DOUBLE_EQ(1.2 / (c.slopeDetail * 600), root.rayQuery.footprintSlope);
        EXPECT_EQ(c.expectedLowest, root.paramLowestDetailDistance);
        // The footprint gets the limited distance, not the raw function value: -5 arrives as 0.01
        // and 1e60 as 1e50.
        EXPECT_EQ(c.expectedLowest, root.rayQuery.footprintMaxDistance);
        EXPECT_EQ(c.expectedMaxSteps, root.paramMaxSteps);
    }
}
