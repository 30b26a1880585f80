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
    for (Plugged* plug : object.subPlugs)
        if (auto* sub = dynamic_cast<ParamObj*>(plug)) forEachObject(*sub, call);
}

ParameterTracks bindTracks(const Scene& scene, Atmosphere* atmosphere) {
    if (!scene.animation || !atmosphere) return {};
    return ParameterTracks(scene.animation->parameters, *atmosphere, scene.planetRadius);
}

}  // namespace

FrameLoop::FrameLoop(const Scene& scene, Atmosphere* atmosphere, int threadCount)
    : scene(scene),
      atmosphere(atmosphere),
      tracks(bindTracks(scene, atmosphere)),
      threads(atmosphere, RenderThreads::LanesFor(scene.camera.height), threadCount, scene.ground) {
    for (ParamObj* tree : objectTrees()) forEachObject(*tree, [](ParamObj& o) { o.AnimationStart(); });
}

FrameLoop::~FrameLoop() {
    for (ParamObj* tree : objectTrees()) forEachObject(*tree, [](ParamObj& o) { o.AnimationEnd(); });
    SetSceneTime({});
}

std::vector<ParamObj*> FrameLoop::objectTrees() const {
    std::vector<ParamObj*> trees;
    if (!atmosphere) return trees;
    trees.push_back(atmosphere);
    for (int i = 0; i < threads.Count(); ++i) trees.push_back(threads.Clone(i));
    return trees;
}

Frame FrameLoop::Render(int frame, ProgressBar& progress) {
    // Expressions read the clock, edits included: it is set first.
    SetSceneTime(TimeAt(scene, frame));
    for (ParamObj* tree : objectTrees()) tracks.SetFrame(*tree, frame);
    for (ParamObj* tree : objectTrees()) forEachObject(*tree, [](ParamObj& o) { o.AnimationUpdate(); });

    const Scene at = SceneAt(scene, frame);
    const SceneLights lights(at.lights);
    Camera camera;
    SetUpCamera(camera, at.camera);
    return Renderer(at, lights, camera).Render(threads, progress);
}
