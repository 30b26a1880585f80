/*
 * Carries an atmosphere and its sub-atmospheres through an animation. The constructor binds the
 * parameter tracks and announces the start, Render handles one frame, and the destructor announces
 * the end and resets the clock. Within a frame the order matters: clock, keyframed edits,
 * AnimationUpdate, then the scene at that frame and the renderer.
 */
#include "refhost/render/FrameLoop.h"

#include "host/Camera.h"
#include "refhost/animation/SceneClock.h"
#include "refhost/scene/SceneAnimation.h"
#include "refhost/scene/SceneLights.h"
#include "refhost/scene/SetUpCamera.h"

namespace {

// The object and, through its slots, every sub-atmosphere under it.
template <class Call>
void forEachObject(ParamObj& object, const Call& call) {
    call(object);
    // Plugs that are not ParamObj, null ones included, fail the cast and are skipped.
    for (Plugged* plug : object.subPlugs)
        if (auto* sub = dynamic_cast<ParamObj*>(plug)) forEachObject(*sub, call);
}

ParameterTracks bindTracks(const Scene& scene, Atmosphere* atmosphere) {
    if (!scene.animation || !atmosphere) return {};
    return ParameterTracks(scene.animation->parameters, *atmosphere, scene.planetRadius);
}

}  // namespace

// The tracks are bound in the initialiser list, so before any object hears AnimationStart.
FrameLoop::FrameLoop(const Scene& scene, Atmosphere* atmosphere, int threadCount)
    : scene(scene), atmosphere(atmosphere), tracks(bindTracks(scene, atmosphere)), threadCount(threadCount) {
    if (atmosphere) forEachObject(*atmosphere, [](ParamObj& o) { o.AnimationStart(); });
}

FrameLoop::~FrameLoop() {
    if (atmosphere) forEachObject(*atmosphere, [](ParamObj& o) { o.AnimationEnd(); });
    // Puts the clock back to its default value, so the last frame's time does not outlive the
    // loop.
    SetSceneTime({});
}

Frame FrameLoop::Render(int frame, ProgressBar& progress, const std::optional<TileRange>& tiles, RenderWatch* watch) {
    // Expressions read the clock, edits included: it is set first.
    SetSceneTime(TimeAt(scene, frame));
    if (atmosphere) {
        tracks.SetFrame(*atmosphere, frame);
        forEachObject(*atmosphere, [](ParamObj& o) { o.AnimationUpdate(); });
    }
    const Scene at = SceneAt(scene, frame);
    const SceneLights lights(at.lights);
    Camera camera;
    SetUpCamera(camera, at.camera);
    return Renderer(at, lights, camera).Render(atmosphere, threadCount, progress, watch, tiles, &costs);
}
