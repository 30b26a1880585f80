// Image rays through a volumetrics root holding an isosurface of hilly terrain, lit by a low sun with
// traced shadows. Reports rays per second, "Shape" evaluations per ray, the share of cached steps
// and heap allocations per ray (counted by replacing the global operator new in this binary).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "common/DebugLogPath.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "host/Light.h"
#include "isosurface/SAIsosurface.h"
#include "module/Factories.h"
#include "root/AtmosRoot.h"
#include "standin/HostData.h"
#include "standin/Lights.h"

namespace {
std::atomic<long long> allocations{0};

// Out of line, so that the compiler does not pair a free() with a particular form of new.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

constexpr int kImageSide = 64;

// Rolling hills about 1000 m high over a ground at 800 m.
double Hills(FunContext* ctx) {
    const Vec3d& p = ctx->point;
    const double height = 800 + 300 * (1 + std::sin(p.x / 700) * std::cos(p.y / 900));
    return ctx->altitude - height;
}

class HillyScene {
public:
    HillyScene() : R(globalCore->PlanetRadius()), sun(Vec3d(1, 0.2, 0.3), Color(1, 1, 1)) {
        // The isosurface logs its statistics at every frame end: keep them out of the working folder.
        SetDebugLogPath((std::filesystem::temp_directory_path() / "vq_bench_root_log.txt").string());
        rootObject.reset(CreateFactory(1)->Create());
        root = dynamic_cast<AtmosRoot*>(rootObject.get());
        Plugged* plugged = CreateFactory(2)->Create();
        iso = dynamic_cast<SAIsosurface*>(plugged);
        root->SetSubPlug(0, plugged);
        iso->params[SAIsosurface::kShape]->SetFunction(Hills);
        // The hills' slopes reach about 1.2 per metre: a step scale below their inverse.
        iso->params[SAIsosurface::kStepScale]->Set(0.8, globalCore->editContext);
        iso->Update(-1, globalCore->editContext);
        lights.Add(&sun);
        camera.eye = Vec3d(0, 0, R + 2500);
        camera.imageWidth = kImageSide;
        camera.fieldOfView = 0.8;
        ctx.camera = &camera;
        ctx.lights = &lights;
        root->Update(-1, &ctx);
        globalCore->isRendering = 1;
        root->RenderPrepare(&ctx);
        // Looking along +x, 30 degrees below the horizon.
        const Vec3d forward = Vec3d(std::cos(0.52), 0, -std::sin(0.52));
        const Vec3d right(0, -1, 0);
        const Vec3d up = Cross(right, forward);
        for (int j = 0; j < kImageSide; ++j)
            for (int i = 0; i < kImageSide; ++i) {
                const double u = (i + 0.5) / kImageSide - 0.5, v = 0.5 - (j + 0.5) / kImageSide;
                directions.push_back(forward + right * (u * camera.fieldOfView) + up * (v * camera.fieldOfView));
            }
    }
    ~HillyScene() {
        root->RenderEnd(&ctx);
        globalCore->isRendering = 0;
        SetDebugLogPath("");
    }
    Color Trace(std::size_t index) {
        Color c(0, 0, 0);
        const Vec3d& d = directions[index % directions.size()];
        root->Fog(&ctx, &c, &camera.eye, &d, 1);
        return c;
    }
    std::uint64_t ShapeEvaluations() const { return HostData(*iso->params[SAIsosurface::kShape]).evaluations; }

    double R;
    DirectionalLight sun;
    Camera camera;
    LightList lights;
    FunContext ctx;
    std::unique_ptr<Plugged> rootObject;
    AtmosRoot* root = nullptr;
    SAIsosurface* iso = nullptr;
    std::vector<Vec3d> directions;
};

void BM_RootImageRays(benchmark::State& state) {
    HillyScene scene;
    // One image first, so that the ray stack and the cache buffers have grown.
    std::size_t surfaces = 0, shadowed = 0;
    const long long warmUpStart = allocations.load();
    for (std::size_t i = 0; i < scene.directions.size(); ++i) {
        const Color c = scene.Trace(i);
        surfaces += c != Color(0, 0, 0);
        shadowed += c.red > 0 && c.red < 0.0901;  // ambient term alone: in shadow or facing away
    }
    const long long warmUpAllocations = allocations.load() - warmUpStart;
    const std::uint64_t evaluationsBefore = scene.ShapeEvaluations();
    const long long cachedBefore = scene.iso->cached_samples, uncachedBefore = scene.iso->uncached_samples;
    const long long allocationsBefore = allocations.load();
    std::size_t ray = 0;
    for (auto _ : state) benchmark::DoNotOptimize(scene.Trace(ray++));
    const long long allocated = allocations.load() - allocationsBefore;
    const double rays = static_cast<double>(ray);
    const double cached = static_cast<double>(scene.iso->cached_samples - cachedBefore);
    const double uncached = static_cast<double>(scene.iso->uncached_samples - uncachedBefore);
    state.SetItemsProcessed(static_cast<std::int64_t>(ray));
    state.counters["rays_per_second"] = benchmark::Counter(rays, benchmark::Counter::kIsRate);
    state.counters["shape_evals_per_ray"] = static_cast<double>(scene.ShapeEvaluations() - evaluationsBefore) / rays;
    state.counters["cached_step_share"] = cached + uncached > 0 ? cached / (cached + uncached) : 0;
    state.counters["surface_share"] = static_cast<double>(surfaces) / static_cast<double>(scene.directions.size());
    state.counters["shadowed_share"] = static_cast<double>(shadowed) / static_cast<double>(scene.directions.size());
    state.counters["allocations_per_ray"] = static_cast<double>(allocated) / rays;
    state.counters["first_image_allocations"] = static_cast<double>(warmUpAllocations);
}
BENCHMARK(BM_RootImageRays)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
