/*
 * Checks the text that the module listing gives for numbers, single parameters, whole objects and
 * plug-in factories, using a small test object with three parameters, one group and one curve.
 * Single lines come back as strings and are compared whole. The longer printouts go to a string
 * stream and are searched for fragments, so text between those fragments can change without
 * breaking a test.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "loader/ListingText.h"
#include "loader/ModuleListing.h"
#include "tests/standin/TestObjects.h"

using namespace vqload;

namespace {
// A plug-in object whose slots accept sub-atmospheres, to show what the slot lines carry.
class WithSlots : public TestObject {
public:
    // Appends the same pair whatever slot is asked about, so both slots list 9999999/0x10000000:
    // the type in decimal, the family in hexadecimal.
    void SubPlugType(int, std::vector<OTYPEFamilyPair>& list) override { list.push_back({9999999, 0x10000000u}); }
    SPWidgetType SubPlugWidgetType(int) override { return 3; }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST(Inspect, NumbersReadBackAndShowTheyAreReal) {
    struct Case {
        double v;
        const char* text;
    };
    // A whole number keeps its ".0", so 3.0 doesn't read as an integer, and no digits are added
    // beyond those needed: 0.1 stays short while a third takes sixteen.
    const Case cases[] = {{3.0, "3.0"},    {0.1, "0.1"},
                          {-2.5, "-2.5"},  {6371000.0, "6371000.0"},
                          {1e50, "1e+50"}, {1.0 / 3.0, "0.3333333333333333"},
                          {10.0, "10.0"}};
    for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.v), c.text);
}

TEST(Inspect, ParameterLinesGiveIndexNameKindDefaultRangeAndGroup) {
    TestObject object;
    EXPECT_EQ(DescribeParam(0, *object.params[0], object),
              "#0 \"Density\" double default 1.5 range [0.0, 10.0] group -");
    EXPECT_EQ(DescribeParam(1, *object.params[1], object), "#1 \"Steps\" int default 3 range any group 0 \"Look\"");
    EXPECT_EQ(DescribeParam(2, *object.params[2], object),
              "#2 \"Tint\" color default (0.5, 0.5, 0.5) range any group 0 \"Look\"");
    // Once a function is set, the word "function" takes the place of the 1.5, and the range stays
    // as it was.
    object.params[0]->SetFunction([](FunContext*) { return 1.0; });
    EXPECT_EQ(DescribeParam(0, *object.params[0], object),
              "#0 \"Density\" double default function range [0.0, 10.0] group -");
}

TEST(Inspect, LayoutListsGroupsCurvesAndSlots) {
    WithSlots object;
    // Knots go into channel 1 only, so the counts must read 0/2/0; mixed-up channels would move
    // the 2.
    object.gradients[0]->SetChannel(1, {{0.0, 1.0}, {1.0, 2.0}});
    // Only slot 1 is filled, so one printout shows both an empty and an occupied slot.
    object.SetSubPlug(1, new TestObject());
    std::ostringstream out;
    PrintObjectLayout(object, out);
    const std::string text = out.str();
    EXPECT_TRUE(contains(text, "parameters: 3\n")) << text;
    EXPECT_TRUE(contains(text, "groups: 1\n      0 \"Look\"\n")) << text;
    EXPECT_TRUE(contains(text, "curves: 1\n      0 \"Curve\" kind 3, knots red/green/blue 0/2/0\n")) << text;
    EXPECT_TRUE(contains(text, "0 \"First\" widget 3, accepts 9999999/0x10000000, holds nothing")) << text;
    EXPECT_TRUE(contains(text, "1 \"Second\" widget 3, accepts 9999999/0x10000000, holds \"Test object\"")) << text;
}

TEST(Inspect, PlugTypeShowsTheFactoryAndTheObject) {
    TestObjectPlug factory;
    std::ostringstream out;
    EXPECT_TRUE(InspectPlugType(4, factory, out));
    const std::string text = out.str();
    EXPECT_TRUE(contains(text, "plug-in type 4\n  identifier: 0x7E570001\n  object type: 0\n")) << text;
    EXPECT_TRUE(contains(text, "object type name: \"Test object\"")) << text;
    EXPECT_TRUE(contains(text, "#0 \"Density\"")) << text;
}
