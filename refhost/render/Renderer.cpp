#include "refhost/render/Renderer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "host/Core.h"
#include "host/Light.h"
#include "refhost/render/GroundShading.h"
#include "refhost/render/PixelSampling.h"
#include "refhost/render/ViewRays.h"
#include "refhost/render/WorkerThreads.h"
#include "standin/HostData.h"

#if !defined(_WIN32)
#include <time.h>
#endif

namespace {

constexpr double kPointAtInfinity = 1e50;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpuSecondsSince(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

// Processor time of the calling thread (0 where the system gives none).
double threadCpuSeconds() {
#if !defined(_WIN32)
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0)
        return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
#endif
    return 0;
}

// Workers written by different threads lie on cache lines of their own.
constexpr std::size_t kCacheLine = 64;

std::unique_ptr<Atmosphere> cloneFor(Atmosphere& master) {
    Plugged* copy = master.Clone(0, 0);
    auto* atmosphere = dynamic_cast<Atmosphere*>(copy);
    if (!atmosphere) {
        delete copy;
        throw std::runtime_error("the atmosphere \"" + std::string(master.TypeName()) +
                                 "\" could not be cloned for a tile");
    }
    return std::unique_ptr<Atmosphere>(atmosphere);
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

// What a render thread keeps from tile to tile: nothing the image depends on. Its light list
// (the list's cursor is state) and its copy of the ground colour (expression parsers serve one
// thread at a time) are its own.
// Its account of the time is kept beside them.
struct alignas(kCacheLine) TileWorker {
    LightList lights;
    ColourSource ground;
    FunContext context;
    ThreadStats stats;
};

// What the render threads share: the tiles to take, in order, and what they add up.
struct TileWork {
    std::vector<int> tiles;
    std::mutex mutex;  // cloning reads the master; the sums below
    std::condition_variable changed;
    std::size_t next = 0;
    long done = 0;
    int finished = 0;
    bool stopped = false;
    std::uint64_t evaluations = 0;
    std::uint64_t fogCalls = 0;
    std::uint64_t eyeRays = 0;
    std::exception_ptr failure;
    RenderWatch* watch = nullptr;
    TileCosts* costs = nullptr;
    int gridTiles = 0;
    Clock::time_point start;
    double tileSeconds = 0;
    int dearestTile = -1;
    double dearestTileSeconds = 0;

    bool Take(int* tile) {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopped || next >= tiles.size() || (watch && watch->abandon.load())) return false;
        *tile = tiles[next++];
        return true;
    }
    void Stop() {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
    }
    void TileDone(int tile, double seconds, std::uint64_t tileEvaluations, std::uint64_t tileFogCalls,
                  std::uint64_t tileRays) {
        if (costs) costs->Record(tile, gridTiles, seconds);
        std::lock_guard<std::mutex> lock(mutex);
        tileSeconds += seconds;
        if (seconds > dearestTileSeconds || dearestTile < 0) {
            dearestTile = tile;
            dearestTileSeconds = seconds;
        }
        evaluations += tileEvaluations;
        fogCalls += tileFogCalls;
        eyeRays += tileRays;
        ++done;
        if (watch) watch->tilesDone.store(done);
        changed.notify_one();
    }
    void Fail(std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::move(e);
        stopped = true;
    }
    void WorkerDone() {
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        changed.notify_one();
    }
};

// Keeps the progress bar moving until every render thread has ended.
void awaitTiles(TileWork& work, int threads, ProgressBar& progress) {
    std::unique_lock<std::mutex> lock(work.mutex);
    const long total = static_cast<long>(work.tiles.size());
    while (work.finished < threads) {
        work.changed.wait_for(lock, kProgressInterval);
        const long done = work.done;
        lock.unlock();
        progress.Show(done, total);
        lock.lock();
    }
}

// The rows of the tile's traced pixels (the tile and the filter's margin) from the top, rightward
// and leftward by turns, so that each eye ray's predecessor is its neighbour and the caches keep
// finding what the previous ray stored. An abandoned render stops at the next pixel.
template <class Trace>
void traceTilePixels(SampleFilm& film, const Trace& trace, const RenderWatch* watch) {
    const PixelWindow& traced = film.Traced();
    for (int row = traced.y0; row < traced.y1; ++row) {
        const bool leftward = (row - traced.y0) % 2 == 1;
        for (int k = 0; k < traced.Width(); ++k) {
            if (watch && watch->abandon.load(std::memory_order_relaxed)) return;
            const int column = leftward ? traced.x1 - 1 - k : traced.x0 + k;
            film.TracePixel(column, row, trace, leftward);
        }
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

std::vector<int> TilesToRender(const Scene& scene, const std::optional<TileRange>& range) {
    const CameraSetup& cam = scene.camera;
    const PixelWindow frame{0, 0, cam.width, cam.height};
    std::vector<int> tiles =
        SceneTileGrid(cam.width, cam.height, scene.sampling.tileSide).Touching(scene.sampling.crop.value_or(frame));
    if (!range) return tiles;
    if (range->first < 0 || range->last < range->first || range->last >= static_cast<int>(tiles.size()))
        throw std::runtime_error("--tiles " + std::to_string(range->first) + "-" + std::to_string(range->last) +
                                 ": the render has tiles 0 to " + std::to_string(tiles.size() - 1));
    return std::vector<int>(tiles.begin() + range->first, tiles.begin() + range->last + 1);
}

Renderer::Renderer(const Scene& scene, const SceneLights& lights, Camera& camera)
    : scene(scene), lights(lights), camera(camera) {}

namespace {

// Everything one render's threads read.
struct TileJob {
    const Scene& scene;
    const ViewRays& rays;
    const TileGrid& grid;
    const PixelWindow& window;
    Atmosphere* master;
    Image& image;
};

// One tile on a clone of its own, from RenderPrepare to its destruction.
void renderTile(const TileJob& job, TileWorker& worker, TileWork& work, int tile) {
    const CameraSetup& cam = job.scene.camera;
    // The whole tile is traced even when the window takes only some of its pixels: a crop's pixels
    // are then the whole render's.
    const Clock::time_point tileStart = Clock::now();
    SampleFilm film(job.scene.sampling, job.grid.Tile(tile), cam.width, cam.height);
    std::unique_ptr<Atmosphere> clone;
    std::uint64_t evaluationsBefore = 0;
    if (job.master) {
        const Clock::time_point asked = Clock::now();
        std::lock_guard<std::mutex> lock(work.mutex);
        worker.stats.cloneWaitSeconds += secondsSince(asked);
        clone = cloneFor(*job.master);
        evaluationsBefore = CountEvaluations(*clone);
        worker.stats.cloneSeconds += secondsSince(asked);
    }
    const Clock::time_point prepared = Clock::now();
    if (clone) clone->RenderPrepare(&worker.context);
    worker.stats.prepareSeconds += secondsSince(prepared);
    const auto trace = [&](const SubPixel& p) {
        FunContext ctx = worker.context;
        return traceEyeRay(job.scene, clone.get(), worker.ground, ctx, job.rays.Direction(p.x, p.y));
    };
    traceTilePixels(film, trace, work.watch);
    const Clock::time_point ended = Clock::now();
    if (clone) clone->RenderEnd(&worker.context);
    film.ResolvePixels(job.image, job.window);
    const std::uint64_t rays =
        static_cast<std::uint64_t>(film.Traced().Width()) * film.Traced().Height() * film.Sampler().Count();
    const std::uint64_t evaluations = clone ? CountEvaluations(*clone) - evaluationsBefore : 0;
    clone.reset();
    worker.stats.prepareSeconds += secondsSince(ended);
    ++worker.stats.tiles;
    work.TileDone(tile, secondsSince(tileStart), evaluations, job.master ? rays : 0, rays);
}

// A render thread: tiles in turn until none is left. A failing tile stops the others' taking, so
// that they finish their tiles and the failure is reported.
void renderTiles(const TileJob& job, TileWorker& worker, TileWork& work) {
    const double cpuStart = threadCpuSeconds();
    try {
        int tile = 0;
        while (work.Take(&tile)) renderTile(job, worker, work, tile);
    } catch (...) {
        work.Fail(std::current_exception());
    }
    worker.stats.busySeconds = secondsSince(work.start);
    worker.stats.cpuSeconds = threadCpuSeconds() - cpuStart;
    work.WorkerDone();
}

// Two eye rays from the eye, straight down to the ground and straight up to the sky, cross any
// shell about the planet that the frame's rays can cross: an atmosphere with a shadow map takes
// hold of the frame's map on them.
void anchorFrame(const Scene& scene, Atmosphere& anchor, const ColourSource& ground, const FunContext& context) {
    const Vec3d eye = scene.camera.eye;
    const double r = eye.Length();
    if (!(r > 0)) return;
    const Vec3d up = eye / r;
    for (const Vec3d& D : {up * -1.0, up}) {
        FunContext ctx = context;
        traceEyeRay(scene, &anchor, ground, ctx, D);
    }
}

}  // namespace

FrameCarry::FrameCarry() = default;
FrameCarry::~FrameCarry() = default;

Frame Renderer::Render(Atmosphere* master, int threadCount, ProgressBar& progress, RenderWatch* watch,
                       const std::optional<TileRange>& range, TileCosts* costs, FrameCarry* carry) const {
    const CameraSetup& cam = scene.camera;
    const ViewRays rays(cam, cam.fieldOfView, cam.width, cam.height);
    const TileGrid grid = SceneTileGrid(cam.width, cam.height, scene.sampling.tileSide);
    Frame frame{Image(cam.width, cam.height), {}, TilesToRender(scene, range)};
    const PixelWindow window = scene.sampling.crop.value_or(frame.image.window);
    TileWork work;
    work.gridTiles = grid.Count();
    work.tiles = costs ? costs->Order(frame.tiles, work.gridTiles) : frame.tiles;
    work.watch = watch;
    work.costs = costs;
    if (watch) watch->tilesDone.store(0);
    // Every thread asked for is started; with fewer tiles than threads some find no tile to take.
    const int threads = std::max(1, threadCount);
    std::vector<TileWorker> workers(static_cast<std::size_t>(threads));
    for (TileWorker& worker : workers) {
        lights.Fill(worker.lights);
        worker.ground = scene.ground;
        worker.context.camera = &camera;
        worker.context.lights = &worker.lights;
    }

    const Clock::time_point start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    work.start = start;
    std::unique_ptr<Atmosphere> anchor;
    std::uint64_t anchorEvaluations = 0;
    if (master) {
        anchor = cloneFor(*master);
        anchorEvaluations = CountEvaluations(*anchor);
        anchor->RenderPrepare(&workers[0].context);
    }
    globalCore->isRendering = 1;
    try {
        if (anchor) anchorFrame(scene, *anchor, workers[0].ground, workers[0].context);
        // The new anchor holds what it took over from the last one, which has done its part.
        if (carry) carry->anchor.reset();
        const TileJob job{scene, rays, grid, window, master, frame.image};
        RunOnThreads(
            threads, [&](int index) { renderTiles(job, workers[static_cast<std::size_t>(index)], work); },
            [&] { work.Stop(); }, [&] { awaitTiles(work, threads, progress); });
    } catch (...) {
        globalCore->isRendering = 0;
        throw;
    }
    progress.Show(static_cast<long>(frame.tiles.size()), static_cast<long>(frame.tiles.size()));
    progress.Finish();
    if (anchor) {
        anchor->RenderEnd(&workers[0].context);
        anchorEvaluations = CountEvaluations(*anchor) - anchorEvaluations;
        if (carry)
            carry->anchor = std::move(anchor);
        else
            anchor.reset();
    }
    globalCore->isRendering = 0;
    frame.image.window = window;
    frame.stats.seconds = secondsSince(start);
    frame.stats.cpuSeconds = cpuSecondsSince(cpuStart);
    if (work.failure) std::rethrow_exception(work.failure);

    frame.stats.threads = threads;
    frame.stats.tiles = static_cast<int>(frame.tiles.size());
    const double lastTileEnd =
        std::max_element(workers.begin(), workers.end(), [](const TileWorker& a, const TileWorker& b) {
            return a.stats.busySeconds < b.stats.busySeconds;
        })->stats.busySeconds;
    for (TileWorker& worker : workers) {
        worker.stats.idleSeconds = lastTileEnd - worker.stats.busySeconds;
        frame.stats.perThread.push_back(worker.stats);
    }
    frame.stats.tileSeconds = work.tileSeconds;
    frame.stats.dearestTile = work.dearestTile;
    frame.stats.dearestTileSeconds = work.dearestTileSeconds;
    frame.stats.fogCalls = work.fogCalls;
    frame.stats.evaluations = work.evaluations + anchorEvaluations;
    frame.stats.eyeRays = work.eyeRays;
    frame.stats.samplesPerPixel = PixelSampler(scene.sampling).Count();
    frame.stats.filter = FilterName(scene.sampling.filter);
    return frame;
}

Frame Renderer::Preview(Atmosphere& atmosphere, ProgressBar& progress, bool* declined) const {
    const CameraSetup& cam = scene.camera;
    const ViewRays rays(cam, cam.previewFieldOfView, cam.width, cam.height);
    Frame frame{Image(cam.width, cam.height), {}, {}};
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
