#pragma once
// Rendering a scene through its atmosphere, as a host does: eye rays through every pixel, the
// ground shaded by the host, and the atmosphere's Fog for each ray's segment.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/Atmosphere.h"
#include "host/Camera.h"
#include "refhost/image/Image.h"
#include "refhost/render/Progress.h"
#include "refhost/render/TileGrid.h"
#include "refhost/scene/Scene.h"
#include "refhost/scene/SceneLights.h"

struct FrameStats {
    double seconds = 0;
    double cpuSeconds = 0;  // processor time of the whole process over the frame, all threads
    int threads = 1;        // that worked on the frame
    std::uint64_t eyeRays = 0;
    int samplesPerPixel = 1;
    std::string filter = "box";
    std::uint64_t fogCalls = 0;     // segments handed to the atmosphere (Fog), or sky directions
    std::uint64_t evaluations = 0;  // host parameter reads by the plug-ins during the frame
    int tiles = 0;                  // rendered
};

struct Frame {
    Image image;
    FrameStats stats;
    std::vector<int> tiles;  // the numbers of the tiles rendered, in order
};

// What a caller beside the render sees of it and may do: the tiles traced so far, and a flag that
// abandons the render once the tiles in progress are done (its image is then incomplete).
struct RenderWatch {
    std::atomic<long> tilesDone{0};
    std::atomic<bool> abandon{false};
};

// Which tiles a render renders: those its window (the crop, or the frame) touches, and of them
// only the range when one is given.
std::vector<int> TilesToRender(const Scene& scene, const std::optional<TileRange>& range);

class Renderer {
public:
    Renderer(const Scene& scene, const SceneLights& lights, Camera& camera);

    // A final render on the given number of threads. Each tile is traced on a clone of master
    // (sub-atmospheres included) made for that tile alone: RenderPrepare, the tile's rays in a
    // fixed order, RenderEnd, and the clone is destroyed. So every tile starts from the same state
    // and its pixels depend on the scene, the tile and the seed only, never on the threads, on the
    // order of the tiles or on which of them are rendered. One more clone, the frame's anchor,
    // lives through the frame and holds what the frame's clones share (the fog's shadow map), so
    // that it is filled once per frame however the tiles come and go. The Core reports a render in
    // progress while the tiles are traced. master may be null (ground and background only) and is
    // not called while the tiles are traced, except to be cloned.
    Frame Render(Atmosphere* master, int threadCount, ProgressBar& progress, RenderWatch* watch = nullptr,
                 const std::optional<TileRange>& range = std::nullopt) const;

    // A sky preview, as a host's preview does: on the atmosphere itself, one SkyColors batch per
    // row with the Core's render flag off, over the preview field of view. Every preview ray
    // starts black, so the image shows what the atmosphere gives (fog, lit surfaces) and nothing
    // of the ground or background. declined is set when the atmosphere refused a batch.
    Frame Preview(Atmosphere& atmosphere, ProgressBar& progress, bool* declined) const;

private:
    const Scene& scene;
    const SceneLights& lights;
    Camera& camera;
};

// Host parameter reads counted so far on an object, its parameters and its sub-plugs.
std::uint64_t CountEvaluations(const ParamObj& object);
