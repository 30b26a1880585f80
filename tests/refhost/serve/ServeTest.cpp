// vq_render --serve: the parameters as the page gets them, edits and their refusals, the round trip
// of an edited scene through its file, and what the server refuses.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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
#include "refhost/render/FrameLoop.h"
#include "refhost/render/RenderMemory.h"
#include "refhost/scene/LoadScene.h"
#include "refhost/scene/ParameterAssignment.h"
#include "refhost/scene/ParameterEdit.h"
#include "refhost/scene/SceneLights.h"
#include "refhost/scene/SetUpCamera.h"
#include "refhost/serve/DebugLogBound.h"
#include "refhost/serve/ParameterJson.h"
#include "refhost/serve/ProgressiveRender.h"
#include "refhost/serve/RenderProcess.h"
#include "refhost/serve/SceneWriter.h"
#include "refhost/serve/Serve.h"
#include "refhost/serve/ServeRoutes.h"
#include "refhost/serve/ServeSession.h"

using nlohmann::json;

namespace {

// Runs the parts of vq_render --serve inside the test process: a ServeSession holds the scene text
// and takes edits, a ProgressiveRender draws its current state in the background, and ServeRoutes
// answers HTTP requests about both. Expected images and messages come from the command line's own
// path (ParseScene, AssembleAtmosphere, Renderer), so page and command line must agree to the
// byte. Session, render and routes refer to one another in that order and are built so. A state is
// known by its serial, the number of edits applied so far.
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

// The plug-in module is loaded on first use and kept until the process ends; the atmospheres of
// all tests are built from this one set.
const vqload::ModuleSet& module() {
    static const vqload::ModuleSet loaded = [] {
        vqload::ModuleSet set;
        set.Add(VQ_MODULE_PATH);
        return set;
    }();
    return loaded;
}

// Cuts the image down whatever size the scene text gives. The session and the comparison renders
// must both use it, or their images would differ in size.
void smallImage(Scene& scene) {
    scene.camera.width = kWidth;
    scene.camera.height = kHeight;
}

// Builds a session the way the program does, from the text and from the objects made of it. The
// planet's radius is set in globalCore before the atmosphere is assembled. The text must have an
// "atmosphere", which is used here without a check, and the file name turns up again in messages.
std::unique_ptr<ServeSession> sessionFor(const std::string& text, const std::string& file = "scene.json") {
    Scene scene = ParseScene(text, file);
    smallImage(scene);
    globalCore->SetPlanetRadius(scene.planetRadius);
    AtmospherePtr atmosphere = AssembleAtmosphere(*scene.atmosphere, module(), scene.planetRadius);
    return std::make_unique<ServeSession>(text, std::vector<SceneEdit>{}, std::move(scene), std::move(atmosphere),
                                          smallImage);
}

// The result refers into the given description, which must outlive it. ADD_FAILURE is used because
// FAIL returns without a value and cannot stand in a function that gives one.
const json& parameterNamed(const json& plug, const std::string& key) {
    for (const json& p : plug["parameters"])
        if (p["key"] == key) return p;
    // Static, so that the reference stays valid after the return; a key that is not found gives
    // null.
    static const json none;
    ADD_FAILURE() << "no parameter " << key;
    return none;
}

// The image `vq_render --scene` gives for a scene text at the test's size.
Image renderImage(const std::string& text) {
    // Starts again from the text alone and takes no object of the session, so an equal image shows
    // that the text holds everything the page displays.
    Scene scene = ParseScene(text, "saved.json");
    smallImage(scene);
    globalCore->SetPlanetRadius(scene.planetRadius);
    AtmospherePtr atmosphere = AssembleAtmosphere(*scene.atmosphere, module(), scene.planetRadius);
    Camera camera;
    SetUpCamera(camera, scene.camera);
    const SceneLights lights(scene.lights);
    ProgressBar quiet("test", false);
    return Renderer(scene, lights, camera).Render(atmosphere.get(), 2, quiet).image;
}

// The same as PFM bytes.
std::string renderText(const std::string& text) { return EncodePfm(renderImage(text)); }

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
    // An index of -1 means that the index is not checked in that case. The values are compared as
    // JSON, so an expression must come back as a string and a number as a number.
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
    // Strictly rising indices show the order and also that no parameter is listed twice.
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1]["index"], list[i]["index"]);
    EXPECT_EQ(fog["groups"][0], "Shadows");
}

TEST(ServeParameters, ARootShowsItsSubAtmospheresInTheirSlots) {
    auto session = sessionFor(kRootScene);
    const json root = session->Describe()["atmosphere"];
    ASSERT_EQ(root["slots"].size(), 8u);
    // One comparison for both sides: the plug must be null in the slots other than 2, and must not
    // be null in slot 2.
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
    // The text for the grouped parameter must begin by naming its group, which sets it apart from
    // the other "Density".
    const std::string shadows = parameterNamed(fog, "Shadows/Density")["description"];
    EXPECT_EQ(shadows.rfind("Shadows group", 0), 0u) << shadows;
    for (const json& p : fog["parameters"]) EXPECT_FALSE(p["description"].get<std::string>().empty()) << p["name"];
}

TEST(ServeEdits, AnEditIsWrittenIntoTheSceneUnderOneNameAndCounted) {
    auto session = sessionFor(kFogScene);
    // Slot -1 addresses the plug-in at the top. The value is passed as the text a user types, and
    // the last argument says whether the user is still dragging.
    EXPECT_TRUE(session->EditParameter(-1, "Shadows/Density", "0.004", false).applied);
    EXPECT_TRUE(session->EditScene("camera.fieldOfView", 40, false).applied);
    // The saved text is read back as JSON here to check the values; the order of the fields needs
    // the text itself, as nlohmann's json sorts its keys.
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
    // Slot, key and value as the page sends them. Each case has a different reason for its
    // refusal, and the comparison below needs the command line to refuse it as well.
    const Case cases[] = {
        {kRootScene, 2, "Higher altitude", "1e400"},  // not a number a double holds
        {kRootScene, 2, "Shape", "altitude - (3"},    // an expression that does not parse
        {kRootScene, 5, "Shape", "altitude"},         // an empty slot
        {kRootScene, -1, "No such parameter", "1"},
        {kFogScene, -1, "Shading step", "-5"},  // below the parameter's range
        {kFogScene, -1, "Caching", "0.5"},      // a switch is whole
    };
    for (const Case& c : cases) {
        // A new session for each case, so that the count of edits and the unchanged text speak for
        // this edit alone.
        auto session = sessionFor(c.scene);
        const std::string before = session->SceneText();
        const EditOutcome outcome = session->EditParameter(c.slot, c.key, c.value, false);
        EXPECT_FALSE(outcome.applied) << c.key;
        // The message of `vq_render --set [SLOT:]KEY=VALUE`.
        const std::string assignment = (c.slot >= 0 ? std::to_string(c.slot) + ":" : "") + c.key + "=" + c.value;
        std::string expected;
        try {
            Scene scene = ParseScene(c.scene, "scene.json");
            // A second atmosphere, built from the same text, takes the edit by the command line's
            // way and supplies the expected message.
            AtmospherePtr fresh = AssembleAtmosphere(*scene.atmosphere, module(), scene.planetRadius);
            ApplyParameterEdit(*fresh, ParseParameterEdit(assignment), scene.planetRadius);
        } catch (const SceneError& e) {
            expected = e.what();
        }
        // Were the command line to accept the edit, the expected message would be empty; this
        // check keeps two empty messages from passing as equal.
        EXPECT_FALSE(expected.empty()) << assignment;
        EXPECT_EQ(outcome.message, expected);
        EXPECT_EQ(session->SceneText(), before) << assignment;
        EXPECT_EQ(session->Edits(), 0) << assignment;
    }

    auto session = sessionFor(kRootScene);
    // These paths are refused for being outside what the page edits, whatever the value is; a bad
    // index in brackets is treated in the same way.
    for (const char* path : {"planet.radius", "lights[0].type", "lights[x].colour", "camera.width", "sampling.seed"}) {
        const EditOutcome outside = session->EditScene(path, 1, false);
        EXPECT_FALSE(outside.applied);
        EXPECT_EQ(outside.message.rfind("--set " + std::string(path) + ": not edited on the page", 0), 0u)
            << outside.message;
    }
    // This path may be edited, so the refusal comes from the scene's own checks and its message
    // begins with the file name.
    const EditOutcome badAngle = session->EditScene("camera.fieldOfView", 500, false);
    EXPECT_FALSE(badAngle.applied);
    EXPECT_EQ(badAngle.message.rfind("scene.json: --set: camera.fieldOfView: ", 0), 0u) << badAngle.message;
}

TEST(ServeRender, ASavedSceneRendersToThePagesFullQualityImage) {
    auto session = sessionFor(kFogScene);
    // The render keeps working on the session in the background, so it is declared after it and is
    // destroyed first.
    ProgressiveRender render(*session, 2);
    ASSERT_TRUE(session->EditParameter(-1, "Density", "0.003*(1 - altitude)", true).applied);  // dragging
    ASSERT_TRUE(session->EditParameter(-1, "Reemission", "[1, 0.5, 0.25]", false).applied);
    ASSERT_TRUE(session->EditScene("lights[0].direction", json::array({0.2, 0.9, 0.4}), false).applied);
    // Shaded through the shadow map, whose nodes the full render takes over from the coarse pass.
    ASSERT_TRUE(session->EditParameter(-1, "Shading mode", "3", false).applied);
    render.AwaitIdle();
    const PassImage full = render.LatestFull();
    // Four edits were applied, the dragged one included, so the newest full image must show state
    // 4.
    EXPECT_EQ(full.serial, 4);
    EXPECT_EQ(full.width, kWidth);
    // Compared byte for byte: the full pass, which may build on the coarse one, has to equal a
    // render started from nothing.
    EXPECT_EQ(full.pfm, renderText(session->SceneText()));
    EXPECT_EQ(full.png, EncodePng(renderImage(session->SceneText()), Transfer::Srgb, 8));  // --output x.png
    bool isFull = false;
    // Latest gives the newest image of either pass and tells through its argument which one it
    // was.
    EXPECT_EQ(render.Latest(&isFull).serial, 4);
    EXPECT_TRUE(isFull);
}

TEST(ServeRender, WhileTheUserDragsOnlyTheCoarsePassIsRendered) {
    auto session = sessionFor(kFogScene);
    ProgressiveRender render(*session, 2);
    // Waits for the first render, of the unedited scene, so that a full image with serial 0 exists
    // before the drag begins.
    render.AwaitIdle();
    ASSERT_TRUE(session->EditParameter(-1, "Density", "0.001", true).applied);
    render.AwaitIdle();
    bool isFull = true;
    const PassImage coarse = render.Latest(&isFull);
    EXPECT_FALSE(isFull);
    EXPECT_EQ(coarse.serial, 1);
    // Rounds up, so that a rest of columns still gets one of its own: with a divisor of 5, say,
    // (16 + 4) / 5 = 4, where 16 / 5 would give 3.
    EXPECT_EQ(coarse.width, (kWidth + kCoarseDivisor - 1) / kCoarseDivisor);
    // The full image is still that of the state before the drag, as the edit led to a coarse pass
    // alone.
    EXPECT_EQ(render.LatestFull().serial, 0);
}

TEST(ServeRender, AnAbandonedRenderTracesNoFurtherTile) {
    Scene scene = ParseScene(kFogScene, "scene.json");
    Camera camera;
    SetUpCamera(camera, scene.camera);
    const SceneLights lights(scene.lights);
    RenderWatch watch;
    // Set before the render starts, so the result does not depend on timing: not one tile may be
    // counted.
    watch.abandon.store(true);
    ProgressBar quiet("test", false);
    Renderer(scene, lights, camera).Render(nullptr, 2, quiet, &watch);
    EXPECT_EQ(watch.tilesDone.load(), 0);
}

// Waits, as a page does, asking for the progress until the current state is rendered: a render
// no request asks about for a while is abandoned as a closed page's.
void awaitIdleAsAPage(httplib::Client& page, const ServeSession& session) {
    while (!session.UpToDate()) {
        // The answer is not looked at. The request itself matters, because it shows the server
        // that a page is still there.
        page.Get("/status");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The server on a free port, and a client that says what it likes.
class ServeLimits : public ::testing::Test {
protected:
    // The order matters: the routes need session and render, Bind fixes the port before the
    // listening thread starts, and the client needs that port. The last step asks until an answer
    // comes, so each test begins with a server that answers. The scene file is only named here and
    // not written.
    void SetUp() override {
        session = sessionFor(kFogScene, sceneFile);
        render = std::make_unique<ProgressiveRender>(*session, 1);
        routes = std::make_unique<ServeRoutes>(*session, *render);
        port = routes->Bind(0);
        listener = std::thread([this] { routes->Listen(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        while (!client->Get("/status")) std::this_thread::yield();
    }
    // Stop makes Listen return, which lets the join finish. A thread still joinable when it is
    // destroyed would end the whole process.
    void TearDown() override {
        routes->Stop();
        listener.join();
        std::remove(sceneFile.c_str());
    }
    // Gives the HTTP status, or -1 if no answer came at all, so that a dropped connection fails a
    // comparison instead of ending the test with an empty result.
    int post(const std::string& path, const std::string& body, const char* type = "application/json") {
        const auto result = client->Post(path, body, type);
        return result ? result->status : -1;
    }
    int get(const std::string& path, const httplib::Headers& headers = {}) {
        const auto result = client->Get(path, headers);
        return result ? result->status : -1;
    }

    // The process number keeps test programs that run at the same time from sharing one file.
    const std::string sceneFile = ::testing::TempDir() + "serve-limits-" + std::to_string(getpid()) + ".json";
    // Members are destroyed from the last to the first, so the routes go before the render and the
    // render before the session, each ahead of what it refers to.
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
    // A path that climbs out of the folder, two files of the source tree and one of the system:
    // each gets 404, as only fixed routes are answered.
    for (const char* path : {"/../CMakeLists.txt", "/examples/default.json", "/refhost/serve/page.html", "/etc/passwd"})
        EXPECT_EQ(get(path), 404) << path;
    // The request reaches the right port, but its Host header names another machine, and the
    // header alone decides the refusal.
    EXPECT_EQ(get("/", {{"Host", "attacker.example:" + std::to_string(port)}}), 403);
    EXPECT_EQ(post("/edit", R"({"key": "Density", "value": "0.5"})", "text/plain"), 415);
    // Blanks after the object leave the JSON valid, so the refusal can come from the size alone.
    // The blanks already fill the limit, and the object takes the body over it.
    const std::string padding(kMaxRequestBody, ' ');
    EXPECT_EQ(post("/edit", R"({"key": "Density", "value": "0.5"})" + padding), 413);
    // Valid JSON, but a list and not the object an edit has to be.
    EXPECT_EQ(post("/edit", "[1, 2]"), 400);
    EXPECT_EQ(session->Edits(), 0);
    // The same edit as in the refused requests, now with the right type and size: it goes through,
    // so the refusals were not due to its content.
    EXPECT_EQ(post("/edit", R"({"key": "Density", "value": "0.5"})"), 200);
    EXPECT_EQ(session->Edits(), 1);
}

TEST_F(ServeLimits, TheImagesAnswerAsPfmAndPng) {
    // The images are asked for once the current state is rendered, so that both the newest and the
    // full one exist.
    awaitIdleAsAPage(*client, *session);
    for (const auto& [path, magic] : {std::pair<const char*, std::string>{"/image.pfm", "PF\n"},
                                      {"/full.pfm", "PF\n"},
                                      {"/image.png", "\x89PNG"},
                                      {"/full.png", "\x89PNG"}}) {
        // Checked by the first bytes: "PF" and a line break open a PFM file with colour, and the
        // byte 0x89 followed by "PNG" opens a PNG file.
        const auto answer = client->Get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 200) << path;
        EXPECT_EQ(answer->body.rfind(magic, 0), 0u) << path;
    }
}

TEST_F(ServeLimits, APortInUseIsRefused) {
    // The fixture's server already listens on this port, so a second Bind to it must throw rather
    // than share the port or pick another.
    ServeRoutes second(*session, *render);
    EXPECT_THROW(second.Bind(port), std::runtime_error);
}

}  // namespace

namespace {

// A connection of our own to the server, for requests no well-behaved client sends.
class RawConnection {
public:
    // Connects at once to the loopback address. A failure is kept in a field and not thrown, so
    // the test can check it where it matters.
    explicit RawConnection(int port) : fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { close(fd); }
    // A copy would close the same descriptor a second time, so there are none; lists hold these
    // objects through pointers.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // True only if every byte was taken. MSG_NOSIGNAL makes writing to a connection the server has
    // closed return an error instead of raising SIGPIPE, which would end the test program.
    bool Send(const std::string& bytes) const {
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Closes the sending side alone: the server sees the end of the body, and its answer can still
    // be received.
    void EndSending() const { shutdown(fd, SHUT_WR); }
    // The status of the answer, or -1 when the server closed without one.
    int Status() const {
        // Reads until the first line is complete or the server closes. "HTTP/1.1 " has 9
        // characters, so the three digits of the status start at position 9. Bytes received after
        // the first line are dropped, and a second call goes on with what arrives later.
        std::string answer;
        char chunk[256];
        ssize_t got = 0;
        while (answer.find("\r\n") == std::string::npos && (got = recv(fd, chunk, sizeof chunk, 0)) > 0)
            answer.append(chunk, static_cast<std::size_t>(got));
        return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : -1;
    }
    bool connected = false;

private:
    int fd;
};

}  // namespace

TEST_F(ServeLimits, BodiesOfEveryFormAreHeldToTheLimit) {
    // The common start of each request, without the blank line that ends the headers, so that each
    // block can add its own header first.
    const std::string head =
        "POST /edit HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Type: application/json\r\n";
    const std::string kibibyte(1024, ' ');
    {  // chunked, 128 chunks of a kibibyte: twice the limit
        RawConnection chunked(port);
        ASSERT_TRUE(chunked.Send(head + "Transfer-Encoding: chunked\r\n\r\n"));
        // Each chunk is preceded by its size in hexadecimal, and 400 is 1024 bytes. The loop stops
        // early if the server has already closed. The final empty chunk is not sent, so the answer
        // cannot wait for the end of the body.
        for (int i = 0; i < 128 && chunked.Send("400\r\n" + kibibyte + "\r\n"); ++i) {}
        EXPECT_EQ(chunked.Status(), 413);
    }
    {  // no length: the body runs until the client stops sending
        RawConnection unmeasured(port);
        ASSERT_TRUE(unmeasured.Send(head + "\r\n"));
        for (int i = 0; i < 128 && unmeasured.Send(kibibyte); ++i) {}
        // With neither a length nor chunks, the end of sending is the one sign that the body is
        // over.
        unmeasured.EndSending();
        EXPECT_EQ(unmeasured.Status(), 413);
    }
    // A number with a letter behind it, a negative one, and one too large for 64 bits: each is
    // refused as too large and not read as some shorter length.
    for (const char* length : {"12x", "-1", "99999999999999999999999"}) {  // a length that is no length
        RawConnection garbled(port);
        ASSERT_TRUE(garbled.Send(head + "Content-Length: " + length + "\r\n\r\n{}"));
        EXPECT_EQ(garbled.Status(), 413) << length;
    }
    {  // a refused request's body is never read as a request of its own
        RawConnection refused(port);
        // The body is itself a complete request for the status. The announced length is one byte
        // over the limit.
        const std::string smuggled = "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        ASSERT_TRUE(
            refused.Send(head + "Content-Length: " + std::to_string(kMaxRequestBody + 1) + "\r\n\r\n" + smuggled));
        EXPECT_EQ(refused.Status(), 413);
        // No second answer may follow: the connection is closed after the refusal, so the bytes of
        // the body are not answered as a request.
        EXPECT_EQ(refused.Status(), -1);
    }
    EXPECT_EQ(session->Edits(), 0);
}

TEST_F(ServeLimits, IdleAndSlowSocketsKeepNoRequestWaiting) {
    constexpr int kIdle = 500, kSlow = 20;
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < kIdle + kSlow; ++i) {
        // Every connection must be made before the timing counts, and each stays open in the list
        // until the test ends.
        held.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(held.back()->connected);
    }
    // The last 20 send one letter of a request and then nothing, while the first 500 send nothing
    // at all.
    for (int i = kIdle; i < kIdle + kSlow; ++i) held[static_cast<std::size_t>(i)]->Send("G");  // a request begun
    // A real request is answered within a second, though every socket above is still open.
    httplib::Client impatient("127.0.0.1", port);
    // With these limits a server that is kept busy by the open sockets makes Get fail after a
    // second, instead of holding up the test.
    impatient.set_connection_timeout(1, 0);
    impatient.set_read_timeout(1, 0);
    const auto answer = impatient.Get("/status");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST_F(ServeLimits, TheSlotOfAnEditIsAWholeNumberInRange) {
    // Too large for an int, a fraction, one above the largest int, one below the -1 that means the
    // top plug-in, and then a string, a truth value and null. A value converted without a check
    // might land on a valid slot.
    for (const char* slot : {"1e30", "0.5", "2147483648", "-2", "\"1\"", "true", "null"}) {
        const std::string body = std::string(R"({"key": "Density", "value": "0.5", "slot": )") + slot + "}";
        const auto answer = client->Post("/edit", body, "application/json");
        ASSERT_TRUE(answer) << slot;
        EXPECT_EQ(answer->status, 400) << slot;
        EXPECT_NE(json::parse(answer->body).value("error", "").find("expected a whole number"), std::string::npos)
            << answer->body;
    }
    // A frame number is held to the same rule: a fraction or a value outside int is refused.
    for (const char* frame : {"1.5", "1e30", "2147483648"})
        EXPECT_EQ(post("/edit", std::string(R"({"frame": )") + frame + "}"), 400) << frame;
    EXPECT_EQ(session->Edits(), 0);
    // -1 is the lowest value allowed, and a single applied edit shows that the refused ones left
    // nothing behind.
    EXPECT_EQ(post("/edit", R"({"key": "Density", "value": "0.5", "slot": -1})"), 200);
    EXPECT_EQ(session->Edits(), 1);
}

TEST_F(ServeLimits, SavingTakesThePagesToken) {
    const auto page = client->Get("/");
    ASSERT_TRUE(page);
    // The token is read out of the page as a browser's script would find it, so a change to this
    // tag in the page has to be made here too.
    const std::string mark = "name=\"save-token\" content=\"";
    const std::size_t at = page->body.find(mark);
    ASSERT_NE(at, std::string::npos);
    // Starts after the mark and runs to the next quote: the length is that quote's position less
    // the start of the value.
    const std::string token =
        page->body.substr(at + mark.size(), page->body.find('"', at + mark.size()) - at - mark.size());
    EXPECT_EQ(token.size(), 32u);
    // No confirmation, one that is not a string, and a string that is not the token: each gets
    // 403.
    for (const std::string& body :
         {std::string("{}"), std::string(R"({"confirm": true})"), std::string(R"({"confirm": "0123"})")})
        EXPECT_EQ(post("/save", body), 403) << body;
    // SetUp does not create the scene file, so its absence shows that none of the refused requests
    // wrote anything.
    EXPECT_FALSE(std::ifstream(sceneFile).good());
    EXPECT_EQ(post("/save", R"({"confirm": ")" + token + "\"}"), 200);
    // No edit was made, so the saved file must be the scene text to the byte. The temporary stream
    // lives until the end of the whole expression, past the reading of its buffer.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(sceneFile).rdbuf()), {}), kFogScene);
}

// A legal scene whose pixels take without end, and edits that leave it and come back.
TEST(ServeRender, AnEditEndsARenderThatWouldNotEnd) {
    // The test needs a build that can end a render from outside; on the program's own threads the
    // endless pixel would keep AwaitIdle from returning.
    if (!RendersCanBeKilled())
        GTEST_SKIP() << "this build renders on its own threads: a pixel that never ends is not stopped";
    auto session = sessionFor(kFogScene);
    ProgressiveRender render(*session, 1);
    // Together with a density of 0, this height gives the render an immense stretch to step
    // through; the third edit brings the shell back to 400.
    ASSERT_TRUE(session->EditParameter(-1, "Higher altitude", "1e58", false).applied);
    ASSERT_TRUE(session->EditParameter(-1, "Density", "0", false).applied);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the render is under way
    ASSERT_TRUE(session->EditParameter(-1, "Higher altitude", "400", false).applied);
    render.AwaitIdle();
    // Serial 3 is the state after the last edit, so the endless render was dropped for it and not
    // waited out.
    EXPECT_EQ(render.LatestFull().serial, 3);
}

// The server holds the newest full and coarse passes as PFM and PNG, the newest twice while it is
// handed over: per pixel of the frame 3 x (12 + 3) bytes of files besides the render itself.
TEST(ServeMemory, TheEstimateCountsTheImagesTheServerHolds) {
    Scene scene = ParseScene(kFogScene, "scene.json");
    for (const auto& [width, height] : {std::pair<int, int>{16, 9}, {16384, 16384}}) {
        scene.camera.width = width;
        scene.camera.height = height;
        // Widened before the product is taken. The larger image has 268435456 pixels, and at 45
        // bytes each that is 12079595520, more than 32 bits hold. The smaller one gives 144 * 45 =
        // 6480.
        const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        EXPECT_EQ(EstimateServeMemory(scene, 1).imageFile, pixels * 45) << width;
    }
}

TEST(ServeLog, TheDebugLogIsCutBackOnceTheSessionAddsMoreThanItsAllowance) {
    const std::string path = ::testing::TempDir() + "serve-log.txt";
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before its size is read.
    const auto append = [&](std::size_t bytes) { std::ofstream(path, std::ios::app) << std::string(bytes, 'x'); };
    std::remove(path.c_str());
    append(10);
    // The file has 10 bytes when the bound is made; those are not the session's and stay.
    const DebugLogBound bound(path, 100);
    // Pairs of bytes added and the size after Keep. With 10 bytes to begin with and 100 allowed,
    // 60 and 110 stay, as 110 is exactly the allowance. One byte more cuts the file back to 10,
    // and the next 30 count afresh to 40.
    for (const auto& [added, size] : {std::pair<std::size_t, std::uintmax_t>{50, 60}, {50, 110}, {1, 10}, {30, 40}}) {
        append(added);
        bound.Keep();
        EXPECT_EQ(std::filesystem::file_size(path), size) << added;
    }
    std::remove(path.c_str());
}

// The scene's text as the user wrote it, and what a save makes of it after one edit.
TEST(ServeSave, OnlyTheEditedValuesChangeInTheFilesOwnText) {
    // The comments, the extra blanks and the spellings 4e2 and 1E-3 are there to be lost: a save
    // that wrote the JSON anew would change them and fail the comparison.
    const std::string original = R"scene({
  // a small scene
  "camera": {"eye": [0, 0, 6371120], "lookAt": [4000, 800, 6371000],   "fieldOfView": 60, "width": 32, "height": 18},
  "lights": [{"type": "sun", "direction": [0.8, 0.5, 0.3]}],
  "atmosphere": {
    "type": "VQ Volumetric Fog (4e)",
    "parameters": {
      "Higher altitude": 4e2, /* metres */
      "#6": 1E-3,
      "Density": 0.002
    }
  }
}
)scene";
    struct Case {
        const char* what;
        std::function<EditOutcome(ServeSession&)> edit;
        std::string saved;
    };
    // Replaces the first place where the text occurs, so each searched piece has to be unique up
    // to there; "60" first occurs as the field of view.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = original;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Besides values changed in place, the cases cover a light of which one number differs while
    // its neighbours keep their text, a new parameter added behind the last with the same
    // indentation, and one written as "#6" that goes and comes back at the end under its name.
    const Case cases[] = {
        {"a parameter", [](ServeSession& s) { return s.EditParameter(-1, "Density", "0.5", false); },
         replaced("0.002", "0.5")},
        {"the camera", [](ServeSession& s) { return s.EditScene("camera.fieldOfView", 40, false); },
         replaced("60", "40")},
        {"one number of a light",
         [](ServeSession& s) {
             return s.EditScene("lights[0].direction", json::array({0.8, 0.25, 0.3}), false);
         },
         replaced("0.5, 0.3]", "0.25, 0.3]")},
        {"a parameter not in the file",
         [](ServeSession& s) { return s.EditParameter(-1, "Lower altitude", "10", false); },
         replaced("\"Density\": 0.002", "\"Density\": 0.002,\n      \"Lower altitude\": 10")},
        {"a parameter given by another name",
         [](ServeSession& s) { return s.EditParameter(-1, "Shadows/Density", "0.25", false); },
         replaced("\"#6\": 1E-3,\n      \"Density\": 0.002", "\"Density\": 0.002,\n      \"Shadows/Density\": 0.25")},
    };
    for (const Case& c : cases) {
        auto session = sessionFor(original);
        // Before an edit, the session must give back the text exactly as it was written.
        EXPECT_EQ(session->SceneText(), original) << "before " << c.what;
        ASSERT_TRUE(c.edit(*session).applied) << c.what;
        const std::string& expected = c.saved;
        EXPECT_EQ(session->SceneText(), expected) << c.what;
    }
}

class ServeSaveFile : public ::testing::Test {
protected:
    // Clears the folder before use, as a run that was broken off may have left files under the
    // same process number.
    void SetUp() override {
        folder = std::filesystem::path(::testing::TempDir()) / ("serve-save-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string path(const char* name) const { return (folder / name).string(); }
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The stream closes at the end of the statement, so a read on the next line finds the whole
    // text.
    static void write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }
    std::filesystem::path folder;
};

TEST_F(ServeSaveFile, ALinkPlantedBesideTheSceneIsNotFollowed) {
    write(path("scene.json"), "old");
    write(path("victim"), "untouched");
    // The link takes a name that a temporary file of the save might have. Writing through it would
    // change the file it points to.
    std::filesystem::create_symlink(path("victim"), path("scene.json.saving"));
    WriteSceneFile(path("scene.json"), "new");
    EXPECT_EQ(read(path("scene.json")), "new");
    EXPECT_EQ(read(path("victim")), "untouched");
    // The link is still there: the save neither used this name nor removed it.
    EXPECT_TRUE(std::filesystem::is_symlink(path("scene.json.saving")));
}

TEST_F(ServeSaveFile, TheSceneKeepsItsModeAndALinkedSceneIsWrittenThroughItsLink) {
    write(path("private.json"), "old");
    // A mode that differs from the usual one for new files, so a save that replaces the file
    // without carrying the mode over would show.
    chmod(path("private.json").c_str(), 0600);
    WriteSceneFile(path("private.json"), "new");
    struct stat after {};
    ASSERT_EQ(stat(path("private.json").c_str(), &after), 0);
    // The mask keeps the permission bits with the set-id and sticky bits, and drops the file type
    // that st_mode also holds.
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(read(path("private.json")), "new");

    write(path("target.json"), "old");
    // A relative target counts from the folder of the link, not from the working directory, so the
    // save has to resolve it there.
    std::filesystem::create_symlink("target.json", path("link.json"));
    WriteSceneFile(path("link.json"), "through");
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.json")));
    EXPECT_EQ(read(path("target.json")), "through");
    // Nothing of the save is left beside the scene.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
    // private.json, target.json and link.json; a temporary file left behind would make a fourth.
    EXPECT_EQ(entries, 3);
}

// An animation opens at its first frame; the page moves it to another, and the image is the one
// the command line renders for that frame alone.
TEST(ServeAnimation, AFrameShowsWhatTheCommandLineRendersForIt) {
    const std::string text = R"scene({
  "camera": {"eye": [0, 0, 6371120], "lookAt": [4000, 800, 6371000], "fieldOfView": 60, "width": 480, "height": 270},
  "lights": [{"type": "sun", "direction": [0.8, 0.5, 0.3]}],
  "atmosphere": {"type": "VQ Volumetric Fog (4e)", "parameters": {"Higher altitude": 400, "Density": 0.001}},
  "animation": {"frames": [1, 3], "camera": {"fieldOfView": [[1, 70], [3, 50]]},
                "atmosphere": {"parameters": {"Density": [[1, 0.001], [3, 0.004]]}}}
})scene";
    auto session = sessionFor(text);
    EXPECT_EQ(session->Describe()["animation"], json({{"first", 1}, {"last", 3}, {"frame", 1}}));
    // Frames just outside 1 to 3 are refused and do not count as edits.
    for (int outside : {0, 4}) EXPECT_FALSE(session->EditFrame(outside).applied) << outside;
    EXPECT_EQ(session->Edits(), 0);
    ProgressiveRender render(*session, 2);
    // Frame 2 is halfway between the keys, with a field of view of 60 degrees and a density of
    // 0.0025.
    ASSERT_TRUE(session->EditFrame(2).applied);
    render.AwaitIdle();

    // A scene and an atmosphere of their own, so the comparison does not use the ones the session
    // has already moved to frame 2. The planet's radius is still set from sessionFor with the same
    // text.
    Scene scene = ParseScene(text, "scene.json");
    smallImage(scene);
    AtmospherePtr atmosphere = AssembleAtmosphere(*scene.atmosphere, module(), scene.planetRadius);
    ProgressBar quiet("test", false);
    const Image frameTwo = FrameLoop(scene, atmosphere.get(), 2).Render(2, quiet).image;
    EXPECT_EQ(render.LatestFull().pfm, EncodePfm(frameTwo));
    EXPECT_EQ(session->Describe()["animation"]["frame"], 2);
    // A still has no frames to show.
    EXPECT_FALSE(sessionFor(kFogScene)->EditFrame(1).applied);
}

// A page asks for the progress several times a second: once no request has come for a while, the
// page is taken to be closed, and the render it would have shown is abandoned until one comes.
TEST(ServeRender, ARenderNoPageWatchesIsAbandonedUntilAPageAsksAgain) {
    if (!RendersCanBeKilled())
        GTEST_SKIP() << "this build renders on its own threads: a pixel that never ends is not stopped";
    auto session = sessionFor(kFogScene);
    ProgressiveRender render(*session, 1);
    // 300 milliseconds without a request count as a closed page here, long enough for the 20
    // millisecond polling of awaitIdleAsAPage to keep a render going.
    ServeRoutes routes(*session, render, std::chrono::milliseconds(300));
    const int port = routes.Bind(0);
    std::thread listener([&routes] { routes.Listen(); });
    httplib::Client page("127.0.0.1", port);
    // Asks the render directly and not over HTTP, since a request would count as a page watching
    // and keep the render from being abandoned.
    const auto pass = [&render] { return render.Status()["pass"].get<std::string>(); };
    // Waits until a pass is running, or until none is, as the argument says. It has no time limit,
    // so a render that does not reach that state holds the test here.
    const auto awaitPass = [&](bool running) {
        while ((pass() != "idle") != running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    awaitIdleAsAPage(page, *session);
    // The two edits are posted by the page and count as requests themselves, so the quiet time
    // starts after the second.
    ASSERT_EQ(page.Post("/edit", R"({"key": "Higher altitude", "value": "1e58"})", "application/json")->status, 200);
    ASSERT_EQ(page.Post("/edit", R"({"key": "Density", "value": "0"})", "application/json")->status, 200);
    awaitPass(true);   // a render that would not end
    awaitPass(false);  // abandoned, with no request since
    // The full image is still that of the unedited scene: neither edited state was finished.
    EXPECT_EQ(render.LatestFull().serial, 0);
    // A single request is enough to take the abandoned render up again.
    ASSERT_TRUE(page.Get("/status"));
    awaitPass(true);  // taken up again
    ASSERT_EQ(page.Post("/edit", R"({"key": "Higher altitude", "value": "400"})", "application/json")->status, 200);
    awaitIdleAsAPage(page, *session);
    // The third edit makes the scene quick to render again, and its full image arrives while the
    // page keeps asking.
    EXPECT_EQ(render.LatestFull().serial, 3);
    routes.Stop();
    listener.join();
}

// The run of --serve in-process: prepared with the command line's --set parameters as edits of
// the session, then served on a free port until stopped.
TEST(ServeRun, ServesTheSceneWithItsCommandLineEditsUntilStopped) {
    HostSandbox box;
    Options options;
    options.scene = box.Write("scene.json", kFogScene);
    // Parameters of the plug-in and fields of the scene may be mixed in one list. The size given
    // here also keeps the render small.
    options.overrides = {"Shadows/Density=0.004", "camera.width=16", "camera.height=9"};
    options.threads = 1;
    options.port = 0;
    std::ostringstream warnings;
    ServeRun run(options, module(), warnings);
    EXPECT_EQ(warnings.str(), "");
    // The edit is part of the session's text from the start, under the parameter's name, though
    // the file gives it as "#6".
    EXPECT_NE(run.Session().SceneText().find("\"Shadows/Density\": 0.004"), std::string::npos)
        << run.Session().SceneText();
    // Start gives the port before Serve runs, so the client knows where to ask; Serve then blocks
    // its thread until Stop.
    const int port = run.Start();
    std::thread server([&run] { run.Serve(); });
    httplib::Client client("127.0.0.1", port);
    while (!client.Get("/status")) std::this_thread::yield();
    const httplib::Result scene = client.Get("/scene");
    // EXPECT and a plain test instead of ASSERT, which would return with the server's thread still
    // running and unjoined, and so end the process.
    EXPECT_TRUE(scene && scene->status == 200);
    if (scene) {
        EXPECT_EQ(json::parse(scene->body)["width"], 16);
    }
    run.Stop();
    server.join();
}

// One reading of [SLOT:]NAME=VALUE for the render and the page: the same message either way.
TEST(ServeRun, RefusesACommandLineEditAsTheRenderDoes) {
    // A slot number too large for an int, a slot that is empty in this scene, and an edit without
    // "=".
    for (const char* assignment : {"99999999999:Density=1", "5:Shape=altitude", "Density"}) {
        HostSandbox box;
        Options options;
        options.scene = box.Write("scene.json", kRootScene);
        options.overrides = {assignment};
        std::string served, rendered;
        try {
            std::ostringstream warnings;
            // Building the run is enough: the edits are applied while the scene is prepared,
            // before any port is opened.
            ServeRun run(options, module(), warnings);
        } catch (const SceneError& e) {
            served = e.what();
        }
        try {
            PreparedScene prepared = PrepareScene(options, module(), SceneUse::Render);
        } catch (const SceneError& e) {
            rendered = e.what();
        }
        // If neither way refused the edit, both messages would be empty and equal, so this is
        // checked first.
        EXPECT_FALSE(served.empty()) << assignment;
        EXPECT_EQ(served, rendered);
        EXPECT_EQ(served.rfind("--set " + std::string(assignment) + ": ", 0), 0u) << served;
    }
}
