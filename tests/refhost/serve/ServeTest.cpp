// vq_render --serve: the parameters as the page gets them, edits and their refusals, the round trip
// of an edited scene through its file, and what the server refuses.
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "host/Core.h"
#include "loader/ModuleSet.h"
#include "refhost/HostRun.h"
#include "refhost/app/Options.h"
#include "refhost/app/PrepareScene.h"
#include "refhost/image/ImageWriters.h"
#include "refhost/scene/LoadScene.h"
#include "refhost/scene/ParameterAssignment.h"
#include "refhost/scene/ParameterEdit.h"
#include "refhost/scene/SceneLights.h"
#include "refhost/scene/SetUpCamera.h"
#include "refhost/serve/ParameterJson.h"
#include "refhost/serve/ProgressiveRender.h"
#include "refhost/serve/Serve.h"
#include "refhost/serve/ServeRoutes.h"
#include "refhost/serve/ServeSession.h"

using nlohmann::json;

namespace {

constexpr int kWidth = 16, kHeight = 9;

// A fog shell with a density of its own and the shadows' density given by index, and a root with a
// surface in slot 2.
const char* const kFogScene = R"scene({
  "camera": {"eye": [0, 0, 6371120], "lookAt": [4000, 800, 6371000], "fieldOfView": 60, "width": 480, "height": 270},
  "lights": [{"type": "sun", "direction": [0.8, 0.5, 0.3]}],
  "atmosphere": {"type": "VQ Volumetric Fog (4e)",
                 "parameters": {"Higher altitude": 400, "Density": "0.002*(1 - altitude)", "#6": 0.001,
                                "Caching": false}}
})scene";
const char* const kRootScene = R"scene({
  "camera": {"eye": [0, 0, 6371500], "lookAt": [3000, 0, 6371000], "fieldOfView": 60, "width": 32, "height": 18},
  "atmosphere": {"type": "Volumetrics", "parameters": {"Traced shadows": true},
                 "subAtmospheres": [{"type": "Surface", "slot": 2, "parameters": {"Higher altitude": 200}}]}
})scene";

const vqload::ModuleSet& module() {
    static const vqload::ModuleSet loaded = [] {
        vqload::ModuleSet set;
        set.Add(VQ_MODULE_PATH);
        return set;
    }();
    return loaded;
}

void smallImage(Scene& scene) {
    scene.camera.width = kWidth;
    scene.camera.height = kHeight;
}

std::unique_ptr<ServeSession> sessionFor(const std::string& text) {
    Scene scene = ParseScene(text, "scene.json");
    smallImage(scene);
    globalCore->SetPlanetRadius(scene.planetRadius);
    AtmospherePtr atmosphere = AssembleAtmosphere(*scene.atmosphere, module(), scene.planetRadius);
    return std::make_unique<ServeSession>(text, std::vector<SceneEdit>{}, std::move(scene), std::move(atmosphere),
                                          smallImage);
}

const json& parameterNamed(const json& plug, const std::string& key) {
    for (const json& p : plug["parameters"])
        if (p["key"] == key) return p;
    static const json none;
    ADD_FAILURE() << "no parameter " << key;
    return none;
}

// The image `vq_render --scene` gives for a scene text at the test's size, as PFM bytes.
std::string renderText(const std::string& text) {
    Scene scene = ParseScene(text, "saved.json");
    smallImage(scene);
    globalCore->SetPlanetRadius(scene.planetRadius);
    AtmospherePtr atmosphere = AssembleAtmosphere(*scene.atmosphere, module(), scene.planetRadius);
    Camera camera;
    SetUpCamera(camera, scene.camera);
    const SceneLights lights(scene.lights);
    ProgressBar quiet("test", false);
    return EncodePfm(Renderer(scene, lights, camera).Render(atmosphere.get(), 2, quiet).image);
}

TEST(ServeParameters, EachParameterCarriesItsIndexKeyKindRangeAndTheValueAsWritten) {
    auto session = sessionFor(kFogScene);
    const json fog = session->Describe()["atmosphere"];
    EXPECT_EQ(fog["type"], "VQ Volumetric Fog (4e)");
    struct Case {
        const char* key;
        int index;
        const char* group;
        const char* kind;
        json value;
    };
    const Case cases[] = {
        {"Density", 2, "", "double", "0.002*(1 - altitude)"},  // an expression, as written
        {"Shadows/Density", 6, "Shadows", "double", 0.001},    // written as "#6"
        {"Higher altitude", 1, "", "double", 400},
        {"Lower altitude", 0, "", "double", 0.0},  // not in the scene: the object's own value
        {"Caching", -1, "Rendering", "switch", false},
    };
    for (const Case& c : cases) {
        const json& p = parameterNamed(fog, c.key);
        if (c.index >= 0) {
            EXPECT_EQ(p["index"], c.index) << c.key;
        }
        EXPECT_EQ(p["group"], c.group) << c.key;
        EXPECT_EQ(p["kind"], c.kind) << c.key;
        EXPECT_EQ(p["value"], c.value) << c.key;
    }
    // Ranges as the plug-in sets them.
    EXPECT_EQ(parameterNamed(fog, "Shading step")["min"], 0.01);
    EXPECT_EQ(parameterNamed(fog, "Shading step")["max"], 1e10);
    EXPECT_EQ(parameterNamed(fog, "Step scale")["index"], 12);
    EXPECT_EQ(parameterNamed(fog, "Step scale")["min"], 0.0);
    EXPECT_EQ(parameterNamed(fog, "Step scale")["max"], 1.0);
    // Groups as the plug-in gives them, every parameter once, in index order.
    const json& list = fog["parameters"];
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1]["index"], list[i]["index"]);
    EXPECT_EQ(fog["groups"][0], "Shadows");
}

TEST(ServeParameters, ARootShowsItsSubAtmospheresInTheirSlots) {
    auto session = sessionFor(kRootScene);
    const json root = session->Describe()["atmosphere"];
    ASSERT_EQ(root["slots"].size(), 8u);
    for (const json& slot : root["slots"]) EXPECT_EQ(slot["plug"].is_null(), slot["slot"] != 2) << slot["slot"];
    const json& surface = root["slots"][2]["plug"];
    EXPECT_EQ(surface["type"], "Surface");
    EXPECT_EQ(parameterNamed(surface, "Higher altitude")["value"], 200);
}

// The page's tooltips: each parameter's unit and description from the reference host's table,
// under its index and name (the fog's two "Density" parameters are described apart).
TEST(ServeParameters, EachParameterCarriesItsUnitAndDescription) {
    auto session = sessionFor(kFogScene);
    const json fog = session->Describe()["atmosphere"];
    EXPECT_EQ(parameterNamed(fog, "Density")["unit"], "per Scale(m) metres");
    EXPECT_EQ(parameterNamed(fog, "Scale(m)")["unit"], "m");
    const std::string shadows = parameterNamed(fog, "Shadows/Density")["description"];
    EXPECT_EQ(shadows.rfind("Shadows group", 0), 0u) << shadows;
    for (const json& p : fog["parameters"]) EXPECT_FALSE(p["description"].get<std::string>().empty()) << p["name"];
}

TEST(ServeEdits, AnEditIsWrittenIntoTheSceneUnderOneNameAndCounted) {
    auto session = sessionFor(kFogScene);
    EXPECT_TRUE(session->EditParameter(-1, "Shadows/Density", "0.004", false).applied);
    EXPECT_TRUE(session->EditScene("camera.fieldOfView", 40, false).applied);
    const json saved = json::parse(session->SceneText());
    const json& parameters = saved["atmosphere"]["parameters"];
    EXPECT_EQ(parameters["Shadows/Density"], 0.004);
    EXPECT_FALSE(parameters.contains("#6"));  // the same parameter, given before by its index
    EXPECT_EQ(saved["camera"]["fieldOfView"], 40);
    EXPECT_EQ(session->Edits(), 2);
    // The file's own order of fields stays.
    const std::string text = session->SceneText();
    EXPECT_LT(text.find("\"camera\""), text.find("\"lights\""));
    EXPECT_LT(text.find("\"lights\""), text.find("\"atmosphere\""));
    EXPECT_LT(text.find("\"eye\""), text.find("\"lookAt\""));
    EXPECT_LT(text.find("\"Higher altitude\""), text.find("\"Caching\""));
}

TEST(ServeEdits, ARefusedEditChangesNothingAndSaysWhatTheCommandLineSays) {
    struct Case {
        const char* scene;
        int slot;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {kRootScene, 2, "Higher altitude", "1e400"},  // not a number a double holds
        {kRootScene, 2, "Shape", "altitude - (3"},    // an expression that does not parse
        {kRootScene, 5, "Shape", "altitude"},         // an empty slot
        {kRootScene, -1, "No such parameter", "1"},
        {kFogScene, -1, "Shading step", "-5"},  // below the parameter's range
        {kFogScene, -1, "Caching", "0.5"},      // a switch is whole
    };
    for (const Case& c : cases) {
        auto session = sessionFor(c.scene);
        const std::string before = session->SceneText();
        const EditOutcome outcome = session->EditParameter(c.slot, c.key, c.value, false);
        EXPECT_FALSE(outcome.applied) << c.key;
        // The message of `vq_render --set [SLOT:]KEY=VALUE`.
        const std::string assignment = (c.slot >= 0 ? std::to_string(c.slot) + ":" : "") + c.key + "=" + c.value;
        std::string expected;
        try {
            Scene scene = ParseScene(c.scene, "scene.json");
            AtmospherePtr fresh = AssembleAtmosphere(*scene.atmosphere, module(), scene.planetRadius);
            ApplyParameterEdit(*fresh, ParseParameterEdit(assignment), scene.planetRadius);
        } catch (const SceneError& e) {
            expected = e.what();
        }
        EXPECT_FALSE(expected.empty()) << assignment;
        EXPECT_EQ(outcome.message, expected);
        EXPECT_EQ(session->SceneText(), before) << assignment;
        EXPECT_EQ(session->Edits(), 0) << assignment;
    }

    auto session = sessionFor(kRootScene);
    for (const char* path : {"planet.radius", "lights[0].type", "lights[x].colour", "camera.width", "sampling.seed"}) {
        const EditOutcome outside = session->EditScene(path, 1, false);
        EXPECT_FALSE(outside.applied);
        EXPECT_EQ(outside.message.rfind("--set " + std::string(path) + ": not edited on the page", 0), 0u)
            << outside.message;
    }
    const EditOutcome badAngle = session->EditScene("camera.fieldOfView", 500, false);
    EXPECT_FALSE(badAngle.applied);
    EXPECT_EQ(badAngle.message.rfind("scene.json: --set: camera.fieldOfView: ", 0), 0u) << badAngle.message;
}

TEST(ServeRender, ASavedSceneRendersToThePagesFullQualityImage) {
    auto session = sessionFor(kFogScene);
    ProgressiveRender render(*session, 2);
    ASSERT_TRUE(session->EditParameter(-1, "Density", "0.003*(1 - altitude)", true).applied);  // dragging
    ASSERT_TRUE(session->EditParameter(-1, "Reemission", "[1, 0.5, 0.25]", false).applied);
    ASSERT_TRUE(session->EditScene("lights[0].direction", json::array({0.2, 0.9, 0.4}), false).applied);
    render.AwaitIdle();
    const PassImage full = render.LatestFull();
    EXPECT_EQ(full.serial, 3);
    EXPECT_EQ(full.width, kWidth);
    EXPECT_EQ(full.pfm, renderText(session->SceneText()));
    bool isFull = false;
    EXPECT_EQ(render.Latest(&isFull).serial, 3);
    EXPECT_TRUE(isFull);
}

TEST(ServeRender, WhileTheUserDragsOnlyTheCoarsePassIsRendered) {
    auto session = sessionFor(kFogScene);
    ProgressiveRender render(*session, 2);
    render.AwaitIdle();
    ASSERT_TRUE(session->EditParameter(-1, "Density", "0.001", true).applied);
    render.AwaitIdle();
    bool isFull = true;
    const PassImage coarse = render.Latest(&isFull);
    EXPECT_FALSE(isFull);
    EXPECT_EQ(coarse.serial, 1);
    EXPECT_EQ(coarse.width, (kWidth + kCoarseDivisor - 1) / kCoarseDivisor);
    EXPECT_EQ(render.LatestFull().serial, 0);
}

TEST(ServeRender, AnAbandonedRenderTracesNoFurtherTile) {
    Scene scene = ParseScene(kFogScene, "scene.json");
    Camera camera;
    SetUpCamera(camera, scene.camera);
    const SceneLights lights(scene.lights);
    RenderWatch watch;
    watch.abandon.store(true);
    ProgressBar quiet("test", false);
    Renderer(scene, lights, camera).Render(nullptr, 2, quiet, &watch);
    EXPECT_EQ(watch.tilesDone.load(), 0);
}

// The server on a free port, and a client that says what it likes.
class ServeLimits : public ::testing::Test {
protected:
    void SetUp() override {
        session = sessionFor(kFogScene);
        render = std::make_unique<ProgressiveRender>(*session, 1);
        routes = std::make_unique<ServeRoutes>(*session, *render);
        port = routes->Bind(0);
        listener = std::thread([this] { routes->Listen(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        while (!client->Get("/status")) std::this_thread::yield();
    }
    void TearDown() override {
        routes->Stop();
        listener.join();
    }
    int post(const std::string& path, const std::string& body, const char* type = "application/json") {
        const auto result = client->Post(path, body, type);
        return result ? result->status : -1;
    }
    int get(const std::string& path, const httplib::Headers& headers = {}) {
        const auto result = client->Get(path, headers);
        return result ? result->status : -1;
    }

    std::unique_ptr<ServeSession> session;
    std::unique_ptr<ProgressiveRender> render;
    std::unique_ptr<ServeRoutes> routes;
    std::unique_ptr<httplib::Client> client;
    std::thread listener;
    int port = 0;
};

TEST_F(ServeLimits, OnlyItsOwnRoutesJsonBodiesOfLimitedSizeAndItsOwnHostAreServed) {
    EXPECT_EQ(get("/"), 200);
    EXPECT_EQ(get("/scene.json"), 200);
    for (const char* path : {"/../CMakeLists.txt", "/examples/default.json", "/refhost/serve/page.html", "/etc/passwd"})
        EXPECT_EQ(get(path), 404) << path;
    EXPECT_EQ(get("/", {{"Host", "attacker.example:" + std::to_string(port)}}), 403);
    EXPECT_EQ(post("/edit", R"({"key": "Density", "value": "0.5"})", "text/plain"), 415);
    const std::string padding(kMaxRequestBody, ' ');
    EXPECT_EQ(post("/edit", R"({"key": "Density", "value": "0.5"})" + padding), 413);
    EXPECT_EQ(post("/edit", "[1, 2]"), 400);
    EXPECT_EQ(session->Edits(), 0);
    EXPECT_EQ(post("/edit", R"({"key": "Density", "value": "0.5"})"), 200);
    EXPECT_EQ(session->Edits(), 1);
}

TEST_F(ServeLimits, APortInUseIsRefused) {
    ServeRoutes second(*session, *render);
    EXPECT_THROW(second.Bind(port), std::runtime_error);
}

}  // namespace

namespace {

// The run of --serve in-process: prepared with the command line's --set parameters as edits of
// the session, then served on a free port until stopped.
TEST(ServeRun, ServesTheSceneWithItsCommandLineEditsUntilStopped) {
    HostSandbox box;
    Options options;
    options.scene = box.Write("scene.json", kFogScene);
    options.overrides = {"Shadows/Density=0.004", "camera.width=16", "camera.height=9"};
    options.threads = 1;
    options.port = 0;
    std::ostringstream warnings;
    ServeRun run(options, module(), warnings);
    EXPECT_EQ(warnings.str(), "");
    EXPECT_NE(run.Session().SceneText().find("\"Shadows/Density\": 0.004"), std::string::npos)
        << run.Session().SceneText();
    const int port = run.Start();
    std::thread server([&run] { run.Serve(); });
    httplib::Client client("127.0.0.1", port);
    while (!client.Get("/status")) std::this_thread::yield();
    const httplib::Result scene = client.Get("/scene");
    EXPECT_TRUE(scene && scene->status == 200);
    if (scene) {
        EXPECT_EQ(json::parse(scene->body)["width"], 16);
    }
    run.Stop();
    server.join();
}

// One reading of [SLOT:]NAME=VALUE for the render and the page: the same message either way.
TEST(ServeRun, RefusesACommandLineEditAsTheRenderDoes) {
    for (const char* assignment : {"99999999999:Density=1", "5:Shape=altitude", "Density"}) {
        HostSandbox box;
        Options options;
        options.scene = box.Write("scene.json", kRootScene);
        options.overrides = {assignment};
        std::string served, rendered;
        try {
            std::ostringstream warnings;
            ServeRun run(options, module(), warnings);
        } catch (const SceneError& e) {
            served = e.what();
        }
        try {
            PreparedScene prepared = PrepareScene(options, module(), SceneUse::Render);
        } catch (const SceneError& e) {
            rendered = e.what();
        }
        EXPECT_FALSE(served.empty()) << assignment;
        EXPECT_EQ(served, rendered);
        EXPECT_EQ(served.rfind("--set " + std::string(assignment) + ": ", 0), 0u) << served;
    }
}

}  // namespace
