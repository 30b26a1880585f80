#pragma once
// Rendering a scene through its atmosphere, as a host does: eye rays through every pixel, the
// ground shaded by the host, and the atmosphere's Fog for each ray's segment.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Atmosphere.h"
#include "host/Camera.h"
#include "refhost/image/Image.h"
#include "refhost/render/Progress.h"
#include "refhost/render/TileCosts.h"
#include "refhost/render/TileGrid.h"
#include "refhost/scene/Scene.h"
#include "refhost/scene/SceneLights.h"

// What one render thread did with its time.
struct ThreadStats {
    int tiles = 0;
    double busySeconds = 0;       // from the frame's start to the end of its last tile
    double cpuSeconds = 0;        // processor time of the thread
    double cloneSeconds = 0;      // making its tiles' clones, waiting for the master included
    double cloneWaitSeconds = 0;  // of which waiting while another thread cloned
    double prepareSeconds = 0;    // its clones' RenderPrepare and RenderEnd, and their destruction
    double idleSeconds = 0;       // at the frame's end, when no tile was left to take
};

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
    std::vector<ThreadStats> perThread;
    double tileSeconds = 0;  // the tiles' times added up
    int dearestTile = -1;    // the tile that took longest, and its time
    double dearestTileSeconds = 0;
};

struct Frame {
    Image image;
    FrameStats stats;
    std::vector<int> tiles;  // the numbers of the tiles rendered, in order
};

// What a caller beside the render sees of it and may do: the tiles traced so far, and a flag that
// abandons the render at the next pixel of each thread (its image is then incomplete). Both are
// lock-free, so that the watch may live in memory shared with another process.
struct RenderWatch {
    std::atomic<long> tilesDone{0};
    std::atomic<bool> abandon{false};
};

// Which tiles a render renders: those its window (the crop, or the frame) touches, and of them
// only the range when one is given.
std::vector<int> TilesToRender(const Scene& scene, const std::optional<TileRange>& range);

// What a render may hand on to the next render of the same atmosphere: its frame's anchor, kept
// past the frame with what the frame's clones shared (the fog's shadow map). The next frame's
// anchor prepares while this one still holds those nodes, and takes them over when its preparation
// agrees (the same eye, sun, shell and shadow settings: a coarse pass and the full render of one
// state do); otherwise it fills a map of its own. A node is the same whichever frame computes it,
// so no pixel changes. Renders that time themselves against each other carry nothing.
class FrameCarry {
public:
    FrameCarry();
    ~FrameCarry();
    FrameCarry(const FrameCarry&) = delete;
    FrameCarry& operator=(const FrameCarry&) = delete;

private:
    friend class Renderer;
    std::unique_ptr<Atmosphere> anchor;
};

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
    // not called while the tiles are traced, except to be cloned. With costs, the tiles are taken
    // dearest first by the times costs holds of an earlier render, and this render's are recorded.
    // With carry, the frame takes over what the last render's anchor left there, and leaves its own.
    Frame Render(Atmosphere* master, int threadCount, ProgressBar& progress, RenderWatch* watch = nullptr,
                 const std::optional<TileRange>& range = std::nullopt, TileCosts* costs = nullptr,
                 FrameCarry* carry = nullptr) const;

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
