#include "refhost/serve/ProgressiveRender.h"

#include <algorithm>

#include "host/Camera.h"
#include "refhost/image/ImageWriters.h"
#include "refhost/render/Progress.h"
#include "refhost/scene/SceneLights.h"
#include "refhost/scene/SetUpCamera.h"

using nlohmann::json;

Scene CoarseScene(const Scene& scene) {
    Scene coarse = scene;
    coarse.camera.width = std::max(1, (scene.camera.width + kCoarseDivisor - 1) / kCoarseDivisor);
    coarse.camera.height = std::max(1, (scene.camera.height + kCoarseDivisor - 1) / kCoarseDivisor);
    coarse.sampling = SamplingSetup{};
    return coarse;
}

ProgressiveRender::ProgressiveRender(ServeSession& session, int threads)
    : session(session), threads(threads), worker([this] { run(); }) {}

ProgressiveRender::~ProgressiveRender() {
    session.Stop();
    worker.join();
}

void ProgressiveRender::run() {
    RenderJob job;
    while (session.BeginRender(&job)) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            busy = true;
            serial = job.serial;
        }
        bool finished = renderPass(job, false);
        if (finished && job.full) finished = renderPass(job, true);
        {
            std::lock_guard<std::mutex> lock(mutex);
            busy = false;
            pass = "idle";
        }
        session.EndRender(job, finished);
    }
}

// One pass on the job's state; false when an edit abandoned it.
bool ProgressiveRender::renderPass(const RenderJob& job, bool full) {
    const Scene scene = full ? job.scene : CoarseScene(job.scene);
    {
        std::lock_guard<std::mutex> lock(mutex);
        pass = full ? "full" : "coarse";
        tiles = static_cast<long>(TilesToRender(scene, std::nullopt).size());
    }
    Camera camera;
    SetUpCamera(camera, scene.camera);
    const SceneLights lights(scene.lights);
    const Renderer renderer(scene, lights, camera);
    ProgressBar quiet("serve", false);
    RenderWatch& watch = session.Watch();
    Frame frame = renderer.Render(job.atmosphere, threads, quiet, &watch);
    if (watch.abandon.load()) return false;
    PassImage image;
    image.serial = job.serial;
    image.pfm = EncodePfm(frame.image);
    image.width = frame.image.width;
    image.height = frame.image.height;
    image.renderSeconds = frame.stats.seconds;
    image.secondsSinceEdit = std::chrono::duration<double>(std::chrono::steady_clock::now() - job.editedAt).count();
    std::lock_guard<std::mutex> lock(mutex);
    (full ? fullImage : coarse) = std::move(image);
    return true;
}

PassImage ProgressiveRender::Latest(bool* isFull) const {
    std::lock_guard<std::mutex> lock(mutex);
    *isFull = fullImage.serial >= coarse.serial && fullImage.serial >= 0;
    return *isFull ? fullImage : coarse;
}

PassImage ProgressiveRender::LatestFull() const {
    std::lock_guard<std::mutex> lock(mutex);
    return fullImage;
}

json ProgressiveRender::Status() const {
    std::lock_guard<std::mutex> lock(mutex);
    json status{{"pass", pass}, {"serial", serial}, {"tiles", tiles}};
    status["edits"] = session.Edits();
    status["tilesDone"] = busy ? session.Watch().tilesDone.load() : tiles;
    for (const auto& [name, image] : {std::pair<const char*, const PassImage&>{"coarse", coarse}, {"full", fullImage}})
        status[name] = {{"serial", image.serial}, {"seconds", image.secondsSinceEdit}, {"render", image.renderSeconds}};
    return status;
}

void ProgressiveRender::AwaitIdle() const {
    constexpr auto kPoll = std::chrono::milliseconds(5);
    while (!session.UpToDate()) std::this_thread::sleep_for(kPoll);
}
