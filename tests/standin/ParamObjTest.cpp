/*
 * Exercises ParamObj, the base of objects with parameters, curves and sub-plugs, mostly through
 * TestObject, along with Atmosphere's defaults and the plugin registry. Ownership is the main
 * thread: a slot deletes what it drops, and counters in Tracked and TestObject show when that
 * happens. Cloning ties the parts together, since it finds a factory by UniqueID, creates a new
 * object, copies the contents across and then calls Update. A type therefore has to be registered
 * before it can be cloned.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "host/Atmosphere.h"
#include "host/Core.h"
#include "host/ParamObj.h"
#include "standin/HostData.h"
#include "tests/standin/TestObjects.h"

namespace {
// A plug that reports its deletion, to show who owns the slots' contents.
class Tracked : public Plugged {
public:
    // The counter belongs to the test and has to outlive the plug, whose destructor writes through
    // this pointer.
    explicit Tracked(int* deletions) : deletions(deletions) {}
    ~Tracked() override { ++*deletions; }
    int* deletions;
};
}  // namespace

// An object owns its parameters, curves and plugs: a copy would release them twice.
static_assert(!std::is_copy_constructible_v<ParamObj> && !std::is_copy_assignable_v<ParamObj>);
static_assert(!std::is_copy_constructible_v<Atmosphere> && !std::is_copy_assignable_v<Atmosphere>);
static_assert(!std::is_copy_constructible_v<TestObject>);

TEST(ParamObj, FindParamByNameAndGroup) {
    TestObject object;
    EXPECT_EQ(object.NumParams(), 3);
    // Density has group -1 and Steps has group 0. A group passed as -1 means "in no group" rather
    // than "in any group", so Steps is not found with it.
    EXPECT_EQ(object.FindParam("Density"), object.params[0]);
    EXPECT_EQ(object.FindParam("Steps", 0), object.params[1]);
    EXPECT_EQ(object.FindParam("Steps", -1), nullptr);
    EXPECT_EQ(object.FindParam("Density", -1), object.params[0]);
    EXPECT_EQ(object.FindParam("Nothing"), nullptr);
    EXPECT_STREQ(object.Name(), "Test object");
}

TEST(ParamObj, SetKnowsItsIndexButLeavesTheObjectsNotificationsAlone) {
    TestObject object;
    // Starts at -2 because -1 is a real answer: a parameter without an owner reports that index.
    int told = -2;
    HostData(*object.params[2]).AddObserver([&](Param*, int, int index) { told = index; });
    object.params[2]->Set(0.5, globalCore->editContext);
    EXPECT_EQ(told, 2);
    // Set tells only the parameter's own observers here. The object's list fills through
    // NotifyUIObserversOfChange, as the next test shows.
    EXPECT_TRUE(HostData(object).notifications.empty());
}

TEST(ParamObj, NotifyUIObserversOfChangeIsRecordedAndObserved) {
    TestObject object;
    std::vector<int> seen;
    HostData(object).uiObservers.push_back([&](ParamObj* o, int what, int index) {
        EXPECT_EQ(o, &object);
        // Packs both arguments into one number: -2 * 100 + 9 = -191.
        seen.push_back(what * 100 + index);
    });
    object.NotifyUIObserversOfChange(-2, 9);
    ASSERT_EQ(HostData(object).notifications.size(), 1u);
    EXPECT_EQ(HostData(object).notifications[0].what, -2);
    EXPECT_EQ(HostData(object).notifications[0].index, 9);
    EXPECT_EQ(seen, std::vector<int>{-191});
}

TEST(ParamObj, BaseUpdateRecordsItsCalls) {
    TestObject object;
    FunContext ctx;
    // TestObject::Update passes the call on to ParamObj::Update, which does the recording; an
    // override that did not forward it would leave the count at 0.
    object.Update(7, &ctx);
    object.Update(-1, &ctx);
    EXPECT_EQ(HostData(object).baseUpdateCalls, 2);
    EXPECT_EQ(HostData(object).lastBaseUpdateIndex, -1);
    EXPECT_EQ(HostData(object).lastBaseUpdateContext, &ctx);
}

TEST(ParamObj, SubPlugSlotsOwnWhatIsPluggedIn) {
    // Declared outside the block so that it still exists when the object's destructor deletes the
    // remaining plug.
    int deletions = 0;
    {
        TestObject object;
        EXPECT_EQ(object.NumSubPlugs(), 2);
        auto* a = new Tracked(&deletions);
        auto* b = new Tracked(&deletions);
        object.SetSubPlug(0, a);
        // Deleting the old content before comparing would leave the slot pointing at a destroyed
        // plug.
        object.SetSubPlug(0, a);  // the same plug again: kept
        EXPECT_EQ(deletions, 0);
        object.SetSubPlug(0, b);  // replaces and deletes a
        EXPECT_EQ(deletions, 1);
        // The old slot has to be emptied, or two slots would own b and both would delete it.
        object.SetSubPlug(1, b);  // moves b
        EXPECT_EQ(object.subPlugs[0], nullptr);
        EXPECT_EQ(object.subPlugs[1], b);
        EXPECT_EQ(deletions, 1);
        // A stack object makes the ownership rule strict: were a refused plug taken or deleted, it
        // would be destroyed twice.
        Tracked refused(&deletions);
        object.SetSubPlug(2, &refused);  // no such slot: the caller keeps it
        object.SetSubPlug(-1, &refused);
        EXPECT_EQ(deletions, 1);
        std::string info;
        // The return value says whether the slot exists; the name is handed back through the
        // pointer.
        EXPECT_EQ(object.GetSubPlugInfo(1, &info), 1);
        EXPECT_EQ(info, "Second");
        EXPECT_EQ(object.GetSubPlugInfo(2, &info), 0);
    }
    EXPECT_EQ(deletions, 3);  // b with the object, then the refused one on the stack
}

TEST(ParamObj, CloneWithoutARegisteredFactoryGivesNull) {
    class Unknown : public ParamObj {
    public:
        // No factory is registered under this identifier, so Clone has nothing to create the new
        // object with.
        unsigned int UniqueID() override { return 0x0badf00du; }
    };
    Unknown object;
    EXPECT_EQ(object.Clone(0, 0), nullptr);
}

TEST(ParamObj, CloneCopiesValuesFunctionsCurvesAndSubPlugs) {
    // Clone needs the factory. Several tests call this, which is fine because the helper always
    // passes the same static factory.
    RegisterTestObject();
    TestObject original;
    original.name = "Renamed";
    original.params[0]->Set(7.0, globalCore->editContext);
    // Replaces the constant 3 of Steps, so the 40 read from the clone at altitude 4 proves that
    // the function was copied too.
    original.params[1]->SetFunction([](FunContext* c) { return c->altitude * 10; });
    static_cast<SParam<Color>*>(original.params[2])->SetRange(Color(0), Color(1));
    original.gradients[0]->SetChannel(0, {{0.0, 0.0}, {10.0, 5.0}});
    auto* inner = new TestObject();
    inner->params[0]->Set(2.0, globalCore->editContext);
    // The slot now owns inner, so the test must not delete it.
    original.SetSubPlug(1, inner);
    // Taken after inner was created, so the original and its sub-plug are already counted and the
    // difference comes from Clone alone.
    const int aliveBefore = TestObject::alive;

    Plugged* copy = original.Clone(0, 0);
    ASSERT_NE(copy, nullptr);
    auto* clone = dynamic_cast<TestObject*>(copy);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(TestObject::alive, aliveBefore + 2);  // the clone and its cloned sub-plug
    EXPECT_EQ(clone->name, "Renamed");

    FunContext ctx;
    ctx.altitude = 4;
    EXPECT_EQ(clone->params[0]->GetDouble(&ctx), 7.0);
    EXPECT_EQ(clone->params[1]->GetInt(&ctx), 40);
    EXPECT_EQ(static_cast<SParam<Color>*>(clone->params[2])->maximum, Color(1));
    // The owner must be the clone, not the original, because a parameter's index is looked up in
    // its owner.
    EXPECT_EQ(clone->params[0]->owner, clone);
    // Halfway between the knots (0, 0) and (10, 5), hence 2.5.
    EXPECT_DOUBLE_EQ(clone->gradients[0]->EvalRed(5.0), 2.5);
    EXPECT_NE(clone->gradients[0], original.gradients[0]);

    EXPECT_EQ(clone->subPlugs[0], nullptr);
    auto* innerCopy = dynamic_cast<TestObject*>(clone->subPlugs[1]);
    ASSERT_NE(innerCopy, nullptr);
    EXPECT_NE(innerCopy, inner);
    EXPECT_EQ(innerCopy->params[0]->GetDouble(&ctx), 2.0);

    // The clone refreshed itself with Update(-1) and the edit context.
    EXPECT_EQ(clone->updates, 1);
    EXPECT_EQ(HostData(*clone).lastBaseUpdateIndex, -1);
    EXPECT_EQ(HostData(*clone).lastBaseUpdateContext, globalCore->editContext);

    // Edits of the original no longer reach the clone.
    original.params[0]->Set(1.0, globalCore->editContext);
    EXPECT_EQ(clone->params[0]->GetDouble(&ctx), 7.0);
    // Deleting the clone takes its own sub-plug with it, so both objects added by Clone are gone,
    // while the original and inner remain.
    delete copy;
    EXPECT_EQ(TestObject::alive, aliveBefore);
}

TEST(Atmosphere, BaseLeavesTheColourAndDeclinesSkyBatches) {
    Atmosphere atmosphere;
    FunContext ctx;
    Color colour(0.25, 0.5, 1);
    const Vec3d from(0, 0, 0), to(1, 0, 0);
    atmosphere.Fog(&ctx, &colour, &from, &to, 0);
    EXPECT_EQ(colour, Color(0.25, 0.5, 1));
    // Filled with 3 so that an untouched buffer can be told from one set to black.
    Color sky[2] = {Color(3), Color(3)};
    const Vec3d directions[2] = {Vec3d(0, 0, 1), Vec3d(0, 1, 0)};
    // A result of 0 means the batch was declined, so a caller cannot use the contents of the
    // array.
    EXPECT_EQ(atmosphere.SkyColors(&ctx, directions, 2, sky), 0);
    EXPECT_EQ(sky[0], Color(3));
}

TEST(Plugin, RegistryFindsFactoriesByIdentifier) {
    RegisterTestObject();
    Plugin* factory = FindPlugin(TestObject::kUniqueID);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->UniqueID(), TestObject::kUniqueID);
    EXPECT_EQ(FindPlugin(0x12345678u), nullptr);
    RegisterPlugin(nullptr);  // ignored
}

TEST(ParamObj, AllocParamsAndAllocSubPlugsReleaseWhatTheyDrop) {
    int deletions = 0;
    TestObject object;
    object.SetSubPlug(0, new Tracked(&deletions));
    object.SetSubPlug(1, new Tracked(&deletions));
    // This is not a resize: although the count grows from 2 to 3, both plugs are deleted and the
    // slot names are cleared.
    object.AllocSubPlugs(3);  // every slot starts empty again
    EXPECT_EQ(deletions, 2);
    EXPECT_EQ(object.NumSubPlugs(), 3);
    EXPECT_EQ(object.subPlugs[0], nullptr);
    EXPECT_EQ(object.subPlugNames[0], "");
    object.AllocParams(1);
    EXPECT_EQ(object.NumParams(), 1);
    EXPECT_EQ(object.FindParam("Tint"), nullptr);
    // New parameter slots stay null until the caller fills them, so they must be set before they
    // are read.
    object.AllocParams(2);
    EXPECT_EQ(object.params[1], nullptr);
}

TEST(ParamObj, BaseDefaultsOfTheSlots) {
    TestObject object;
    std::vector<OTYPEFamilyPair> accepted;
    object.SubPlugType(0, accepted);
    EXPECT_TRUE(accepted.empty());
    // The base assumes a single parameter layout: the version is 1, version 1 has today's 3
    // parameters, and the conversion returns its second argument unchanged.
    EXPECT_EQ(object.ParamVersion(), 1);
    EXPECT_EQ(object.OldVersionNumParams(1), 3);
    EXPECT_EQ(object.ParamVersionConvert(1, 2), 2);
    std::istringstream empty("");
    ZarnInputStream in(empty);
    EXPECT_EQ(object.OldVersionParamLoad(1, in), 0);  // left to the host
    EXPECT_TRUE(object.ShowSubPlugsBtn());
    EXPECT_EQ(object.ObjectType(), 0);
    EXPECT_EQ(object.ObjectTypeFamily(), 0u);
}
