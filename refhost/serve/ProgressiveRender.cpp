#include "refhost/serve/ProgressiveRender.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "host/Camera.h"
#include "refhost/app/DebugLogWatch.h"
#include "refhost/image/ImageWriters.h"
#include "refhost/render/FrameLoop.h"
#include "refhost/render/Progress.h"
#include "refhost/render/TileGrid.h"
#include "refhost/scene/SceneLights.h"
#include "refhost/scene/SetUpCamera.h"
#include "refhost/serve/RenderProcess.h"

using nlohmann::json;

Scene CoarseScene(const Scene& scene) {
    Scene coarse = scene;
    coarse.camera.width = std::max(1, (scene.camera.width + kCoarseDivisor - 1) / kCoarseDivisor);
    coarse.camera.height = std::max(1, (scene.camera.height + kCoarseDivisor - 1) / kCoarseDivisor);
    coarse.sampling = SamplingSetup{};
    // A coarse tile covers what a full tile does: the pass is cut into as many tiles as the full
    // render, for all the threads, rather than into a handful whose dearest would hold it up.
    coarse.sampling.tileSide = TileGrid::kTileSide / kCoarseDivisor;
    return coarse;
}

ProgressiveRender::ProgressiveRender(ServeSession& session, int threads)
    : session(session), threads(threads), log(DebugLogWatch::kLogFile), worker([this] { run(); }) {}

ProgressiveRender::~ProgressiveRender() {
    // Stop has to come before join: it wakes a worker waiting in BeginRender and abandons a
    // running pass, without which join could wait forever.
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
        const bool finished = renderPasses(job);
        log.Keep();
        {
            std::lock_guard<std::mutex> lock(mutex);
            busy = false;
            pass = "idle";
        }
        session.EndRender(job, finished);
    }
}

namespace {

constexpr int kPngDepth = 8;
constexpr int kTimeDigits = 6;

Frame renderStill(const Scene& scene, const RenderJob& job, int threads, RenderWatch& watch, TileCosts& costs,
                  FrameCarry& carry) {
    Camera camera;
    SetUpCamera(camera, scene.camera);
    const SceneLights lights(scene.lights);
    const Renderer renderer(scene, lights, camera);
    ProgressBar quiet("serve", false);
    return renderer.Render(job.atmosphere, threads, quiet, &watch, std::nullopt, &costs, &carry);
}

// A frame of an animation as the command line renders it alone (`--frames N-N`): its clock,
// keyframed values and camera. The server's own objects never see them: this is the child's copy.
Frame renderFrame(const Scene& scene, const RenderJob& job, int threads, RenderWatch& watch) {
    ProgressBar quiet("serve", false);
    FrameLoop loop(scene, job.atmosphere, threads);
    return loop.Render(*job.frame, quiet, std::nullopt, &watch);
}

std::string timesLine(const std::vector<double>& times) {
    std::ostringstream line;
    line << std::setprecision(kTimeDigits);
    for (double t : times) line << t << " ";
    return line.str();
}

std::vector<double> timesOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> times;
    for (double t = 0; in >> t;) times.push_back(t);
    return times;
}

// The pass as the child renders it: its seconds and host parameter reads, the size of its PFM and
// its tiles' times on a line each, then the image as PFM bytes and as an 8-bit sRGB PNG.
std::string renderedPass(const Scene& scene, const RenderJob& job, int threads, RenderWatch& watch, TileCosts& costs,
                         FrameCarry& carry) {
    const Frame frame =
        job.frame ? renderFrame(scene, job, threads, watch) : renderStill(scene, job, threads, watch, costs, carry);
    const std::string pfm = EncodePfm(frame.image);
    return std::to_string(frame.stats.seconds) + " " + std::to_string(frame.stats.evaluations) + "\n" +
           std::to_string(pfm.size()) + "\n" + timesLine(costs.Times()) + "\n" + pfm +
           EncodePng(frame.image, Transfer::Srgb, kPngDepth);
}

}  // namespace

// The passes of the job's state: the coarse one, then the full render unless the user drags. A still
// renders them in one child process, so that the full render takes over what the coarse pass's
// frame filled (the fog's shadow map, the same for both: see FrameCarry); each image is shown as
// soon as its pass ends. A frame of an animation renders each pass in a child of its own, as the
// command line renders that frame alone. A pass that fails is reported and the next one tried in a
// new child. False when an edit abandoned the passes.
bool ProgressiveRender::renderPasses(const RenderJob& job) {
    std::vector<Scene> passes{CoarseScene(job.scene)};
    if (job.full) passes.push_back(job.scene);
    const std::size_t perChild = job.frame ? 1 : passes.size();
    RenderWatch& watch = session.Watch();
    std::size_t next = 0;
    while (next < passes.size()) {
        const std::size_t first = next, end = std::min(passes.size(), first + perChild);
        startPass(passes[first], first > 0);
        std::string failed;
        const ChildOutcome outcome = RenderInChild(
            [&](const PartSender& send) {
                FrameCarry carry;
                for (std::size_t i = first; i < end; ++i)
                    send(renderedPass(passes[i], job, threads, watch, costs, carry));
            },
            watch.abandon,
            [&](const std::string& bytes) {
                takePass(job, passes[next], next > 0, bytes);
                if (++next < end) startPass(passes[next], next > 0);
            },
            &failed);
        if (outcome == ChildOutcome::Abandoned) return false;
        if (outcome == ChildOutcome::Failed) {
            std::lock_guard<std::mutex> lock(mutex);
            failure = failed.empty() ? "the render ended without an image" : failed;
            if (next < end) ++next;  // past the pass that failed
        }
    }
    return true;
}

void ProgressiveRender::startPass(const Scene& scene, bool full) {
    std::lock_guard<std::mutex> lock(mutex);
    pass = full ? "full" : "coarse";
    tiles = static_cast<long>(TilesToRender(scene, std::nullopt).size());
}

// A pass's reply from its child (see renderedPass): its image goes on show.
void ProgressiveRender::takePass(const RenderJob& job, const Scene& scene, bool full, const std::string& bytes) {
    const std::size_t line = bytes.find('\n'), sizeLine = bytes.find('\n', line + 1);
    const std::size_t timesEnd = bytes.find('\n', sizeLine + 1);
    const std::size_t pfmSize = std::stoul(bytes.substr(line + 1, sizeLine - line - 1));
    costs.TakeTimes(timesOf(bytes.substr(sizeLine + 1, timesEnd - sizeLine - 1)));
    PassImage image;
    image.serial = job.serial;
    image.pfm = bytes.substr(timesEnd + 1, pfmSize);
    image.png = bytes.substr(timesEnd + 1 + pfmSize);
    image.width = scene.camera.width;
    image.height = scene.camera.height;
    std::istringstream(bytes.substr(0, line)) >> image.renderSeconds >> image.evaluations;
    image.secondsSinceEdit = std::chrono::duration<double>(std::chrono::steady_clock::now() - job.editedAt).count();
    std::lock_guard<std::mutex> lock(mutex);
    failure.clear();
    (full ? fullImage : coarse) = std::move(image);
}

PassImage ProgressiveRender::Latest(bool* isFull) const {
    // Equal serials favour the full image: with full 3 and coarse 4 the coarse one is returned,
    // with both at 4 the full one. Before any pass both are -1 and isFull is false.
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
    status["error"] = failure;
    status["tilesDone"] = busy ? session.Watch().tilesDone.load() : tiles;
    for (const auto& [name, image] : {std::pair<const char*, const PassImage&>{"coarse", coarse}, {"full", fullImage}})
        status[name] = {{"serial", image.serial},
                        {"seconds", image.secondsSinceEdit},
                        {"render", image.renderSeconds},
                        {"evaluations", image.evaluations}};
    return status;
}

void ProgressiveRender::AwaitIdle() const {
    constexpr auto kPoll = std::chrono::milliseconds(5);
    while (!session.UpToDate()) std::this_thread::sleep_for(kPoll);
}
