// Reading scene files, and setting parameters from scene values.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "host/Core.h"
#include "host/ParamObj.h"
#include "refhost/scene/LoadScene.h"
#include "refhost/scene/ParameterAssignment.h"

namespace {

// Feeds one scene text, whole or slightly altered, through ParseScene, and checks the values that
// come out or the exact message of the SceneError. The altered texts are made by search and
// replace, so the wording and the line breaks of kScene are part of what the tests rely on. The
// second half works without scene files: a small ParamObj takes JSON values through
// ResolveParameter and AssignParameter and records which indices were updated.
constexpr double kPi = 3.14159265358979323846;

const char* const kScene = R"({
  "planet": {"radius": 1000000, "ground": "0.5, 0.25, altitude", "ambient": 0.1},
  "background": [0.1, 0.2, 0.3],
  "camera": {"eye": [0, 0, 1001000], "lookAt": [5000, 0, 1000000], "fieldOfView": 90, "width": 40, "height": 30},
  "lights": [
    {"type": "sun", "direction": [0, 0, 2], "colour": [1, 0.5, 0.25]},
    {"type": "point", "position": [1, 2, 3], "color": 2, "referenceDistance": 50},
    {"type": "spot", "position": [0, 0, 1000100], "direction": [0, 0, -1], "coneAngle": 30}
  ],
  "atmosphere": {
    "type": "Volumetrics",
    "parameters": {"Traced shadows": true},
    "subAtmospheres": [
      {"type": "Surface", "parameters": {"Shape": "altitude - 100"}},
      {"type": "Surface", "slot": 5, "curves": {"Tint": {"red": [[1, 1], [0, 0]]}}}
    ]
  }
})";

TEST(SceneLoader, ReadsEveryPart) {
    Scene s = ParseScene(kScene, "test.json");
    EXPECT_EQ(s.planetRadius, 1000000);
    ASSERT_TRUE(s.ground.expression);
    // The ground's third value is the altitude itself, so a context with 0.75 shows that the
    // expression is evaluated at the point and is not a constant.
    FunContext ctx;
    ctx.altitude = 0.75;
    EXPECT_EQ(s.ground.At(ctx), Color(0.5, 0.25, 0.75));
    EXPECT_EQ(s.ambient, Color(0.1));
    EXPECT_EQ(s.background, Color(0.1, 0.2, 0.3));
    // The file's 90 degrees become pi / 2 radians; the spot's cone of 30 degrees becomes pi / 6 in
    // the same way.
    EXPECT_NEAR(s.camera.fieldOfView, kPi / 2, 1e-15);
    // No preview angle is given, so it follows the camera's own.
    EXPECT_EQ(s.camera.previewFieldOfView, s.camera.fieldOfView);
    EXPECT_EQ(s.camera.up, s.camera.eye);  // the local vertical when no up is given
    EXPECT_EQ(s.camera.width, 40);
    ASSERT_EQ(s.lights.size(), 3u);
    EXPECT_EQ(s.lights[0].type, LightType::Sun);
    // Given as (0, 0, 2): directions are brought to length 1.
    EXPECT_EQ(s.lights[0].direction, Vec3d(0, 0, 1));
    EXPECT_EQ(s.lights[0].colour, Color(1, 0.5, 0.25));
    EXPECT_EQ(s.lights[1].type, LightType::Point);
    EXPECT_EQ(s.lights[1].colour, Color(2));
    EXPECT_EQ(s.lights[1].referenceDistance, 50);
    EXPECT_EQ(s.lights[2].type, LightType::Spot);
    EXPECT_NEAR(s.lights[2].coneAngle, kPi / 6, 1e-15);
    ASSERT_TRUE(s.atmosphere);
    EXPECT_EQ(s.atmosphere->type, "Volumetrics");
    ASSERT_EQ(s.atmosphere->parameters.size(), 1u);
    EXPECT_EQ(s.atmosphere->parameters[0].name, "Traced shadows");
    ASSERT_EQ(s.atmosphere->subAtmospheres.size(), 2u);
    EXPECT_EQ(s.atmosphere->subAtmospheres[0].slot, 0);  // its place in the list
    EXPECT_EQ(s.atmosphere->subAtmospheres[1].slot, 5);
    // Only "red" is given for this curve, so the first channel holds knots and the second stays
    // empty.
    const CurveSetting& tint = s.atmosphere->subAtmospheres[1].curves.at(0);
    ASSERT_TRUE(tint.channels[0]);
    EXPECT_FALSE(tint.channels[1]);
    EXPECT_EQ(tint.channels[0]->front(), std::make_pair(0.0, 0.0));  // knots sorted by x
}

TEST(SceneLoader, MessagesNameFileLineAndField) {
    std::string text = kScene;
    text.replace(text.find("\"width\": 40"), 11, "\"width\": -4");
    try {
        ParseScene(text, "test.json");
        FAIL() << "accepted";
    } catch (const SceneError& e) {
        // The whole text is compared, which fixes the order of its parts: file, line, field path,
        // reason.
        EXPECT_STREQ(e.what(), "test.json: line 4: camera.width: expected a whole number of pixels from 1 to 16384");
    }
}

// Through arrays, where a key such as "type" occurs many times, the line is that of the item's key.
TEST(SceneLoader, MessagesThroughArraysNameTheLineOfTheItem) {
    struct Case {
        const char* from;
        const char* to;
        const char* start;  // of the message
    };
    const Case cases[] = {
        {R"("type": "spot")", R"("type": "laser")",
         "test.json: line 8: lights[2].type: unknown light type; expected \"sun\", \"point\" or \"spot\""},
        {R"("referenceDistance": 50)", R"("referenceDistance": -1)",
         "test.json: line 7: lights[1].referenceDistance: "},
        {R"([[1, 1], [0, 0]])", R"([[1, 1], "knot"])", "test.json: line 15: atmosphere.subAtmospheres[1].curves.Tint"},
    };
    for (const Case& c : cases) {
        std::string text = kScene;
        // std::string::replace throws when the searched text is not found, so a case that no
        // longer matches kScene fails instead of testing the unaltered scene.
        text.replace(text.find(c.from), std::string(c.from).size(), c.to);
        try {
            ParseScene(text, "test.json");
            ADD_FAILURE() << c.to << " accepted";
        } catch (const SceneError& e) {
            // rfind with position 0 tests for a prefix: it can match nowhere but at the start, and
            // gives 0 if it does.
            EXPECT_EQ(std::string(e.what()).rfind(c.start, 0), 0u) << e.what();
        }
    }
}

// Plug-ins are read to 32 levels of nesting; a deeper tree is refused, however deep, rather than
// read by recursion until the stack runs out.
TEST(SceneLoader, PlugInsNestedBeyondThirtyTwoLevelsAreRefused) {
    // Cuts the text right after the 14 characters of the atmosphere's key, then writes a chain of
    // levels - 1 roots around one surface and closes the scene. With 2 levels that is one root
    // holding one surface; 32 levels are 31 roots and the surface.
    const auto nested = [](int levels) {
        std::string text = kScene;
        text.erase(text.find("\"atmosphere\": ") + 14);
        for (int level = 1; level < levels; ++level) text += R"({"type": "Volumetrics", "subAtmospheres": [)";
        text += R"({"type": "Surface"})";
        for (int level = 1; level < levels; ++level) text += "]}";
        return text + "}";
    };
    EXPECT_EQ(ParseScene(nested(32), "deep.json").atmosphere->subAtmospheres.size(), 1u);
    // One level too many and a very deep tree give the same message: it names level 33, the first
    // one refused, and not the depth of the whole tree.
    for (int levels : {33, 200000}) {
        try {
            ParseScene(nested(levels), "deep.json");
            ADD_FAILURE() << levels << " levels accepted";
        } catch (const SceneError& e) {
            EXPECT_NE(
                std::string(e.what()).find(
                    "subAtmospheres: sub-atmospheres nested 33 levels deep; expected at most 32 levels of plug-ins"),
                std::string::npos)
                << e.what();
        }
    }
}

TEST(SceneLoader, CommentsAreBlankAndLinesStayThoseOfTheFile) {
    std::string text = kScene;
    text.replace(text.find("\"planet\""), 0, "// the planet; \"camera\" here is no key\n  /* several\n  lines */ ");
    text.replace(text.find("\"background\""), 0,
                 "\"background\": \"http://not-a-comment\", // a string keeps its slashes\n  ");
    // Takes out the scene's own background with its comma and line break (30 + 1 characters), so
    // that the inserted one is the only field of that name.
    text.erase(text.find("\"background\": [0.1, 0.2, 0.3],"), 31);
    try {
        ParseScene(text, "test.json");
        FAIL() << "accepted";
    } catch (const SceneError& e) {
        EXPECT_STREQ(e.what(),
                     "test.json: line 5: background: expected a colour: a number (grey) or [red, green, blue]");
    }
    // The 22 characters are the string with its quotes. With a plain number before the block
    // comment, the same text is read without a fault.
    text.replace(text.find("\"http://not-a-comment\""), 22, "0.5 /* grey */");
    EXPECT_EQ(ParseScene(text, "test.json").background, Color(0.5));
}

TEST(SceneLoader, CommandLineEditsPassTheFileChecks) {
    // The value after "=" may be JSON, as in the number and the light, or plain text: altitude - 5
    // is no JSON and arrives as a string. Index 3 is one past the last of the three lights and
    // appends a fourth.
    const std::vector<SceneEdit> edits = {ParseSceneEdit("camera.fieldOfView=30"),
                                          ParseSceneEdit("lights[1].referenceDistance=7"),
                                          ParseSceneEdit("atmosphere.subAtmospheres[0].parameters.Shape=altitude - 5"),
                                          ParseSceneEdit("lights[3]={\"type\": \"sun\", \"direction\": [1, 0, 0]}")};
    Scene s = ParseScene(kScene, "test.json", edits);
    EXPECT_NEAR(s.camera.fieldOfView, kPi / 6, 1e-15);
    EXPECT_EQ(s.lights[1].referenceDistance, 7);
    ASSERT_EQ(s.lights.size(), 4u);
    EXPECT_EQ(s.lights[3].direction, Vec3d(1, 0, 0));
    EXPECT_EQ(s.atmosphere->subAtmospheres[0].parameters.at(0).value, "altitude - 5");
    try {
        ParseScene(kScene, "test.json", {ParseSceneEdit("camera.width=0")});
        FAIL() << "accepted";
    } catch (const SceneError& e) {
        // An edited field has no line in the file, so the message says "--set" where the line
        // number would be.
        EXPECT_STREQ(e.what(), "test.json: --set: camera.width: expected a whole number of pixels from 1 to 16384");
    }
}

// A small parameter object of the shape the plug-ins have: a name shared by two groups, a switch,
// a colour and a bounded number.
class Knobs : public ParamObj {
public:
    // The indices are fixed, since the tests address them directly: 0 and 1 share the name
    // "Density", 2 is the switch, 3 the colour and 4 the number limited to 0 to 100. A group index
    // of -1 means outside every group, and 0 is the first entry of parameterGroups.
    Knobs() {
        parameterGroups = {"Shadows"};
        AllocParams(5);
        add(0, new SParam<double>(this, 1.0), "Density", -1);
        add(1, new SParam<double>(this, 1.0), "Density", 0);
        auto* sw = new SParam<int>(this, 1);
        sw->displayKind = 3;
        add(2, sw, "Caching", -1);
        add(3, new SParam<Color>(this, Color(0.5)), "Tint", -1);
        auto* q = new SParam<double>(this, 10.0);
        q->SetRange(0, 100);
        add(4, q, "Quality", -1);
    }
    // Notes the index before passing the call on, so a test can see which parameters were updated,
    // how often and in what order.
    void Update(int index, FunContext* ctx) override {
        updates.push_back(index);
        ParamObj::Update(index, ctx);
    }
    std::vector<int> updates;

private:
    // The index must be below the 5 given to AllocParams, as the array is written directly.
    void add(int i, Param* p, const char* name, int group) {
        p->name = name;
        p->groupIndex = group;
        params[i] = p;
    }
};

// The tests that use this location look at the kind of exception and not at its text, so a file
// name is enough.
SceneLocation where() { return SceneLocation(std::make_shared<const std::string>("t.json"), nullptr); }

TEST(ParameterAssignment, NamesGroupsAndIndices) {
    Knobs k;
    EXPECT_EQ(ResolveParameter(k, "Density", where()), 0);  // the one outside every group
    EXPECT_EQ(ResolveParameter(k, "Shadows/Density", where()), 1);
    EXPECT_EQ(ResolveParameter(k, "#0", where()), 0);
    EXPECT_EQ(ResolveParameter(k, "Caching", where()), 2);
    // In order: a misspelt name, an index one past the last (the valid ones are 0 to 4), a
    // negative index, an index that is no number, and a group that does not exist.
    for (const char* bad : {"Densty", "#5", "#-1", "#x", "Light/Density"})
        EXPECT_THROW(ResolveParameter(k, bad, where()), SceneError) << bad;
}

TEST(ParameterAssignment, ValuesOfEachKindAreEditsOfTheirIndex) {
    Knobs k;
    FunContext ctx;
    ctx.point = Vec3d(3, 0, 0);
    AssignParameter(k, 1, nlohmann::json(0.25), where(), 1000);
    AssignParameter(k, 2, nlohmann::json(false), where(), 1000);
    // A colour may mix numbers and expressions in one list; with x = 3 it gives (1, 0, 3).
    AssignParameter(k, 3, nlohmann::json::parse("[1, 0, \"x\"]"), where(), 1000);
    // A string becomes an expression and turns the parameter into a function: at x = 3 it gives 2
    // * 3 = 6.
    AssignParameter(k, 0, nlohmann::json("2 * x"), where(), 1000);
    EXPECT_EQ(k.params[1]->GetDouble(&ctx), 0.25);
    EXPECT_EQ(k.params[2]->GetInt(&ctx), 0);
    EXPECT_EQ(k.params[3]->GetColor(&ctx), Color(1, 0, 3));
    EXPECT_TRUE(k.params[0]->IsFunction());
    EXPECT_EQ(k.params[0]->GetDouble(&ctx), 6);
    // Each assignment makes exactly one update, in the order of the calls and not of the indices.
    EXPECT_EQ(k.updates, (std::vector<int>{1, 2, 3, 0}));
}

TEST(ParameterAssignment, WrongKindsAndRangesAreRefused) {
    struct Case {
        int index;
        const char* json;
    };
    // Index 0 refuses lists, truth values and objects, index 2 a fraction and a list, index 3 a
    // colour of two values, and index 4 numbers on either side of 0 to 100. The last text is a
    // string whose expression does not parse.
    const Case cases[] = {
        {0, "[1, 2, 3]"}, {0, "true"},  {0, "{}"}, {2, "0.5"},     {2, "[1]"},
        {3, "[1, 2]"},    {4, "100.5"}, {4, "-1"}, {0, "\"1 +\""},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so that an empty list of updates shows that this very
        // refusal changed nothing.
        Knobs k;
        EXPECT_THROW(AssignParameter(k, c.index, nlohmann::json::parse(c.json), where(), 1000), SceneError) << c.json;
        EXPECT_TRUE(k.updates.empty());
    }
}

}  // namespace
