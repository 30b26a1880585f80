// The scene file's "animation" section: tracks read into the scene at each frame, the clock that
// expressions see, and faulty sections refused with their place.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "refhost/scene/Expression.h"
#include "refhost/scene/LoadScene.h"
#include "refhost/scene/SceneAnimation.h"

namespace {

// Scene texts are built around an "animation" section, parsed with ParseScene, and then read back
// in three ways: as a still scene at one frame (SceneAt), as the clock at one frame (TimeAt), or
// as the SceneError that refuses the section. The clock reaches expressions through SetSceneTime
// and not through the evaluation context, so a test that sets it also puts it back. The expected
// numbers follow from keys at frames 10 and 30 with 4 frames per second.
constexpr double kPi = 3.14159265358979323846;

// Pastes the section into the scene verbatim, so the argument must be a complete JSON value. The
// two lights have fixed places that the tracks refer to: light 0 is the sun, light 1 the point
// light, and an index of 2 is out of range.
std::string sceneWith(const std::string& animation) {
    return R"j({
  "camera": {"eye": [0, 0, 6372000], "lookAt": [10000, 0, 6371000], "fieldOfView": 60, "width": 8, "height": 6},
  "lights": [{"type": "sun", "direction": [0, 0, 1]}, {"type": "point", "position": [0, 0, 6380000]}],
  "atmosphere": {"type": "VQ Volumetric Fog (4e)"},
  "animation": )j" +
           animation + "\n}";
}

// Tracks come in two forms here: a bare list of [frame, value] pairs, or an object that names its
// interpolation beside the keys. The sun's first direction has length 5 and its first colour is
// the single number 0, so unit vectors and greys are covered as well.
const char* const kAnimation = R"({
    "frames": [10, 30], "fps": 4,
    "camera": {
      "eye": {"interpolation": "smooth", "keys": [[10, [0, 0, 6372000]], [30, [2000, 0, 6372000]]]},
      "fieldOfView": [[10, 60], [30, 40]]
    },
    "lights": [{"light": 0, "direction": [[10, [0, 0, 5]], [30, [5, 0, 0]]], "colour": [[10, 0], [30, [1, 0.5, 2]]]},
               {"light": 1, "position": [[10, [0, 0, 6380000]], [30, [0, 1000, 6380000]]]}],
    "atmosphere": {"parameters": {"Density": [[10, 1], [30, 3]]},
                   "subAtmospheres": [{"slot": 2, "parameters": {"Glare": [[10, [0, 0, 1]]]}}]}
  })";

TEST(AnimationScene, TracksGiveTheSceneAtEachFrame) {
    const Scene scene = ParseScene(sceneWith(kAnimation), "anim.json");
    ASSERT_TRUE(scene.animation);
    EXPECT_EQ(scene.animation->firstFrame, 10);
    EXPECT_EQ(scene.animation->lastFrame, 30);

    const Scene middle = SceneAt(scene, 20);
    // Frame 20 is halfway from key 10 to key 30, and the smooth track gives the halfway value
    // there: (0 + 2000) / 2.
    EXPECT_NEAR(middle.camera.eye.x, 1000, 1e-9);
    // The file counts in degrees and the scene in radians: (60 + 40) / 2 = 50 degrees.
    EXPECT_NEAR(middle.camera.fieldOfView, 50 * kPi / 180, 1e-15);
    EXPECT_EQ(middle.camera.lookAt, scene.camera.lookAt);  // no track: as the scene gives it
    // The sun's direction between (0, 0, 1) and (1, 0, 0), made a unit vector again.
    EXPECT_NEAR(middle.lights[0].direction.x, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(middle.lights[0].direction.z, std::sqrt(0.5), 1e-12);
    // The grey key 0 counts as (0, 0, 0), so half of (1, 0.5, 2) is left.
    EXPECT_EQ(middle.lights[0].colour, Color(0.5, 0.25, 1));
    EXPECT_NEAR(middle.lights[1].position.y, 500, 1e-9);

    // Parameter tracks of the root and of its sub-atmospheres end up in one list, told apart by
    // slot; -1 marks the root's own.
    ASSERT_EQ(scene.animation->parameters.size(), 2u);
    EXPECT_EQ(scene.animation->parameters[0].slot, -1);
    // A quarter of the way from frame 10 to 30: 1 + (3 - 1) * 5 / 20 = 1.5.
    EXPECT_DOUBLE_EQ(scene.animation->parameters[0].track.Number(15), 1.5);
    EXPECT_EQ(scene.animation->parameters[1].slot, 2);
    EXPECT_EQ(scene.animation->parameters[1].track.Width(), 3);

    EXPECT_EQ(SceneAt(scene, 5).camera.eye, scene.camera.eye);  // before the first key: held
}

TEST(AnimationScene, TimeAndFrameInExpressions) {
    const Scene scene = ParseScene(sceneWith(kAnimation), "anim.json");
    const SceneTime at18 = TimeAt(scene, 18);
    EXPECT_DOUBLE_EQ(at18.time, 2);  // (18 - 10) frames at 4 per second
    EXPECT_DOUBLE_EQ(at18.frame, 18);

    // The second argument is the number of values the expression must give. At frame 18 this one
    // gives 100 * 2 + 18 = 218.
    Expression scalar("100 * time + frame", 1, 6371000);
    Expression colour("time, frame, x", 3, 6371000);
    FunContext ctx;
    ctx.point = Vec3d(7, 0, 0);
    SetSceneTime(at18);
    EXPECT_DOUBLE_EQ(scalar.Scalar(ctx), 218);
    EXPECT_EQ(colour.Colour(ctx), Color(2, 18, 7));
    // A default SceneTime makes both time and frame 0. It also keeps this test's clock from
    // reaching expressions evaluated later in the same process.
    SetSceneTime({});
    EXPECT_DOUBLE_EQ(scalar.Scalar(ctx), 0);
}

TEST(AnimationScene, FaultsAreRefusedWithTheirPlace) {
    struct Bad {
        const char* what;
        std::string animation;
        std::vector<std::string> expected;
    };
    // Each entry pairs a faulty section with pieces its message must hold, mostly the field's path
    // and the reason. The flying eye has keys at frames 1 and 3 alone, yet is refused at frame 2,
    // where z is (6372000 + 6369000) / 2 = 6370500: the frames between keys are checked too.
    const std::vector<Bad> cases = {
        {"unknown field", R"({"frames": [1, 2], "speed": 3})", {"animation.speed", "unknown field"}},
        {"no frames", R"({"fps": 24})", {"\"frames\" is missing"}},
        {"last before first", R"({"frames": [5, 2]})", {"animation.frames", "comes before the first"}},
        {"fractional frame", R"({"frames": [1.5, 2]})", {"whole frame number"}},
        {"fps zero", R"({"frames": [1, 2], "fps": 0})", {"animation.fps", "above 0"}},
        {"two keys on a frame",
         R"({"frames": [1, 2], "camera": {"fieldOfView": [[1, 50], [1, 60]]}})",
         {"animation.camera.fieldOfView", "one key per frame"}},
        {"bad interpolation",
         R"({"frames": [1, 2], "camera": {"eye": {"interpolation": "cubic", "keys": [[1, [0, 0, 6372000]]]}}})",
         {"interpolation", "\"linear\" or \"smooth\""}},
        {"field of view out of range",
         R"({"frames": [1, 2], "camera": {"fieldOfView": [[1, 200]]}})",
         {"fieldOfView", "below 180"}},
        {"no such light",
         R"({"frames": [1, 2], "lights": [{"light": 2, "colour": [[1, 1]]}]})",
         {"animation.lights[0].light", "no such light"}},
        {"a sun has no position",
         R"({"frames": [1, 2], "lights": [{"light": 0, "position": [[1, [0, 0, 1]]]}]})",
         {"a sun has no position"}},
        {"eye flies into the planet",
         R"({"frames": [1, 3], "camera": {"eye": [[1, [0, 0, 6372000]], [3, [0, 0, 6369000]]]}})",
         {"at frame 2", "inside the planet"}},
        {"parameter track without keys",
         R"({"frames": [1, 2], "atmosphere": {"parameters": {"Density": []}}})",
         {"animation.atmosphere.parameters.Density", "at least one"}},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ParseScene(sceneWith(c.animation), "anim.json");
            // ADD_FAILURE notes the fault and lets the loop go on, where FAIL would leave the test
            // and skip the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const SceneError& e) {
            const std::string message = e.what();
            for (const std::string& piece : c.expected)
                EXPECT_NE(message.find(piece), std::string::npos) << "missing \"" << piece << "\" in: " << message;
        }
    }
}

}  // namespace
