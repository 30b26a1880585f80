#pragma once
// The scene's clock as expressions see it (`time`, `frame`): the host sets it before each frame of
// a sequence and never while rows are traced, so the render threads only ever read it. A still
// render is frame 0 at time 0.
struct SceneTime {
    double time = 0;   // seconds since the first frame of the animation
    double frame = 0;  // the frame's number
};

void SetSceneTime(const SceneTime& now);
SceneTime CurrentSceneTime();
