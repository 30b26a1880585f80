#pragma once
// Rendering the frames of an animation as a host does. For the whole sequence every plug-in object
// (the atmosphere, its sub-atmospheres, and the render threads' clones of them, which live through
// the sequence) hears AnimationStart first and AnimationEnd last; each frame sets its keyframed
// values on every object as edits, calls AnimationUpdate on every object, then renders on the
// clones (RenderPrepare, the rows, RenderEnd).
#include <vector>

#include "host/Atmosphere.h"
#include "refhost/render/Renderer.h"
#include "refhost/scene/ParameterTracks.h"
#include "refhost/scene/Scene.h"

class FrameLoop {
public:
    // atmosphere may be null (ground and background only); scene and atmosphere outlive the loop.
    FrameLoop(const Scene& scene, Atmosphere* atmosphere, int threadCount);
    ~FrameLoop();  // AnimationEnd on every object
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // Any frame, in any order: a frame's image depends on its number only.
    Frame Render(int frame, ProgressBar& progress);

private:
    std::vector<ParamObj*> objectTrees() const;  // the atmosphere and each clone

    const Scene& scene;
    Atmosphere* atmosphere;
    ParameterTracks tracks;
    RenderThreads threads;
};
