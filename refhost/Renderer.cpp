/*
 * Renders a scene as a full frame on several threads or as a sky preview on the calling thread,
 * and measures time, rays and parameter reads. For a full frame each worker owns a clone of the
 * atmosphere, a light list and a context. The clones are prepared in turn, the threads trace
 * interleaved rows into one shared image, and the caller drives the progress bar until they are
 * joined. The preview uses the given atmosphere directly, without RenderPrepare or RenderEnd.
 */
#include "refhost/Renderer.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/Core.h"
#include "host/Light.h"
#include "refhost/GroundShading.h"
#include "refhost/ViewRays.h"

namespace {

constexpr double kPointAtInfinity = 1e50;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpuSecondsSince(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

}  // namespace

// Once a render is set up, context.lights points at the lights of the same Worker, so the vector
// of workers must not be resized while rows are traced.
struct RenderThreads::Worker {
    std::unique_ptr<Atmosphere> atmosphere;
    LightList lights;
    ColourSource ground;
    FunContext context;
    std::uint64_t fogCalls = 0;
    std::exception_ptr failure;
};

namespace {
using Worker = RenderThreads::Worker;

std::unique_ptr<Atmosphere> cloneFor(Atmosphere& master) {
    Plugged* copy = master.Clone(0, 0);
    // A null or non-Atmosphere copy fails the cast. Deleting it before the throw keeps a wrong
    // object from leaking, and deleting null does nothing.
    auto* atmosphere = dynamic_cast<Atmosphere*>(copy);
    if (!atmosphere) {
        delete copy;
        throw std::runtime_error("the atmosphere \"" + std::string(master.TypeName()) +
                                 "\" could not be cloned for a render thread");
    }
    return std::unique_ptr<Atmosphere>(atmosphere);
}

// Tells the waiting main thread how far the rows have come.
struct RowProgress {
    std::mutex mutex;
    std::condition_variable changed;
    long rowsDone = 0;
    int finished = 0;

    void RowDone() {
        std::lock_guard<std::mutex> lock(mutex);
        ++rowsDone;
        changed.notify_one();
    }
    void WorkerDone() {
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        changed.notify_one();
    }
};

// Waits for the workers while keeping the progress bar moving; wakes as soon as the last one ends.
void awaitRows(std::vector<std::thread>& threads, RowProgress& rows, long total, ProgressBar& progress) {
    std::unique_lock<std::mutex> lock(rows.mutex);
    // finished is tested with the lock held, so the last WorkerDone can't slip in between the test
    // and the wait. A timeout or spurious wake-up merely costs one more Show.
    while (rows.finished < static_cast<int>(threads.size())) {
        rows.changed.wait_for(lock, kProgressInterval);
        const long done = rows.rowsDone;
        // Drawing without the lock keeps workers from blocking in RowDone on a slow terminal.
        lock.unlock();
        progress.Show(done, total);
        lock.lock();
    }
    lock.unlock();
    for (std::thread& t : threads) t.join();
    progress.Show(total, total);
    progress.Finish();
}

// One eye ray: the ground the host shades, or the background, seen through the atmosphere.
Color traceEyeRay(const Scene& scene, Atmosphere* atmosphere, const ColourSource& ground, FunContext& ctx,
                  const Vec3d& D) {
    const Vec3d eye = scene.camera.eye;
    ctx.direction = D;
    double t = HitPlanet(eye, D, scene.planetRadius);
    if (t >= 0) {
        Vec3d P = eye + D * t;
        // Width of one pixel at distance t, by the small-angle rule: t = 1000, a field of view of
        // 1 radian and 500 columns give 2.
        ctx.sampleSize = t * scene.camera.fieldOfView / scene.camera.width;
        Color colour = ShadeGround(ground, scene.ambient, P, scene.planetRadius, ctx);
        // Fog takes the colour by pointer, so it must be filled in first. The last argument goes
        // with the kind of end: 0 with the point P, 1 with the direction D when the ray misses the
        // planet.
        if (atmosphere) atmosphere->Fog(&ctx, &colour, &eye, &P, 0);
        return colour;
    }
    Color colour = scene.background;
    ctx.point = Vec3d(kPointAtInfinity, kPointAtInfinity, kPointAtInfinity);
    if (atmosphere) atmosphere->Fog(&ctx, &colour, &eye, &D, 1);
    return colour;
}

std::uint64_t evaluationsOf(const std::vector<Worker>& workers) {
    std::uint64_t count = 0;
    for (const Worker& w : workers)
        if (w.atmosphere) count += CountEvaluations(*w.atmosphere);
    return count;
}

// Rows index, index + stride, ... left to right: scan order for this worker's clone.
void traceRows(const Scene& scene, const ViewRays& rays, Worker& w, int index, int stride, Image& image,
               RowProgress& rows) {
    try {
        // Of three workers, number 1 takes rows 1, 4, 7 and so on. No row belongs to two workers,
        // so the image needs no lock.
        for (int row = index; row < image.height; row += stride) {
            for (int column = 0; column < image.width; ++column) {
                // A fresh copy per pixel, so what one ray writes into the context doesn't reach
                // the next.
                FunContext ctx = w.context;
                image.At(column, row) = traceEyeRay(scene, w.atmosphere.get(), w.ground, ctx, rays.Direction(column, row));
            }
            w.fogCalls += w.atmosphere ? static_cast<std::uint64_t>(image.width) : 0;
            rows.RowDone();
        }
    } catch (...) {
        // An exception leaving the thread function would end the process through std::terminate.
        // It is kept for Render to rethrow, and this worker's remaining rows stay untraced.
        w.failure = std::current_exception();
    }
}

}  // namespace

std::uint64_t CountEvaluations(const ParamObj& object) {
    std::uint64_t count = 0;
    for (const Param* p : object.params)
        if (p) count += p->evaluations;
    // An empty slot or a plug that isn't a ParamObj casts to null and is skipped.
    for (const Plugged* plug : object.subPlugs)
        if (const auto* sub = dynamic_cast<const ParamObj*>(plug)) count += CountEvaluations(*sub);
    return count;
}

Renderer::Renderer(const Scene& scene, const SceneLights& lights, Camera& camera)
    : scene(scene), lights(lights), camera(camera) {}

// A null master leaves the workers without an atmosphere, so they render ground and background
// only. If a clone fails, the exception leaves the constructor and the vector frees the clones
// made so far.
RenderThreads::RenderThreads(Atmosphere* master, int count, const ColourSource& ground)
    : workers(static_cast<std::size_t>(count)) {
    for (Worker& w : workers) {
        if (master) w.atmosphere = cloneFor(*master);
        w.ground = ground;
    }
}

// Defined here because destroying the vector needs the complete Worker type.
RenderThreads::~RenderThreads() = default;

int RenderThreads::Count() const { return static_cast<int>(workers.size()); }

Atmosphere* RenderThreads::Clone(int index) const { return workers[static_cast<std::size_t>(index)].atmosphere.get(); }

Frame Renderer::Render(Atmosphere* master, int threadCount, ProgressBar& progress) const {
    RenderThreads threads(master, threadCount, scene.ground);
    return Render(threads, progress);
}

Frame Renderer::Render(RenderThreads& crew, ProgressBar& progress) const {
    const CameraSetup& cam = scene.camera;
    const ViewRays rays(cam, cam.fieldOfView, cam.width, cam.height);
    const int threadCount = crew.Count();
    Frame frame{Image(cam.width, cam.height), {}};
    frame.stats.threads = threadCount;
    std::vector<Worker>& workers = crew.Workers();
    for (Worker& w : workers) {
        lights.Fill(w.lights);
        w.context.camera = &camera;
        w.context.lights = &w.lights;
        // A crew can be used for several frames, so the previous count and exception must go, or
        // an old failure would be thrown again.
        w.fogCalls = 0;
        w.failure = nullptr;
    }
    // Clones keep counting from frame to frame; the difference taken at the end covers this frame,
    // RenderPrepare and RenderEnd included.
    const std::uint64_t evaluationsBefore = evaluationsOf(workers);

    const Clock::time_point start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    for (Worker& w : workers)
        if (w.atmosphere) w.atmosphere->RenderPrepare(&w.context);
    globalCore->isRendering = 1;

    RowProgress rows;
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        // index is captured by value since the loop changes it; the rest are references that stay
        // valid until awaitRows has joined the threads.
        threads.emplace_back([&, index] {
            traceRows(scene, rays, workers[static_cast<std::size_t>(index)], index, threadCount, frame.image, rows);
            rows.WorkerDone();
        });
    }
    awaitRows(threads, rows, cam.height, progress);

    for (Worker& w : workers)
        if (w.atmosphere) w.atmosphere->RenderEnd(&w.context);
    globalCore->isRendering = 0;
    frame.stats.seconds = secondsSince(start);
    frame.stats.cpuSeconds = cpuSecondsSince(cpuStart);

    for (Worker& w : workers) {
        // Rethrown only after the RenderEnd calls and the flag reset, so a failed trace skips
        // neither. The failed worker with the lowest index wins.
        if (w.failure) std::rethrow_exception(w.failure);
        frame.stats.fogCalls += w.fogCalls;
    }
    frame.stats.evaluations = evaluationsOf(workers) - evaluationsBefore;
    frame.stats.eyeRays = static_cast<std::uint64_t>(cam.width) * cam.height;
    return frame;
}

Frame Renderer::Preview(Atmosphere& atmosphere, ProgressBar& progress, bool* declined) const {
    const CameraSetup& cam = scene.camera;
    const ViewRays rays(cam, cam.previewFieldOfView, cam.width, cam.height);
    Frame frame{Image(cam.width, cam.height), {}};
    *declined = false;

    LightList lightList;
    lights.Fill(lightList);
    FunContext ctx;
    ctx.camera = &camera;
    ctx.lights = &lightList;

    globalCore->isRendering = 0;
    const std::uint64_t evaluationsBefore = CountEvaluations(atmosphere);
    const Clock::time_point start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    std::vector<Vec3d> directions(static_cast<std::size_t>(cam.width));
    std::vector<Color> colours(static_cast<std::size_t>(cam.width));
    for (int row = 0; row < cam.height; ++row) {
        for (int column = 0; column < cam.width; ++column) directions[column] = rays.Direction(column, row);
        // Without this reset, SkyColors would be handed the colours of the row above.
        colours.assign(colours.size(), Color());
        // One refused batch marks the whole preview as declined, and the remaining rows are still
        // asked for.
        if (!atmosphere.SkyColors(&ctx, directions.data(), cam.width, colours.data())) *declined = true;
        for (int column = 0; column < cam.width; ++column) frame.image.At(column, row) = colours[column];
        progress.Show(row + 1, cam.height);
    }
    progress.Finish();
    frame.stats.seconds = secondsSince(start);
    frame.stats.cpuSeconds = cpuSecondsSince(cpuStart);
    frame.stats.evaluations = CountEvaluations(atmosphere) - evaluationsBefore;
    frame.stats.eyeRays = static_cast<std::uint64_t>(cam.width) * cam.height;
    frame.stats.fogCalls = frame.stats.eyeRays;
    return frame;
}
