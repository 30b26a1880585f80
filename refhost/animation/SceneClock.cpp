/*
 * Holds one process-wide SceneTime, copied in and out without locking.
 */
#include "refhost/animation/SceneClock.h"

namespace {
SceneTime sceneTime;
}  // namespace

void SetSceneTime(const SceneTime& now) { sceneTime = now; }

SceneTime CurrentSceneTime() { return sceneTime; }
