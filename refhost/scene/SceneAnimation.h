#pragma once
// A scene at one frame of its animation, and the reading of the scene file's "animation" section.
#include <vector>

#include <nlohmann/json.hpp>

#include "refhost/animation/SceneClock.h"
#include "refhost/scene/Scene.h"

// The scene with the camera and lights of the frame; the same scene without an animation.
Scene SceneAt(const Scene& scene, int frame);
CameraSetup CameraAt(const Scene& scene, int frame);
std::vector<LightSetup> LightsAt(const Scene& scene, int frame);
// The scene's clock at a frame, for expressions.
SceneTime TimeAt(const Scene& scene, int frame);

// Reads the section; the scene's camera and lights are already read (tracks name lights by index,
// and every frame's camera is checked as the scene's is).
Animation ReadAnimation(const nlohmann::json& section, const SceneLocation& where, const Scene& scene);
