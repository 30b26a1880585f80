#pragma once
// Rendering the frames of an animation as a host does. For the whole sequence the atmosphere and
// its sub-atmospheres hear AnimationStart first and AnimationEnd last; each frame sets its
// keyframed values on every object as edits and calls AnimationUpdate on every object, then
// renders: each tile on a clone made for it from the objects as they are at that frame
// (RenderPrepare, the tile's rays, RenderEnd). A frame's clones are made after its edits and live
// only through it, so a frame renders the same image alone as within its sequence.
#include <optional>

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

    // Any frame, in any order: a frame's image depends on its number only. watch as Renderer's.
    Frame Render(int frame, ProgressBar& progress, const std::optional<TileRange>& tiles = std::nullopt,
                 RenderWatch* watch = nullptr);

private:
    const Scene& scene;
    Atmosphere* atmosphere;
    ParameterTracks tracks;
    int threadCount;
    TileCosts costs;  // of the frame before: neighbouring frames find the same tiles dear
};
