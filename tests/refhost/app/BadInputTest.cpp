// Faulty input to vq_render: each is refused with a message naming the file, the field and what
// was expected, a non-zero exit status, and no image left behind.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "refhost/HostRun.h"

namespace {

std::string scene(const std::string& planet, const std::string& camera, const std::string& atmosphere) {
    return "{\n"
           "  \"planet\": " +
           planet +
           ",\n"
           "  \"camera\": " +
           camera +
           ",\n"
           "  \"lights\": [{\"type\": \"sun\", \"direction\": [1, 0, 1]}],\n"
           "  \"atmosphere\": " +
           atmosphere +
           "\n"
           "}\n";
}

// These three parts make a scene that renders, as ModuleInTheCurrentFolderIsOpenedByItsName shows
// with its status of 0. A case swaps or alters one of them, so that a refusal comes from its own
// fault.
const std::string kPlanet = R"j({"radius": 6371000, "ground": 0.5})j";
// The eye is 1000 above the surface, 6372000 against a radius of 6371000, and looks aslant, so no
// camera.up is needed. The image is small to keep the runs short.
const std::string kCamera =
    R"j({"eye": [0, 0, 6372000], "lookAt": [10000, 0, 6371000], "fieldOfView": 60, "width": 8, "height": 6})j";
const std::string kFog = R"j({"type": "VQ Volumetric Fog (4e)"})j";

// Takes the inside of the parameters object, such as "Density": 1, without braces; both closing
// braces are added here.
std::string fogWith(const std::string& parameters) {
    return R"j({"type": "VQ Volumetric Fog (4e)", "parameters": {)j" + parameters + "}}";
}

// The pieces are looked for one by one, in no order, so a message may be reworded around them as
// long as the file, the field and the expectation stay in it.
struct BadScene {
    const char* what;
    std::string text;
    std::vector<std::string> expected;  // all must appear in the message
};

// The shared verdict on a refused run: status 1, all the expected pieces in the error text, and no
// image or unfinished file in the sandbox. Callers render to a .png name, because that is the
// extension looked for.
void expectRefused(const HostSandbox& box, const HostRun& run, const std::vector<std::string>& expected) {
    // Status 1 tells a refusal from a fault in the options, which gives 2, and from a crash, which
    // Run reports as 128 plus the signal, 139 for a segmentation fault.
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    for (const std::string& piece : expected)
        EXPECT_NE(run.err.find(piece), std::string::npos) << "missing \"" << piece << "\" in: " << run.err;
    // The suffix is searched for anywhere in the name, so a temporary file that has .png in the
    // middle is found too.
    for (const std::string& name : box.Files()) {
        EXPECT_EQ(name.find(".png"), std::string::npos) << "left behind: " << name;
        EXPECT_EQ(name.find(".partial"), std::string::npos) << "left behind: " << name;
    }
    EXPECT_EQ(run.err.find("Segmentation"), std::string::npos);
}

void expectScenesRefused(const std::vector<BadScene>& cases) {
    for (const BadScene& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, so that a file left by one cannot fail the next.
        HostSandbox box;
        // The cases expect this name in the messages, so it has to change together with them.
        box.Write("bad.json", c.text);
        expectRefused(box, box.Render("bad.json", "image.png"), c.expected);
    }
}

// Each scene carries one fault. The eye at 6000000 lies 371000 below the surface, and the one at
// the centre is the extreme of the same fault. Looking straight down, the view runs along the
// vertical, which leaves the image's rotation open, so camera.up must be given; an up of [0, 0, 2]
// is refused as well, since its length does not matter when it is parallel to the view.
TEST(BadInput, ScenesAreRefusedWithFileFieldAndExpectation) {
    const std::vector<BadScene> cases = {
        {"malformed JSON",
         "{\n  \"planet\": {\"radius\": 6371000},\n  \"camera\": {\"eye\": [0, 0, 1],, }\n}\n",
         {"bad.json", "not valid JSON", "line 3"}},
        {"unknown top-level field",
         scene(kPlanet, kCamera, kFog).replace(2, 0, "\"camrea\": {},\n  "),
         {"bad.json", "camrea", "unknown field", "expected one of"}},
        {"unknown plug-in type",
         scene(kPlanet, kCamera, R"j({"type": "Volumetricz"})j"),
         {"bad.json", "line 5", "atmosphere.type", "\"Volumetricz\"", "expected one of", "\"Volumetrics\""}},
        {"unknown parameter name",
         scene(kPlanet, kCamera, fogWith(R"j("Densty": 1)j")),
         {"bad.json", "line 5", "atmosphere.parameters.Densty", "no parameter of that name"}},
        {"wrong kind of a field",
         scene(
             kPlanet,
             R"j({"eye": [0, 0, 6372000], "lookAt": [1, 0, 6371000], "fieldOfView": 60, "width": "wide", "height": 6})j",
             kFog),
         {"bad.json", "camera.width", "expected a number", "string"}},
        {"colour of two channels",
         scene(R"j({"radius": 6371000, "ground": [0.5, 0.5]})j", kCamera, kFog),
         {"planet.ground", "expected a colour"}},
        {"expression that does not parse",
         scene(R"j({"radius": 6371000, "ground": "1 +* x"})j", kCamera, kFog),
         {"bad.json", "planet.ground", "\"1 +* x\"", "does not parse"}},
        {"expression of an unknown name",
         scene(R"j({"radius": 6371000, "ground": "2 * heigth"})j", kCamera, kFog),
         {"planet.ground", "heigth", "does not parse"}},
        {"colour expression of two values",
         scene(R"j({"radius": 6371000, "ground": "0.1, 0.2"})j", kCamera, kFog),
         {"planet.ground", "gives 2 values"}},
        {"eye inside the planet",
         scene(kPlanet,
               R"j({"eye": [0, 0, 6000000], "lookAt": [1, 0, 6371000], "fieldOfView": 60, "width": 8, "height": 6})j",
               kFog),
         {"camera.eye", "inside the planet"}},
        {"unknown light type",
         scene(kPlanet, kCamera, kFog).replace(scene(kPlanet, kCamera, kFog).find("\"sun\""), 5, "\"moon\""),
         {"lights[0].type", "expected \"sun\", \"point\" or \"spot\""}},
        {"missing camera", "{\"planet\": {\"radius\": 6371000}}", {"bad.json", "\"camera\" is missing"}},
        {"number too large for a double",
         scene(R"j({"radius": 1e400, "ground": 0.5})j", kCamera, kFog),
         {"bad.json", "line 2", "planet.radius", "1e400", "too large for a double"}},
        {"key given twice",
         scene(kPlanet, kCamera, kFog).replace(2, 0, "\"background\": 0.1,\n  \"background\": 0.2,\n  "),
         {"bad.json", "line 3", "background", "given twice, first on line 2"}},
        {"comment not closed",
         scene(kPlanet, kCamera, kFog).replace(2, 0, "/* unfinished\n"),
         {"bad.json", "line 2", "comment /* is not closed"}},
        {"eye at the planet centre",
         scene(kPlanet,
               R"j({"eye": [0, 0, 0], "lookAt": [1, 0, 6371000], "fieldOfView": 60, "width": 8, "height": 6})j", kFog),
         {"camera.eye", "inside the planet"}},
        {"too few eye rays",
         scene(kPlanet, kCamera, kFog).replace(2, 0, "\"sampling\": {\"samplesPerPixel\": 0},\n  "),
         {"bad.json", "line 2", "sampling.samplesPerPixel", "from 1 to 1024"}},
        {"unknown filter",
         scene(kPlanet, kCamera, kFog).replace(2, 0, "\"sampling\": {\"filter\": \"lanczos\"},\n  "),
         {"bad.json", "sampling.filter", "expected \"box\", \"gaussian\" or \"mitchell\""}},
        {"negative seed",
         scene(kPlanet, kCamera, kFog).replace(2, 0, "\"sampling\": {\"seed\": -3},\n  "),
         {"bad.json", "sampling.seed", "from 0 to 2^53"}},
        {"straight down without up",
         scene(kPlanet,
               R"j({"eye": [0, 0, 6372000], "lookAt": [0, 0, 6371000], "fieldOfView": 60, "width": 8, "height": 6})j",
               kFog),
         {"bad.json", "camera", "straight down", "give camera.up"}},
        {"straight down along up",
         scene(
             kPlanet,
             R"j({"eye": [0, 0, 6372000], "lookAt": [0, 0, 6371000], "up": [0, 0, 2], "fieldOfView": 60, "width": 8, "height": 6})j",
             kFog),
         {"bad.json", "camera.up", "along the view direction"}},
    };
    expectScenesRefused(cases);
}

// These name the fog's own parameters and curves.
TEST(BadInput, ParameterValuesAreCheckedAgainstTheFog) {
    // A parameter is named alone, with its group as in "Shadows/Density", or by its index as in
    // "#2". The fog has 32 parameters, so "#31" is the last and "#32" the first that is refused;
    // adding a parameter to the fog moves that bound and the message expected here. For a wrong
    // group or curve the message must also offer a name that exists.
    const std::vector<BadScene> cases = {
        {"group that has no such parameter",
         scene(kPlanet, kCamera, fogWith(R"j("Rendering/Density": 1)j")),
         {"\"Rendering/Density\"", "no parameter of that name", "\"Shadows/Density\""}},
        {"colour for a number",
         scene(kPlanet, kCamera, fogWith(R"j("Shadows/Density": [1, 2, 3])j")),
         {"\"Shadows/Density\"", "expected a number or an expression string"}},
        {"list for a switch",
         scene(kPlanet, kCamera, fogWith(R"j("Caching": [1])j")),
         {"atmosphere.parameters.Caching", "expected a switch"}},
        {"fraction for a whole number",
         scene(kPlanet, kCamera, fogWith(R"j("Shading mode": 1.5)j")),
         {"\"Shading mode\"", "not whole"}},
        {"value out of range",
         scene(kPlanet, kCamera, fogWith(R"j("Preview quality(%)": 150)j")),
         {"\"Preview quality(%)\"", "out of the parameter's range", "0 to 100"}},
        {"index out of range",
         scene(kPlanet, kCamera, fogWith(R"j("#32": 1)j")),
         {"\"#32\"", "expected \"#0\" to \"#31\""}},
        {"parameter expression that does not parse",
         scene(kPlanet, kCamera, fogWith(R"j("#2": "fbm(x, y)")j")),
         {"\"#2\"", "does not parse"}},
        {"unknown curve",
         scene(kPlanet, kCamera, R"j({"type": "VQ Volumetric Fog (4e)", "curves": {"Absorption": [[0, 1]]}})j"),
         {"atmosphere.curves.Absorption", "no colour curve", "\"Absorbance\""}},
        {"sub-atmospheres for the fog",
         scene(kPlanet, kCamera, R"j({"type": "VQ Volumetric Fog (4e)", "subAtmospheres": [{"type": "Surface"}]})j"),
         {"atmosphere.subAtmospheres", "no sub-atmosphere slots"}},
    };
    expectScenesRefused(cases);
}

// These need the root and its "Surface".
TEST(BadInput, SubAtmosphereSlotsAreChecked) {
    // The root has slots 0 to 7, so 8 is the first one out of range. The index in a path such as
    // subAtmospheres[0].slot is the entry's place in the scene's list, not the slot it asks for.
    const std::vector<BadScene> cases = {
        {"an atmosphere in a root slot",
         scene(kPlanet, kCamera, R"j({"type": "Volumetrics", "subAtmospheres": [{"type": "Volumetrics"}]})j"),
         {"atmosphere.subAtmospheres[0].type", "does not take", "\"Surface\""}},
        {"slot out of range",
         scene(kPlanet, kCamera, R"j({"type": "Volumetrics", "subAtmospheres": [{"type": "Surface", "slot": 8}]})j"),
         {"atmosphere.subAtmospheres[0].slot", "expected 0 to 7"}},
        {"unknown sub-atmosphere parameter",
         scene(kPlanet, kCamera,
               R"j({"type": "Volumetrics", "subAtmospheres": [{"type": "Surface", "parameters": {"Shap": 1}}]})j"),
         {"atmosphere.subAtmospheres[0].parameters.Shap", "no parameter of that name", "\"Shape\""}},
    };
    expectScenesRefused(cases);
}

// Three ways for a module to be unusable: no file, a file that is no library, and a library that
// loads but lacks the four exports. The last gets a different message, which names the first
// export looked for in vain.
TEST(BadInput, MissingOrWrongModuleIsRefused) {
    struct Case {
        const char* what;
        std::string module;
        std::vector<std::string> expected;
    };
    // One sandbox serves all the cases, since a refused run leaves no image in it. The scene is
    // sound, so the module alone is at fault.
    HostSandbox box;
    box.Write("scene.json", scene(kPlanet, kCamera, kFog));
    // Write returns the full path, which the case passes to --module.
    const std::string notALibrary = box.Write("notamodule.so", "this is not a shared library\n");
    const std::vector<Case> cases = {
        {"missing file", box.Path("missing/vq_fog_e6.so"), {"missing/vq_fog_e6.so", "cannot load the module"}},
        {"not a library", notALibrary, {"notamodule.so", "cannot load the module"}},
        {"a library without the exports", VQ_CORE_PATH, {"not a plug-in module", "\"Version\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run and not Render, because Render would put the test module in front of the faulty one.
        HostRun run =
            box.Run({"--module", c.module, "--scene", "scene.json", "--output", "image.png", "--no-progress"});
        expectRefused(box, run, c.expected);
    }
}

// Scenes name plug-in types, so a second module may not offer a type name the first one does.
TEST(BadInput, ModulesOfferingTheSameTypeAreRefused) {
    // The second module is a link to the first, so the types it offers are all taken already.
    HostSandbox box;
    box.Write("scene.json", scene(kPlanet, kCamera, kFog));
    // A link gives the same module a second name, which lets the message be checked for the one
    // that came second.
    std::filesystem::create_symlink(TestModulePath(), box.Path("again.so"));
    HostRun run = box.Run({"--module", TestModulePath(), "--module", box.Path("again.so"), "--scene", "scene.json",
                           "--output", "image.png", "--no-progress"});
    expectRefused(box, run, {"again.so: the plug-in type", "is offered by", "already"});
}

TEST(BadInput, EyeAtTheCentreIsNotBlamedOnUp) {
    HostSandbox box;
    box.Write(
        "bad.json",
        scene(kPlanet, R"j({"eye": [0, 0, 0], "lookAt": [1, 0, 6371000], "fieldOfView": 60, "width": 8, "height": 6})j",
              kFog));
    HostRun run = box.Render("bad.json", "image.png");
    EXPECT_EQ(run.err.find("camera.up"), std::string::npos) << run.err;
}

// An assignment is held to the same rules as the scene file, and a fault in it ends with status 1
// like a fault in the file, although it stands on the command line. The message must say --set, so
// that the user does not search the file for a value that is not in it.
TEST(BadInput, SceneFieldsSetOnTheCommandLineAreChecked) {
    struct Case {
        const char* what;
        std::string assignment;
        std::vector<std::string> expected;
    };
    // The scene has one light, so lights[2] lies beyond the array. camera.eye is an array and has
    // no member x. The last case has no equals sign, so there is no value to assign. Words such as
    // sun are given without JSON quotes.
    const std::vector<Case> cases = {
        {"value out of range",
         "camera.fieldOfView=200",
         {"scene.json: --set: camera.fieldOfView", "expected an angle"}},
        {"unknown field", "camera.fieldOfVeiw=30", {"camera.fieldOfVeiw", "unknown field"}},
        {"item beyond the array", "lights[2].type=sun", {"--set lights[2].type", "the array has 1 items"}},
        {"number too large", "planet.radius=1e400", {"--set planet.radius", "too large for a double"}},
        {"not an object", "camera.eye.x=1", {"--set camera.eye.x", "not an object"}},
        {"bad item number", "lights[x].type=sun", {"--set lights[x].type", "expected an item number"}},
        {"no value", "camera.width", {"--set camera.width", "expected PATH=VALUE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSandbox box;
        box.Write("scene.json", scene(kPlanet, kCamera, kFog));
        // The assignment is passed as one argument; Run quotes it, so the brackets in lights[2]
        // are not expanded by the shell.
        expectRefused(box, box.Render("scene.json", "image.png", {"--set", c.assignment}), c.expected);
    }
}

// On Linux dlopen searches the library path for a name without a slash and not the current folder,
// so a bare name has to be turned into a path before loading. Run changes into the sandbox, which
// makes it the current folder here.
TEST(BadInput, ModuleInTheCurrentFolderIsOpenedByItsName) {
    HostSandbox box;
    box.Write("scene.json", scene(kPlanet, kCamera, kFog));
    box.Write("notamodule.so", "text\n");
    // The link puts the built module into the sandbox under a bare name without copying it.
    std::filesystem::create_symlink(TestModulePath(), box.Path("vq_fog_e6.so"));
    HostRun run =
        box.Run({"--module", "vq_fog_e6.so", "--scene", "scene.json", "--output", "image.png", "--no-progress"});
    // The one run among these that must succeed. It also shows that the scene used throughout is
    // sound.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The text file is there but is no library; the message has to tell this apart from the name
    // below, which does not exist. Both still show the name as the user typed it.
    HostRun bad =
        box.Run({"--module", "notamodule.so", "--scene", "scene.json", "--output", "image2.png", "--no-progress"});
    EXPECT_EQ(bad.exitStatus, 1);
    EXPECT_NE(bad.err.find("notamodule.so: cannot load the module: not a module"), std::string::npos) << bad.err;
    HostRun missing =
        box.Run({"--module", "nowhere.so", "--scene", "scene.json", "--output", "image2.png", "--no-progress"});
    EXPECT_NE(missing.err.find("nowhere.so: cannot load the module: no such file"), std::string::npos) << missing.err;
}

// The module loads here, so the refusal must come from the scene file, and its message must name
// that file.
TEST(BadInput, MissingSceneFileIsRefused) {
    HostSandbox box;
    expectRefused(box, box.Render("nowhere.json", "image.png"), {"nowhere.json", "cannot open the scene file"});
}

// The scene renders, but the folder for the image does not exist. The message must name the file
// the user asked for, not the temporary .partial name.
TEST(BadInput, UnwritableImageIsReportedAndLeavesNothing) {
    HostSandbox box;
    box.Write("scene.json", scene(kPlanet, kCamera, kFog));
    HostRun run = box.Render("scene.json", "missing/image.png");
    expectRefused(box, run, {"missing/image.png", "cannot create the file"});
    EXPECT_EQ(run.err.find(".partial"), std::string::npos) << run.err;
}

// Images written before the run failed are removed again: a preview before a render that has no
// finite pixel (the ground is NaN everywhere; the preview shows only the fog), a first output
// before a second that cannot be written.
TEST(BadInput, AFailedRunLeavesNoImageOfItBehind) {
    // The square root of -1 is NaN, so each pixel that shows the ground has no finite value. From
    // 1000 above the surface, a view of 20 degrees straight down meets nothing but ground. The up
    // vector is needed because the view is vertical.
    const std::string nanGround = scene(
        R"j({"radius": 6371000, "ground": "sqrt(-1)"})j",
        R"j({"eye": [0, 0, 6372000], "lookAt": [0, 0, 6371000], "up": [1, 0, 0], "fieldOfView": 20, "width": 8, "height": 6})j",
        fogWith(R"j("Density": 0.001)j"));
    struct Case {
        const char* what;
        std::string scene;
        std::vector<std::string> args;
        std::string expected;
    };
    // The order is the point of both cases: an image that can be written comes first, so there is
    // something to remove when the later step fails.
    const std::vector<Case> cases = {
        {"render failing after its preview",
         nanGround,
         {"--preview", "preview.png", "--output", "image.png"},
         "no image was written"},
        {"second output unwritable",
         scene(kPlanet, kCamera, kFog),
         {"--output", "image.png", "--output", "missing/image.pfm"},
         "cannot create the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSandbox box;
        box.Write("scene.json", c.scene);
        // Built by hand and passed to Run, since Render would add an --output of its own in front
        // of the case's.
        std::vector<std::string> args = {"--module", TestModulePath(), "--scene", "scene.json", "--no-progress"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HostRun run = box.Run(args);
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        // Both names are checked in both cases, whichever of them the run had written. The
        // messages differ, but the outcome must be the same.
        EXPECT_FALSE(box.Exists("preview.png"));
        EXPECT_FALSE(box.Exists("image.png"));
    }
}

// The sandbox is empty: neither s.json nor other.so exists in it. The expected messages are about
// the options, so these must be checked before the scene is opened, and the status is 2 and not
// the 1 of a faulty scene.
TEST(BadInput, CommandLineFaultsExitWithUsageStatus) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string expected;
    };
    // The crop corner 4294967297 is 2^32 + 1; cut down to 32 bits it would be 1 and pass as a
    // valid corner, so it has to be refused while it is parsed. Likewise ./o.png and o.png are
    // different texts for one file, so the preview and the output must be compared as paths, and
    // with --check as well.
    const std::vector<Case> cases = {
        {"unknown option", {"--module", VQ_MODULE_PATH, "--frobnicate"}, "--frobnicate: unknown option"},
        {"no module", {"--scene", "s.json", "--output", "o.png"}, "--module: missing"},
        {"no output", {"--module", VQ_MODULE_PATH, "--scene", "s.json"}, "--output: missing"},
        {"unknown image format",
         {"--module", VQ_MODULE_PATH, "--scene", "s.json", "--output", "o.jpg"},
         ".png, .pfm or .exr"},
        {"bad thread count",
         {"--module", VQ_MODULE_PATH, "--scene", "s.json", "--output", "o.png", "--threads", "many"},
         "--threads: expected a whole number"},
        {"option without value", {"--module"}, "--module: expected a value"},
        {"preview and output the same file",
         {"--module", VQ_MODULE_PATH, "--scene", "s.json", "--output", "o.png", "--preview", "./o.png"},
         "--preview ./o.png: the same file as --output o.png"},
        {"preview and output the same file, checked",
         {"--module", VQ_MODULE_PATH, "--scene", "s.json", "--check", "--output", "o.png", "--preview", "./o.png"},
         "--preview ./o.png: the same file as --output o.png"},
        {"a module log the page would not keep",
         {"--module", VQ_MODULE_PATH, "--scene", "s.json", "--serve", "--module-log", "m.log"},
         "--module-log: --serve leaves the module's log in the working folder"},
        {"stray argument",
         {"--module", VQ_MODULE_PATH, "--scene", "s.json", "--output", "o.png", "o2.png"},
         "o2.png: unexpected argument"},
        {"two modules after one --module",
         {"--module", VQ_MODULE_PATH, "other.so", "--scene", "s.json", "--output", "o.png"},
         "other.so: unexpected argument"},
        {"unknown transfer",
         {"--module", VQ_MODULE_PATH, "--scene", "s.json", "--output", "o.png", "--transfer", "log"},
         "--transfer: expected srgb or linear, found \"log\""},
        {"image side out of range",
         {"--module", VQ_MODULE_PATH, "--scene", "s.json", "--output", "o.png", "--width", "0"},
         "--width: expected a whole number from 1 to 16384"},
        {"crop corner beyond a whole number's range",
         {"--module", VQ_MODULE_PATH, "--scene", "s.json", "--output", "o.png", "--crop", "0,0,4294967297,1"},
         "expected X0,Y0,X1,Y1, whole numbers"},
        {"tile range backwards",
         {"--module", VQ_MODULE_PATH, "--scene", "s.json", "--output", "o.tiles", "--tiles", "3-1"},
         "--tiles 3-1: expected A-B, tile numbers from 0 with A <= B"},
        {"tile range of one number",
         {"--module", VQ_MODULE_PATH, "--scene", "s.json", "--output", "o.tiles", "--tiles", "3"},
         "--tiles 3: expected A-B"},
        {"no memory at all",
         {"--module", VQ_MODULE_PATH, "--scene", "s.json", "--output", "o.png", "--max-memory", "0"},
         "--max-memory: expected a whole number from 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSandbox box;
        HostRun run = box.Run(c.args);
        // The status is the same for all the cases, so the message is what shows that the intended
        // fault was found and not another one in the same command line.
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    }
}

// Without arguments the usage goes to standard error with status 2, so a script that loses its
// arguments sees a failure. Asked for with --help, it goes to standard output with status 0, as
// tested below.
TEST(BadInput, NoArgumentsPrintsTheUsageWithUsageStatus) {
    HostSandbox box;
    HostRun run = box.Run({});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
}

TEST(BadInput, VersionIsPrinted) {
    HostSandbox box;
    HostRun run = box.Run({"--version"});
    EXPECT_EQ(run.exitStatus, 0);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with the program's name and a space, whatever version follows.
    EXPECT_EQ(run.out.rfind("vq_render ", 0), 0u) << run.out;
}

// The list is kept by hand: an option added to vq_render is not covered until its name is added
// here. The texts are looked for in standard output, where they can be piped to a pager.
TEST(BadInput, HelpExplainsEveryOption) {
    HostSandbox box;
    HostRun run = box.Run({"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    for (const char* option :
         {"--module", "--scene",      "--output",        "--preview",  "--threads",     "--compare-threads",
          "--set",    "--width",      "--height",        "--transfer", "--no-progress", "--quiet",
          "--list",   "--help",       "--version",       "--spp",      "--filter",      "--seed",
          "--crop",   "--png-depth",  "--exr-type",      "--check",    "--tiles",       "--list-tiles",
          "--merge",  "--max-memory", "--missing-frames"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

}  // namespace
