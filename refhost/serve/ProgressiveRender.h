#pragma once
// The render behind the page: after every edit a coarse pass (a quarter of the size each way, one
// eye ray per pixel), then, unless the user is still dragging, the full render as `--output`
// makes it. The passes render in a child process, killed as soon as an edit comes; the last
// finished image of each pass stays on show until a newer one is finished.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "refhost/image/Image.h"
#include "refhost/render/TileCosts.h"
#include "refhost/serve/DebugLogBound.h"
#include "refhost/serve/ServeSession.h"

constexpr int kCoarseDivisor = 4;

// The scene of the coarse pass: the image kCoarseDivisor times smaller each way, one ray per pixel,
// in tiles kCoarseDivisor times smaller each way than the full render's.
Scene CoarseScene(const Scene& scene);

// A finished pass: its image as a PFM file (the bytes `vq_render --output x.pfm` writes) and as a
// PNG (those of `--output x.png`).
struct PassImage {
    long serial = -1;
    std::string pfm, png;
    int width = 0, height = 0;
    double secondsSinceEdit = 0;    // from the edit to the image
    double renderSeconds = 0;       // the pass itself
    std::uint64_t evaluations = 0;  // host parameter reads by the plug-ins during the pass
};

class ProgressiveRender {
public:
    ProgressiveRender(ServeSession& session, int threads);
    ~ProgressiveRender();  // stops the session and waits for the render thread
    ProgressiveRender(const ProgressiveRender&) = delete;
    ProgressiveRender& operator=(const ProgressiveRender&) = delete;

    // The newest finished image: the full one when it is as new as the coarse one.
    PassImage Latest(bool* isFull) const;
    PassImage LatestFull() const;
    // serial and pass being rendered, tiles done and tiles, the last passes' times since their edit,
    // and why the last render failed ("error", empty when it did not).
    nlohmann::json Status() const;
    // Waits until the render of the session's current state has finished (for tests).
    void AwaitIdle() const;

private:
    void run();
    bool renderPasses(const RenderJob& job);
    void startPass(const Scene& scene, bool full);
    void takePass(const RenderJob& job, const Scene& scene, bool full, const std::string& bytes);

    ServeSession& session;
    int threads;
    DebugLogBound log;
    mutable std::mutex mutex;
    PassImage coarse, fullImage;
    std::string pass = "idle";
    std::string failure;
    long serial = -1;
    long tiles = 0;
    bool busy = false;
    // The tiles' times of the last pass, which the next pass (coarse or full: their grids are alike)
    // takes its tiles by, dearest first. Only the render thread and its child touch it: the child's
    // copy orders the passes it renders, and the replies bring the times back.
    TileCosts costs;
    std::thread worker;
};
