#pragma once
// Rendering a scene through its atmosphere, as a host does: eye rays through every pixel, the
// ground shaded by the host, and the atmosphere's Fog for each ray's segment.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/Atmosphere.h"
#include "host/Camera.h"
#include "refhost/image/Image.h"
#include "refhost/render/Progress.h"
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
};

struct Frame {
    Image image;
    FrameStats stats;
};

// What a caller beside the render sees of it and may do: the rows traced so far, and a flag that
// abandons the render once the rows in progress are done (its image is then incomplete).
struct RenderWatch {
    std::atomic<long> rowsDone{0};
    std::atomic<bool> abandon{false};
};

// What the render threads work on. Rows go to lanes: lane k renders rows k, k + lanes, ... in
// order, left to right, on its own clone of the atmosphere (sub-atmospheres included), light list
// (the list's cursor is state) and copy of the ground colour (expression parsers serve one thread
// at a time). Threads take lanes as they become free (RowDealer), so each clone traces the same
// rays in the same order on any number of threads: the image depends on the scene, its size and
// the lanes, never on the thread count or the threads' timing. A sequence keeps the lanes from
// frame to frame, so that each clone sees the whole animation.
class RenderThreads {
public:
    static constexpr int kLanes = 64;
    // kLanes, or one lane per row for an image of fewer rows.
    static int LanesFor(int rows);

    // master may be null (ground and background only). At most one thread per lane works.
    RenderThreads(Atmosphere* master, int laneCount, int threadCount, const ColourSource& ground);
    ~RenderThreads();
    RenderThreads(const RenderThreads&) = delete;
    RenderThreads& operator=(const RenderThreads&) = delete;

    int Count() const;                   // lanes
    int Threads() const;                 // threads that work on them
    Atmosphere* Clone(int index) const;  // lane index's clone; null without an atmosphere

    struct Lane;
    std::vector<Lane>& Lanes() { return lanes; }

private:
    std::vector<Lane> lanes;
    int threads;
};

class Renderer {
public:
    Renderer(const Scene& scene, const SceneLights& lights, Camera& camera);

    // A final render on the given number of threads, through the lanes of RenderThreads. The
    // clones are prepared (RenderPrepare), the Core reports a render in progress while the rows are
    // traced, then each clone's RenderEnd runs and the clones are destroyed. master may be
    // null (ground and background only).
    Frame Render(Atmosphere* master, int threadCount, ProgressBar& progress, RenderWatch* watch = nullptr) const;
    // The same on lanes that already hold their clones (a frame of a sequence): their light
    // lists and contexts are set to this renderer's lights and camera first.
    Frame Render(RenderThreads& crew, ProgressBar& progress, RenderWatch* watch = nullptr) const;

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
