#pragma once
// The state the page edits: the scene as written (its JSON, edited in place, which "Save" writes
// back), the scene as read, and the plug-in objects, which are edited as a host edits them. Edits
// come one at a time and never while a render runs: an edit abandons the render in progress at its
// next row, waits for it to stop, applies itself, and the next render starts from the new state.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "refhost/render/Renderer.h"
#include "refhost/scene/ParameterEdit.h"
#include "refhost/scene/Scene.h"
#include "refhost/scene/SceneAssembly.h"

// What the command line sets over every reading of the scene (image size, sampling).
using SceneAdjustment = std::function<void(Scene&)>;

struct EditOutcome {
    bool applied = false;
    std::string message;  // why not, as the command line words it
};

// A render the driver is to make: the state at one edit.
struct RenderJob {
    long serial = 0;
    bool full = true;  // false while the user drags: the coarse pass only
    Scene scene;
    Atmosphere* atmosphere = nullptr;  // not edited while the render runs
    std::chrono::steady_clock::time_point editedAt;
};

class ServeSession {
public:
    // sceneText: the scene file's text; scene: as read from it, adjusted; atmosphere: assembled from it.
    // edits: the command line's scene edits, which the scene was read with.
    ServeSession(const std::string& sceneText, const std::vector<SceneEdit>& edits, Scene scene,
                 AtmospherePtr atmosphere, SceneAdjustment adjust);
    ServeSession(const ServeSession&) = delete;
    ServeSession& operator=(const ServeSession&) = delete;

    // A plug-in parameter, as `--set [SLOT:]KEY=VALUE` sets it.
    EditOutcome EditParameter(const ParameterEdit& parameter, bool preview);
    // The page's edit of a parameter (slot -1: the atmosphere itself).
    EditOutcome EditParameter(int slot, const std::string& key, const std::string& valueText, bool preview) {
        return EditParameter(PageParameterEdit(slot, key, valueText), preview);
    }
    // A field of the camera (eye, lookAt, up, fieldOfView) or of a light, as `--set PATH=VALUE`.
    EditOutcome EditScene(const std::string& path, const nlohmann::json& value, bool preview);

    // The parameters, the camera, the lights and the number of edits so far.
    nlohmann::json Describe() const;
    // The edited scene as a scene file.
    std::string SceneText() const;
    const std::string& SceneFile() const { return scene.file; }
    long Edits() const;
    bool UpToDate() const;  // the current state is rendered (both passes, unless dragging)

    // The driver's side. BeginRender waits for state not yet rendered (or Stop) and marks a render
    // running; false once stopped. EndRender: finished tells whether every pass ran to its end.
    bool BeginRender(RenderJob* job);
    void EndRender(const RenderJob& job, bool finished);
    RenderWatch& Watch() { return watch; }
    void Stop();

private:
    template <class Apply>
    EditOutcome edit(bool preview, Apply apply);

    std::mutex editStream;  // one edit at a time, start to end
    mutable std::mutex mutex;
    std::condition_variable changed;
    nlohmann::ordered_json document;  // in the file's own order
    Scene scene;
    AtmospherePtr atmosphere;
    SceneAdjustment adjust;
    RenderWatch watch;
    long serial = 0;
    long rendered = -1;  // the last serial whose render finished
    bool full = true;
    bool running = false;
    int editsWaiting = 0;
    bool stopping = false;
    std::chrono::steady_clock::time_point editedAt = std::chrono::steady_clock::now();
};
