/*
 * Keeps a scene in two matching forms, the JSON document and the live camera, lights and
 * atmosphere, and hands numbered states of it to a render loop. Both kinds of edit go through one
 * template that holds off new renders, changes both forms and raises the serial. BeginRender and
 * EndRender compare that serial with the last one rendered to decide whether there is work. One
 * mutex guards the shared state and one condition variable carries every wake-up between editors,
 * the render loop and Stop. The helpers above the class keep the document's key order through each
 * change.
 */
#include "refhost/serve/ServeSession.h"

#include <set>

#include "refhost/scene/LoadScene.h"
#include "refhost/scene/ParameterAssignment.h"
#include "refhost/scene/SceneEdits.h"
#include "refhost/scene/SceneText.h"
#include "refhost/serve/ParameterJson.h"
#include "refhost/serve/SceneWriter.h"

using nlohmann::json;

namespace {

// The scene fields the page edits; the rest of the scene (planet, sampling, the plug-ins' types)
// shapes the objects themselves and is changed in the file.
const std::set<std::string> kCameraFields{"eye", "lookAt", "up", "fieldOfView"};
const std::set<std::string> kLightFields{"direction", "position", "colour", "color", "coneAngle", "referenceDistance"};
constexpr std::size_t kMaxLightDigits = 3;

// camera.FIELD or lights[N].FIELD
bool isEditable(const std::string& path) {
    // For "lights[12].colour" the bracket closes at 9, the prefix is 7 long, so the digits are
    // "12" and the field starts at 11. Whether the scene has such a light is not checked here.
    const std::string camera = "camera.", lights = "lights[";
    if (path.rfind(camera, 0) == 0) return kCameraFields.count(path.substr(camera.size())) > 0;
    if (path.rfind(lights, 0) != 0) return false;
    const std::size_t close = path.find("].", lights.size());
    if (close == std::string::npos || close == lights.size() || close - lights.size() > kMaxLightDigits) return false;
    const std::string digits = path.substr(lights.size(), close - lights.size());
    return digits.find_first_not_of("0123456789") == std::string::npos &&
           kLightFields.count(path.substr(close + 2)) > 0;
}

using ordered_json = nlohmann::ordered_json;

// Malformed text gives a discarded value here instead of an exception.
ordered_json readDocument(const std::string& text, const std::string& file) {
    return ordered_json::parse(BlankComments(text, file), nullptr, false);
}

// The plain json type sorts its keys, so the order is lost here and has to be restored by
// inOriginalOrder.
json plain(const ordered_json& document) { return json::parse(document.dump()); }

// The edited scene in the order of the original: its fields where they were, new ones after them.
ordered_json inOriginalOrder(const ordered_json& original, const json& edited) {
    // Values always come from edited; original only lends the order. From {"b":1,"a":2} and an
    // edited {"a":5,"b":1,"c":3} comes {"b":1,"a":5,"c":3}. A key missing from edited is dropped.
    if (original.is_object() && edited.is_object()) {
        ordered_json merged = ordered_json::object();
        for (auto it = original.begin(); it != original.end(); ++it)
            if (edited.contains(it.key())) merged[it.key()] = inOriginalOrder(it.value(), edited[it.key()]);
        for (auto it = edited.begin(); it != edited.end(); ++it)
            if (!merged.contains(it.key())) merged[it.key()] = ordered_json::parse(it.value().dump());
        return merged;
    }
    // Elements are paired by index, so a shorter edited array cuts the tail and a longer one adds
    // its extra elements as they are.
    if (original.is_array() && edited.is_array()) {
        ordered_json merged = ordered_json::array();
        for (std::size_t i = 0; i < edited.size(); ++i)
            merged.push_back(i < original.size() ? inOriginalOrder(original[i], edited[i])
                                                 : ordered_json::parse(edited[i].dump()));
        return merged;
    }
    return ordered_json::parse(edited.dump());
}

// Scene edits as the command line makes them, on the scene in its own order.
void applySceneEdits(ordered_json& document, const std::vector<SceneEdit>& edits) {
    if (edits.empty()) return;
    // The edits work on a copy: if one throws, the document keeps its former content.
    json edited = plain(document);
    ApplySceneEdits(edited, edits);
    document = inOriginalOrder(document, edited);
}

// The value of an edit as the command line reads it: JSON, or else an expression.
json valueOf(const std::string& text) {
    // "0.5" becomes a number, while "2*3" is not JSON and stays the string "2*3".
    json value = json::parse(text, nullptr, false);
    return value.is_discarded() ? json(text) : value;
}

// The parameter goes into the scene under one name: names of the same parameter given before
// (a "#index", a group) are dropped, so that loading the file sets it once, to this value.
void writeParameter(ordered_json& settings, const ParamObj& object, const std::string& key, const json& value) {
    const SceneLocation nowhere(std::make_shared<const std::string>("page"), nullptr);
    const int index = ResolveParameter(object, key, nowhere);
    // Erasing moves the later entries, so the loop goes on from the iterator erase returns. A key
    // that ResolveParameter rejects is left in place.
    for (auto it = settings.begin(); it != settings.end();) {
        bool same = false;
        try {
            same = ResolveParameter(object, it.key(), nowhere) == index;
        } catch (const SceneError&) {}
        it = same ? settings.erase(it) : std::next(it);
    }
    // Settings is null when the owner had no "parameters" yet: the loop then finds nothing and
    // this assignment makes it an object.
    settings[ParameterKey(object, index)] = ordered_json::parse(value.dump());
}

}  // namespace

// The document is declared before the scene, so scene.file is read before the scene is moved from.
ServeSession::ServeSession(const std::string& sceneText, const std::vector<SceneEdit>& edits, Scene scene,
                           AtmospherePtr atmosphere, SceneAdjustment adjust)
    : document(readDocument(sceneText, scene.file)),
      scene(std::move(scene)),
      atmosphere(std::move(atmosphere)),
      adjust(std::move(adjust)) {
    applySceneEdits(document, edits);
}

long ServeSession::Edits() const {
    std::lock_guard<std::mutex> lock(mutex);
    return serial;
}

bool ServeSession::UpToDate() const {
    std::lock_guard<std::mutex> lock(mutex);
    return rendered == serial && !running;
}

template <class Apply>
EditOutcome ServeSession::edit(bool preview, Apply apply) {
    std::lock_guard<std::mutex> stream(editStream);
    std::unique_lock<std::mutex> lock(mutex);
    // Counted before the wait, so that BeginRender cannot start another render between the end of
    // the running one and this edit.
    ++editsWaiting;
    watch.abandon.store(true);
    // The wait releases the mutex, which EndRender needs to clear running.
    changed.wait(lock, [this] { return !running; });
    EditOutcome outcome;
    try {
        apply();
        outcome.applied = true;
        // The serial rises even if the value is the same, so repeating a preview's value with
        // preview false still brings a full render. A failed edit leaves it alone.
        ++serial;
        full = !preview;
        editedAt = std::chrono::steady_clock::now();
    } catch (const std::exception& e) {
        outcome.message = e.what();
    }
    --editsWaiting;
    changed.notify_all();
    return outcome;
}

EditOutcome ServeSession::EditParameter(const ParameterEdit& parameter, bool preview) {
    return edit(preview, [&] {
        if (!atmosphere) throw SceneError("the scene has no atmosphere to edit");
        // The live object comes first: if it refuses the value, the throw leaves the document
        // unchanged.
        ApplyParameterEdit(*atmosphere, parameter, scene.planetRadius);
        // The edit was applied, so its slot is one of the atmosphere's.
        const int slot = static_cast<int>(parameter.slot);
        ordered_json& setup = document["atmosphere"];
        ordered_json* owner = slot < 0 ? &setup : SubAtmosphereEntry(setup, slot);
        if (owner)
            writeParameter((*owner)["parameters"], *ObjectInSlot(*atmosphere, slot), parameter.name,
                           valueOf(parameter.valueText));
    });
}

EditOutcome ServeSession::EditScene(const std::string& path, const json& value, bool preview) {
    return edit(preview, [&] {
        if (!isEditable(path))
            throw SceneError("--set " + path +
                             ": not edited on the page; expected camera.eye, camera.lookAt, camera.up, "
                             "camera.fieldOfView or a light's direction, position, colour, coneAngle or "
                             "referenceDistance");
        const std::vector<SceneEdit> edits{{path, value}};
        // A trial scene is read first, so a value the reader rejects throws before the document or
        // the live scene changes.
        Scene edited = ParseScene(document.dump(), scene.file, edits);
        // The whole camera is replaced below, its width and height included, so the command line's
        // settings must be applied again.
        adjust(edited);
        applySceneEdits(document, edits);
        scene.camera = edited.camera;
        scene.lights = edited.lights;
    });
}

json ServeSession::Describe() const {
    std::lock_guard<std::mutex> lock(mutex);
    json description{{"serial", serial}, {"file", scene.file}};
    // Camera and lights are reported as the document writes them, but width and height as the live
    // scene holds them.
    const json written = plain(document);
    description["camera"] = written.value("camera", json::object());
    description["lights"] = written.value("lights", json::array());
    description["width"] = scene.camera.width;
    description["height"] = scene.camera.height;
    description["atmosphere"] =
        atmosphere ? DescribeAtmosphere(*atmosphere, written.value("atmosphere", json::object())) : json();
    return description;
}

std::string ServeSession::SceneText() const {
    std::lock_guard<std::mutex> lock(mutex);
    return SceneFileText(document);
}

bool ServeSession::BeginRender(RenderJob* job) {
    std::unique_lock<std::mutex> lock(mutex);
    // With rendered at -1 and serial at 0, the first call returns without any edit.
    changed.wait(lock, [this] { return stopping || (rendered != serial && editsWaiting == 0); });
    if (stopping) return false;
    running = true;
    // Cleared under the mutex with no edit waiting, so no edit's request to abandon is lost.
    watch.abandon.store(false);
    job->serial = serial;
    job->full = full;
    // The scene is copied but the atmosphere is only pointed to, which is why edits must wait
    // until running is false.
    job->scene = scene;
    job->atmosphere = atmosphere.get();
    job->editedAt = editedAt;
    return true;
}

void ServeSession::EndRender(const RenderJob& job, bool finished) {
    std::lock_guard<std::mutex> lock(mutex);
    running = false;
    // An abandoned render leaves rendered behind serial, so the state is rendered again even if
    // the edit that interrupted it fails.
    if (finished) rendered = job.serial;
    changed.notify_all();
}

void ServeSession::Stop() {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    // Also ends a render in progress early; BeginRender tests stopping before it would clear this
    // flag.
    watch.abandon.store(true);
    changed.notify_all();
}
