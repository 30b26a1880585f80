#pragma once
// Rendering a scene through its atmosphere, as a host does: eye rays through every pixel, the
// ground shaded by the host, and the atmosphere's Fog for each ray's segment.
#include <cstdint>
#include <vector>

#include "host/Atmosphere.h"
#include "host/Camera.h"
#include "refhost/Image.h"
#include "refhost/Progress.h"
#include "refhost/Scene.h"
#include "refhost/SceneLights.h"

struct FrameStats {
    double seconds = 0;
    double cpuSeconds = 0;  // processor time of the whole process over the frame, all threads
    int threads = 1;  // that worked on the frame
    std::uint64_t eyeRays = 0;
    std::uint64_t fogCalls = 0;     // segments handed to the atmosphere (Fog), or sky directions
    std::uint64_t evaluations = 0;  // host parameter reads by the plug-ins during the frame
};

struct Frame {
    Image image;
    FrameStats stats;
};

class Renderer {
public:
    Renderer(const Scene& scene, const SceneLights& lights, Camera& camera);

    // Rows go to kLanes lanes (fewer for an image of fewer rows): lane k renders rows k,
    // k + lanes, ... in order, left to right, on its own clone of the atmosphere (sub-atmospheres
    // included), and threads take lanes as they become free (RowDealer). Each clone thus traces
    // the same rays in the same order on any number of threads: the image depends on the scene
    // and its size, never on the thread count or on the threads' timing. At most kLanes threads
    // work at once.
    static constexpr int kLanes = 64;

    // A final render on the given number of threads. The clones are prepared (RenderPrepare), the
    // Core reports a render in progress while the rows are traced, then each clone's RenderEnd
    // runs and the clones are destroyed. atmosphere may be null (ground and background only).
    Frame Render(Atmosphere* atmosphere, int threads, ProgressBar& progress) const;

    // A sky preview, as a host's preview does: on the atmosphere itself, one SkyColors batch per
    // row with the Core's render flag off, over the preview field of view. Every preview ray
    // starts black, so the image shows what the atmosphere gives (fog, lit surfaces) and nothing
    // of the ground or background. declined is set when the atmosphere refused a batch.
    Frame Preview(Atmosphere& atmosphere, ProgressBar& progress, bool* declined) const;

    struct Lane;  // what one lane owns

private:
    std::vector<Lane> makeLanes(Atmosphere* master, int count) const;

    const Scene& scene;
    const SceneLights& lights;
    Camera& camera;
};

// Host parameter reads counted so far on an object, its parameters and its sub-plugs.
std::uint64_t CountEvaluations(const ParamObj& object);
