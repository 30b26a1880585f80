// The runs of vq_render in-process: each mode's preparation refuses what its render would refuse
// before anything is rendered, --check prints what the render would do (the frames, the memory on
// the threads), and the render writes its images and summaries.
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/ModuleSet.h"
#include "refhost/HostRun.h"
#include "refhost/app/Options.h"
#include "refhost/app/PrepareScene.h"
#include "refhost/app/SequenceRun.h"
#include "refhost/app/StillRun.h"

namespace {

// Drives StillRun and SequenceRun through their stages: options are built from a scene text,
// PrepareScene turns them into a scene, and the run's constructor either throws or gives an object
// that can print its check, list its frames or render. The table-driven tests stop at the
// constructor and compare the exception's message or the warnings; the others go on to use the
// object. The runs share one loaded module set, while their files stay apart because each case has
// a sandbox of its own.
const char* const kStill = R"j({
  "camera": {"eye": [0, 0, 6371300], "lookAt": [4000, 0, 6371000], "fieldOfView": 60, "width": 8, "height": 6},
  "lights": [{"type": "sun", "direction": [0.4, 0.2, 0.9]}],
  "atmosphere": {"type": "VQ Volumetric Fog (4e)", "parameters": {"Higher altitude": 800, "Caching": false}}
})j";

// Without an atmosphere a preview has nothing to show, so this scene reaches the refusal of
// --preview; no --output is given with it.
const char* const kNoAtmosphere = R"j({
  "camera": {"eye": [0, 0, 6371300], "lookAt": [4000, 0, 6371000], "fieldOfView": 60, "width": 8, "height": 6}
})j";

// Frames 1 to 3; the field of view and the fog's density are keyframed. TRACKS stands for more
// parameter tracks.
const char* const kAnimated = R"j({
  "camera": {"eye": [0, 0, 6371300], "lookAt": [4000, 0, 6371000], "fieldOfView": 60, "width": 8, "height": 6},
  "lights": [{"type": "sun", "direction": [0.4, 0.2, 0.9]}],
  "atmosphere": {"type": "VQ Volumetric Fog (4e)", "parameters": {"Higher altitude": 800}},
  "animation": {"frames": [1, 3], "fps": 24, "camera": {"fieldOfView": [[1, 50], [3, 60]]},
                "atmosphere": {"parameters": {"Density": [[1, 1], [3, 2]]TRACKS}}}
})j";

std::string animated(const std::string& tracks = "") {
    std::string text = kAnimated;
    text.replace(text.find("TRACKS"), 6, tracks);
    return text;
}

// Loads the module on the first call and keeps it until the process ends, so later runs reuse it.
// The set is a function-local static, so the returned reference stays valid for every test.
const vqload::ModuleSet& module() {
    static const vqload::ModuleSet loaded = [] {
        vqload::ModuleSet set;
        set.Add(TestModulePath());
        return set;
    }();
    return loaded;
}

// Collects what a run prints so that a test can read it while the run is still alive. Run() passes
// these two buffers on for the run to write to, so a Streams object has to be declared before its
// run and outlive it.
struct Streams {
    std::ostringstream out, err;
    RunStreams Run() { return {out, err}; }
};

// Writes the scene into the sandbox and fills Options from a flat list of names and values. File
// names are placed inside the sandbox, while --set text is passed on as given. A name without a
// branch here is skipped together with its value, without an error, so a test that needs another
// option has to add it.
Options optionsFor(const HostSandbox& box, const std::string& sceneText, std::vector<std::string> extra) {
    Options options;
    options.scene = box.Write("scene.json", sceneText);
    options.threads = 2;
    options.progress = false;
    for (std::size_t i = 0; i < extra.size(); ++i) {
        const std::string& name = extra[i];
        // --check has no value, so it must not consume the entry after it.
        if (name == "--check") {
            options.check = true;
            continue;
        }
        // Steps i onto the value, so that the loop's own increment reaches the next name: in
        // {"--output", "a", "--set", "b"} names are read at 0 and 2, values at 1 and 3. at()
        // throws if the last name has no value.
        const std::string& value = extra.at(++i);
        if (name == "--output") options.outputs.push_back(box.Path(value));
        if (name == "--preview") options.preview = box.Path(value);
        if (name == "--set") options.overrides.push_back(value);
        if (name == "--frames") options.frames = ParseFrameRange(value);
    }
    return options;
}

// The message of the run's preparation, or "" when it is accepted.
template <class Run>
std::string refusal(const Options& options, std::ostream* warnings = nullptr) {
    // Declared outside the try block so that they outlive the run that writes to them.
    std::ostringstream out, err;
    try {
        // PrepareScene is evaluated as an argument, before the constructor runs, so a refusal by
        // either one ends in the same catch.
        Run run(options, module(), PrepareScene(options, module(), SceneUse::Render), RunStreams{out, err});
        // Reached only when the run is accepted; after an exception the caller's stream stays as
        // it was.
        if (warnings) *warnings << err.str();
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// One row of a refusal table: what labels the row in a failure, and options holds the list that
// optionsFor reads.
struct Refused {
    const char* what;
    std::string scene;
    std::vector<std::string> options;
    std::string message;  // the message's start; the sandbox's folder stands before file names
};

// Checks each row in a fresh sandbox, building a SequenceRun or a StillRun as animatedRun says.
// Only the start of the message is compared, so a row may leave out the tail, such as the system's
// reason after "cannot create the file".
void expectRefusals(const std::vector<Refused>& cases, bool animatedRun) {
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        HostSandbox box;
        const Options options = optionsFor(box, c.scene, c.options);
        const std::string message = animatedRun ? refusal<SequenceRun>(options) : refusal<StillRun>(options);
        std::string expected = c.message;
        // The search starts over after each replacement, so it ends only as long as the sandbox's
        // own path does not contain "BOX/".
        for (std::size_t at = expected.find("BOX/"); at != std::string::npos; at = expected.find("BOX/"))
            expected.replace(at, 4, box.Path(""));
        // With position 0, rfind can match only at the very start: it gives 0 for a prefix and
        // npos for anything else.
        EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
        // Finding out whether an output can be created must leave no file behind, even when
        // still.png is fine and only the preview's folder is refused.
        EXPECT_TRUE(box.Files() == std::vector<std::string>{"scene.json"}) << "the preparation wrote a file";
    }
}

// The slot number in the last row is larger than 32 bits can hold, so the message has to repeat it
// whole and not a wrapped value.
TEST(StillRun, ThePreparationRefusesWhatTheRenderWouldBeforeRendering) {
    expectRefusals(
        {
            {"an output folder that does not exist",
             kStill,
             {"--output", "nowhere/still.png"},
             "BOX/nowhere/still.png: cannot create the file: No such file or directory"},
            {"a preview's folder too",
             kStill,
             {"--output", "still.png", "--preview", "nowhere/sky.png"},
             "BOX/nowhere/sky.png: cannot create the file"},
            {"--frames of a still",
             kStill,
             {"--output", "still.png", "--frames", "1-2"},
             "--frames: the scene BOX/scene.json has no animation"},
            {"a preview without an atmosphere",
             kNoAtmosphere,
             {"--preview", "sky.png"},
             "BOX/scene.json: --preview needs an atmosphere in the scene"},
            {"a slot past every slot",
             kStill,
             {"--output", "still.png", "--set", "99999999999:Density=1"},
             "--set 99999999999:Density=1: slot 99999999999 holds no sub-atmosphere"},
        },
        false);
}

// The "Step scale" row has a good first key, 0.5, and a bad second one, 2, so checking only the
// first key would not pass. Likewise 2-5 overlaps the animation's 1 to 3 and is still refused. The
// missing folder is reported with the first frame's file, f.1.pfm.
TEST(SequenceRun, ThePreparationBindsTheTracksAndChecksFramesAndFiles) {
    expectRefusals(
        {
            {"a track of no parameter",
             animated(R"(, "Densty": [[1, 1]])"),
             {"--output", "f.#.pfm"},
             "BOX/scene.json: line 6: animation.atmosphere.parameters.Densty: no parameter of that name"},
            {"a key out of the parameter's range",
             animated(R"(, "Step scale": [[1, 0.5], [2, 2]])"),
             {"--output", "f.#.pfm"},
             "BOX/scene.json: line 6: animation.atmosphere.parameters.\"Step scale\": the value 2"},
            {"an int key that is not whole",
             animated(R"(, "Shading mode": [[1, 1.5]])"),
             {"--output", "f.#.pfm"},
             "BOX/scene.json: line 6: animation.atmosphere.parameters.\"Shading mode\": the value 1.5 is not whole"},
            {"frames beyond the animation",
             animated(),
             {"--output", "f.#.pfm", "--frames", "2-5"},
             "--frames 2-5: outside the scene's animation; expected frames from 1 to 3"},
            {"one name for three frames",
             animated(),
             {"--output", "f.pfm"},
             "--output BOX/f.pfm: an animation of 3 frames needs a numbered name"},
            {"an output folder that does not exist",
             animated(),
             {"--output", "nowhere/f.#.pfm", "--check"},
             "BOX/nowhere/f.1.pfm: cannot create the file"},
        },
        true);
}

TEST(SequenceRun, CheckPrintsTheFramesAndListFramesTheirFiles) {
    HostSandbox box;
    // Two frames with two outputs make four lines, grouped by frame and, within a frame, in the
    // order the outputs were given.
    const Options options =
        optionsFor(box, animated(), {"--output", "f.#.pfm", "--output", "f.#.png", "--frames", "2-3"});
    Streams streams;
    SequenceRun run(options, module(), PrepareScene(options, module(), SceneUse::Render), streams.Run());
    EXPECT_EQ(run.Frames(), (std::vector<int>{2, 3}));
    run.ListFrames();
    EXPECT_EQ(streams.out.str(), "2\t" + box.Path("f.2.pfm") + "\n2\t" + box.Path("f.2.png") + "\n3\t" +
                                     box.Path("f.3.pfm") + "\n3\t" + box.Path("f.3.png") + "\n");
    // Drops the listing, so that the next search sees only what PrintCheck writes.
    streams.out.str("");
    run.PrintCheck();
    EXPECT_NE(streams.out.str().find("\n  frames       2 frames, 2 to 3\n  memory       about "), std::string::npos)
        << streams.out.str();
    EXPECT_TRUE(box.Files() == std::vector<std::string>{"scene.json"});
}

// Without --frames the whole animation is selected, so frames 1 to 3 each replace the # of the
// name with their number.
TEST(SequenceRun, RendersEverySelectedFrameToItsNumberedFiles) {
    HostSandbox box;
    const Options options = optionsFor(box, animated(), {"--output", "f.#.pfm"});
    Streams streams;
    SequenceRun run(options, module(), PrepareScene(options, module(), SceneUse::Render), streams.Run());
    run.Render();
    for (const char* file : {"f.1.pfm", "f.2.pfm", "f.3.pfm"}) {
        EXPECT_TRUE(box.Exists(file)) << file;
        // The sandbox path in the searched text ties each summary to its own frame's file.
        EXPECT_NE(streams.out.str().find(": render " + box.Path(file) + " (scene "), std::string::npos) << file;
    }
    // The width 8 comes from the scene's camera; reading the file back shows that it holds an
    // image of that size and does not merely exist.
    EXPECT_EQ(ReadPfm(box.Path("f.2.pfm")).width, 8);
}

// Uses one run for both steps, so printing the check must leave it able to render.
TEST(StillRun, CheckPrintsWhatTheRenderWouldDoAndTheRenderDoesIt) {
    HostSandbox box;
    const Options options = optionsFor(box, kStill, {"--output", "still.pfm", "--preview", "sky.pfm"});
    Streams streams;
    StillRun run(options, module(), PrepareScene(options, module(), SceneUse::Render), streams.Run());
    run.PrintCheck();
    const std::string check = streams.out.str();
    EXPECT_NE(check.find("  image        8 x 6 pixels"), std::string::npos) << check;
    EXPECT_NE(check.find("\n  memory       about "), std::string::npos) << check;
    EXPECT_NE(check.find(" on 2 threads; the limit is "), std::string::npos) << check;
    EXPECT_TRUE(box.Files() == std::vector<std::string>{"scene.json"});
    // Empties the buffer so that position 0 below is the start of Render's output, which makes the
    // rfind prove that the preview is reported before the still.
    streams.out.str("");
    run.Render();
    EXPECT_TRUE(box.Exists("still.pfm"));
    EXPECT_TRUE(box.Exists("sky.pfm"));
    EXPECT_EQ(
        streams.out.str().rfind("preview " + box.Path("sky.pfm") + " (atmosphere \"VQ Volumetric Fog (4e)\")\n", 0), 0u)
        << streams.out.str();
    EXPECT_NE(streams.out.str().find("render " + box.Path("still.pfm") + " (scene " + box.Path("scene.json")),
              std::string::npos);
}

// Values the plug-in takes without a word, and --set values a track sets again at every frame.
TEST(Runs, WarnOfValuesAUserCannotMean) {
    struct Case {
        const char* what;
        std::string scene;
        std::vector<std::string> sets;
        std::string warnings;  // "" for none
    };
    const std::string prefix = "vq_render: warning: atmosphere \"VQ Volumetric Fog (4e)\": ";
    // The rows sit on the edges of each rule. Modes 0 and 3 are the ends of the accepted range, -1
    // and 7 lie outside it. A lower altitude of 800 equals the scene's higher altitude and already
    // warns. "900 + x*0" comes to 900 everywhere but is a function, and gets no warning.
    const std::vector<Case> cases = {
        {"shading mode 7",
         kStill,
         {"Shading mode=7"},
         prefix + "\"Shading mode\" is 7, none of 0 to 3; it shades as 0 does, without shadows\n"},
        {"shading mode -1",
         kStill,
         {"Shading mode=-1"},
         prefix + "\"Shading mode\" is -1, none of 0 to 3; it shades as 0 does, without shadows\n"},
        {"shading modes 0 and 3", kStill, {"Shading mode=0", "Shading mode=3"}, ""},
        {"an empty layer",
         kStill,
         {"Lower altitude=800"},
         prefix + "\"Lower altitude\" 800 is at or above \"Higher altitude\" 800; the layer between them is empty\n"},
        {"an inverted layer",
         kStill,
         {"Lower altitude=900"},
         prefix + "\"Lower altitude\" 900 is at or above \"Higher altitude\" 800; the layer between them is empty\n"},
        {"a layer given by a function", kStill, {"Lower altitude=900 + x*0"}, ""},
        {"a --set that a parameter track overrides",
         animated(),
         {"Density=3"},
         "vq_render: warning: --set Density=3: the animation's track animation.atmosphere.parameters.Density sets "
         "it at every frame; the value given is not used\n"},
        {"a --set that a camera track overrides",
         animated(),
         {"camera.fieldOfView=30"},
         "vq_render: warning: --set camera.fieldOfView: the animation's track animation.camera.fieldOfView sets it "
         "at every frame; the value given is not used\n"},
        {"a --set of a parameter no track sets", animated(), {"Scale(m)=500", "camera.eye=[0, 0, 6371400]"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSandbox box;
        std::vector<std::string> extra = {"--check"};
        // Each assignment becomes a name and value pair, so a row can give several --set options
        // in one run.
        for (const std::string& set : c.sets) extra.insert(extra.end(), {"--set", set});
        const Options options = optionsFor(box, c.scene, extra);
        std::ostringstream warnings;
        // The comparison is by content, as c.scene is a std::string; a scene text other than
        // kStill is treated as animated.
        const std::string message =
            c.scene == kStill ? refusal<StillRun>(options, &warnings) : refusal<SequenceRun>(options, &warnings);
        // Needed beside the next check: a refused run copies no warnings, so a row that expects
        // none would otherwise pass.
        EXPECT_EQ(message, "");
        // Compares the whole text, so an extra or repeated warning fails the row too.
        EXPECT_EQ(warnings.str(), c.warnings);
    }
}

}  // namespace
