#include "refhost/render/Renderer.h"

#include <algorithm>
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
#include "refhost/render/GroundShading.h"
#include "refhost/render/PixelSampling.h"
#include "refhost/render/RowDealer.h"
#include "refhost/render/ViewRays.h"
#include "standin/HostData.h"

namespace {

constexpr double kPointAtInfinity = 1e50;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpuSecondsSince(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

}  // namespace

// What one lane owns, and hands from thread to thread with its rows.
struct RenderThreads::Lane {
    std::unique_ptr<Atmosphere> atmosphere;
    LightList lights;
    ColourSource ground;
    FunContext context;
    std::uint64_t fogCalls = 0;
};

namespace {
using Lane = RenderThreads::Lane;

std::unique_ptr<Atmosphere> cloneFor(Atmosphere& master) {
    Plugged* copy = master.Clone(0, 0);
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
    RenderWatch* watch = nullptr;

    void RowDone() {
        std::lock_guard<std::mutex> lock(mutex);
        ++rowsDone;
        if (watch) watch->rowsDone.store(rowsDone);
        changed.notify_one();
    }
    bool Abandoned() const { return watch && watch->abandon.load(); }
    void WorkerDone() {
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        changed.notify_one();
    }
};

// Waits for the render threads while keeping the progress bar moving; wakes as soon as the last one ends.
void awaitRows(std::vector<std::thread>& threads, RowProgress& rows, long total, ProgressBar& progress) {
    std::unique_lock<std::mutex> lock(rows.mutex);
    while (rows.finished < static_cast<int>(threads.size())) {
        rows.changed.wait_for(lock, kProgressInterval);
        const long done = rows.rowsDone;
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
        ctx.sampleSize = t * scene.camera.fieldOfView / scene.camera.width;
        Color colour = ShadeGround(ground, scene.ambient, P, scene.planetRadius, ctx);
        if (atmosphere) atmosphere->Fog(&ctx, &colour, &eye, &P, 0);
        return colour;
    }
    Color colour = scene.background;
    ctx.point = Vec3d(kPointAtInfinity, kPointAtInfinity, kPointAtInfinity);
    if (atmosphere) atmosphere->Fog(&ctx, &colour, &eye, &D, 1);
    return colour;
}

std::uint64_t evaluationsOf(const std::vector<Lane>& lanes) {
    std::uint64_t count = 0;
    for (const Lane& lane : lanes)
        if (lane.atmosphere) count += CountEvaluations(*lane.atmosphere);
    return count;
}

// One row of the traced pixels, left to right, on the lane's clone; each pixel's samples in the
// film's order.
void traceRow(const Scene& scene, const ViewRays& rays, Lane& lane, int row, SampleFilm& film) {
    const PixelWindow& traced = film.Traced();
    const auto trace = [&](const SubPixel& p) {
        FunContext ctx = lane.context;
        return traceEyeRay(scene, lane.atmosphere.get(), lane.ground, ctx, rays.Direction(p.x, p.y));
    };
    for (int column = traced.x0; column < traced.x1; ++column) film.TracePixel(column, traced.y0 + row, trace);
    lane.fogCalls += lane.atmosphere ? static_cast<std::uint64_t>(traced.Width()) * film.Sampler().Count() : 0;
}

// A render thread: rows of whichever lane is free, until every row is dealt. A failing row stops
// the dealing, so that the others finish their rows and the failure is reported.
void traceDealtRows(const Scene& scene, const ViewRays& rays, std::vector<Lane>& lanes, RowDealer& dealer,
                    SampleFilm& film, RowProgress& rows, std::exception_ptr* failure) {
    try {
        int lane = 0, row = 0;
        while (!rows.Abandoned() && dealer.Take(&lane, &row)) {
            traceRow(scene, rays, lanes[static_cast<std::size_t>(lane)], row, film);
            dealer.Return(lane, row);
            rows.RowDone();
        }
    } catch (...) {
        *failure = std::current_exception();
        dealer.Stop();
    }
}

}  // namespace

std::uint64_t CountEvaluations(const ParamObj& object) {
    std::uint64_t count = 0;
    for (const Param* p : object.params)
        if (p) count += HostData(*p).evaluations;
    for (const Plugged* plug : object.subPlugs)
        if (const auto* sub = dynamic_cast<const ParamObj*>(plug)) count += CountEvaluations(*sub);
    return count;
}

Renderer::Renderer(const Scene& scene, const SceneLights& lights, Camera& camera)
    : scene(scene), lights(lights), camera(camera) {}

int RenderThreads::LanesFor(int rows) { return std::max(1, std::min(kLanes, rows)); }

RenderThreads::RenderThreads(Atmosphere* master, int laneCount, int threadCount, const ColourSource& ground)
    : lanes(static_cast<std::size_t>(std::max(1, laneCount))), threads(std::max(1, std::min(threadCount, laneCount))) {
    for (Lane& lane : lanes) {
        if (master) lane.atmosphere = cloneFor(*master);
        lane.ground = ground;
    }
}

RenderThreads::~RenderThreads() = default;

int RenderThreads::Count() const { return static_cast<int>(lanes.size()); }

int RenderThreads::Threads() const { return threads; }

Atmosphere* RenderThreads::Clone(int index) const { return lanes[static_cast<std::size_t>(index)].atmosphere.get(); }

Frame Renderer::Render(Atmosphere* master, int threadCount, ProgressBar& progress, RenderWatch* watch) const {
    RenderThreads threads(master, RenderThreads::LanesFor(scene.camera.height), threadCount, scene.ground);
    return Render(threads, progress, watch);
}

Frame Renderer::Render(RenderThreads& crew, ProgressBar& progress, RenderWatch* watch) const {
    const CameraSetup& cam = scene.camera;
    const ViewRays rays(cam, cam.fieldOfView, cam.width, cam.height);
    const int threadCount = crew.Threads();
    Frame frame{Image(cam.width, cam.height), {}};
    SampleFilm film(scene.sampling, scene.sampling.crop.value_or(frame.image.window), cam.width, cam.height);
    frame.stats.threads = threadCount;
    std::vector<Lane>& lanes = crew.Lanes();
    for (Lane& lane : lanes) {
        lights.Fill(lane.lights);
        lane.context.camera = &camera;
        lane.context.lights = &lane.lights;
        lane.fogCalls = 0;
    }
    const std::uint64_t evaluationsBefore = evaluationsOf(lanes);

    const Clock::time_point start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    for (Lane& lane : lanes)
        if (lane.atmosphere) lane.atmosphere->RenderPrepare(&lane.context);
    globalCore->isRendering = 1;

    RowProgress rows;
    rows.watch = watch;
    if (watch) watch->rowsDone.store(0);
    RowDealer dealer(crew.Count(), film.Traced().Height());
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threadCount));
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(threadCount));
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([&, index] {
            traceDealtRows(scene, rays, lanes, dealer, film, rows, &failures[static_cast<std::size_t>(index)]);
            rows.WorkerDone();
        });
    }
    awaitRows(threads, rows, film.Traced().Height(), progress);

    for (Lane& lane : lanes)
        if (lane.atmosphere) lane.atmosphere->RenderEnd(&lane.context);
    globalCore->isRendering = 0;
    film.Resolve(frame.image, threadCount);
    frame.stats.seconds = secondsSince(start);
    frame.stats.cpuSeconds = cpuSecondsSince(cpuStart);

    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    for (const Lane& lane : lanes) frame.stats.fogCalls += lane.fogCalls;
    frame.stats.evaluations = evaluationsOf(lanes) - evaluationsBefore;
    frame.stats.eyeRays =
        static_cast<std::uint64_t>(film.Traced().Width()) * film.Traced().Height() * film.Sampler().Count();
    frame.stats.samplesPerPixel = film.Sampler().Count();
    frame.stats.filter = FilterName(scene.sampling.filter);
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
        colours.assign(colours.size(), Color());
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
