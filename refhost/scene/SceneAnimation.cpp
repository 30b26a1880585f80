/*
 * Evaluates camera and light tracks at a frame on copies, leaving the given scene unchanged. A
 * property without a track keeps the scene's own value.
 */
#include "refhost/scene/SceneAnimation.h"

namespace {
// The vector must not be zero, since it is divided by its length.
Vec3d unit(const Vec3d& v) { return v / v.Length(); }
}  // namespace

CameraSetup CameraAt(const Scene& scene, int frame) {
    CameraSetup camera = scene.camera;
    if (!scene.animation) return camera;
    const CameraTracks& tracks = scene.animation->camera;
    if (tracks.eye) camera.eye = tracks.eye->Vector(frame);
    if (tracks.lookAt) camera.lookAt = tracks.lookAt->Vector(frame);
    if (tracks.up) camera.up = tracks.up->Vector(frame);
    if (tracks.fieldOfView) camera.fieldOfView = tracks.fieldOfView->Number(frame);
    return camera;
}

std::vector<LightSetup> LightsAt(const Scene& scene, int frame) {
    std::vector<LightSetup> lights = scene.lights;
    if (!scene.animation) return lights;
    for (const LightTracks& tracks : scene.animation->lights) {
        // The track's light index is used unchecked and must be valid for scene.lights.
        LightSetup& light = lights[static_cast<std::size_t>(tracks.light)];
        // LightSetup holds unit directions, but a track's vector may have another length: (0, 3,
        // 4) becomes (0, 0.6, 0.8).
        if (tracks.direction) light.direction = unit(tracks.direction->Vector(frame));
        if (tracks.position) light.position = tracks.position->Vector(frame);
        if (tracks.colour) light.colour = tracks.colour->Colour(frame);
    }
    return lights;
}

Scene SceneAt(const Scene& scene, int frame) {
    Scene at = scene;
    at.camera = CameraAt(scene, frame);
    at.lights = LightsAt(scene, frame);
    return at;
}

SceneTime TimeAt(const Scene& scene, int frame) {
    // Without an animation the time stays 0 at every frame, while the frame number is still passed
    // on.
    if (!scene.animation) return {0, static_cast<double>(frame)};
    return {scene.animation->TimeOf(frame), static_cast<double>(frame)};
}
