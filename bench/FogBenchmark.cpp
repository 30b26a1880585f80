// Eye rays through the volumetric fog as a host renders them: pixel after pixel, scan line after
// scan line, through a medium whose density is a function of position. Reports rays per second,
// host parameter evaluations per ray and heap allocations per ray (steady state, after one frame);
// and whole frames on several threads, each on its own clone of the fog, with the shadow map's
// blocks filled per frame (the clones share one map, so as many as on one thread).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "bench/HeapCounter.h"
#include "bench/MinimalFogMarch.h"
#include "common/DebugLogPath.h"
#include "common/ShellGeometry.h"
#include "fog/AVolumetricFog.h"
#include "host/Camera.h"
#include "host/Core.h"
#include "module/Factories.h"
#include "standin/HostData.h"
#include "standin/Lights.h"

namespace {
using Fog = AVolumetricFog;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr double kFieldOfView = 1.0;  // radians across the image
constexpr int kFrameRays = kWidth * kHeight;

// A camera 500 m up in the fog, looking along +x at the horizon, the sun high in the south-west.
class FogScene {
public:
    explicit FogScene(bool caching, int shadingMode) : sun(Vec3d(-0.3, 0.4, 0.866), Color(1, 0.95, 0.9)) {
        const double R = globalCore->PlanetRadius();
        camera.eye = Vec3d(0, 0, R + 500);
        camera.fieldOfView = kFieldOfView;
        camera.imageWidth = kWidth;
        lights.Add(&sun);
        ctx.camera = &camera;
        ctx.lights = &lights;
        set(Fog::kCaching, caching ? 1.0 : 0.0);
        set(Fog::kShadingMode, static_cast<double>(shadingMode));
        // 150 m of free space around every sample, cache spheres of up to 400 m and steps of at
        // least 100 m: neighbouring pixels, 15 m apart 5 km out, fall inside each other's spheres.
        set(Fog::kStepSizeFunction, 150.0);
        set(Fog::kMaxCacherSampleSize, 400.0);
        set(Fog::kMinStepSize, 100.0);
        fog.params[Fog::kShadowAbsorbance]->Set(Color(0.3, 0.35, 0.4), globalCore->editContext);
        // Banks of fog: denser low down, rolling with position.
        fog.params[Fog::kDensity]->SetFunction([R](FunContext* c) {
            const Vec3d& p = c->point;
            const double height = p.Length() - R;
            const double rolls = 0.5 + 0.4 * std::sin(p.x / 700.0) * std::cos(p.y / 900.0);
            return rolls * std::exp(-height / 2500.0);
        });
    }
    ~FogScene() { globalCore->isRendering = 0; }

    void startRender() {
        globalCore->isRendering = 1;
        fog.RenderPrepare(&ctx);
    }

    // One eye ray of pixel (i, j); rays below the horizon end on the ground.
    void renderPixel(int i, int j) { renderPixelOn(fog, ctx, i, j); }

    // The same on another fog (a clone) with a context of its own.
    void renderPixelOn(AVolumetricFog& on, FunContext& context, int i, int j) {
        benchmark::DoNotOptimize(
            tracePixel(i, j, [&](Color* colour, const Vec3d& eye, const Vec3d& to, int toInfinity) {
                on.Fog(&context, colour, &eye, &to, toInfinity);
            }));
    }

    // Pixel (i, j) through trace(colour, eye, ground point or direction, toInfinity).
    template <class Trace>
    Color tracePixel(int i, int j, const Trace& trace) const {
        const double half = std::tan(kFieldOfView / 2);
        const double sx = ((i + 0.5) / kWidth - 0.5) * 2 * half;
        const double sy = (0.5 - (j + 0.5) / kHeight) * 2 * half * kHeight / kWidth + 0.05;
        Vec3d D(1, sx, sy);
        D = D / D.Length();
        const Vec3d eye = camera.eye;
        Color colour(0.3, 0.5, 0.9);
        double nearDist, farDist;
        if (IntersectShell(eye, D, globalCore->PlanetRadius(), &nearDist, &farDist) && nearDist > 0)
            trace(&colour, eye, eye + D * nearDist, 0);
        else
            trace(&colour, eye, D, 1);
        return colour;
    }

    void renderFrame() {
        for (int j = 0; j < kHeight; ++j)
            for (int i = 0; i < kWidth; ++i) renderPixel(i, j);
    }

    // A render thread's context: the scene's camera, and a light list of its own (its cursor is
    // state) holding the sun.
    FunContext threadContext(LightList& own) {
        own.Add(&sun);
        FunContext c = ctx;
        c.lights = &own;
        return c;
    }

    FunContext& context() { return ctx; }

    std::uint64_t evaluations() const {
        std::uint64_t n = 0;
        for (const Param* p : fog.params) n += HostData(*p).evaluations;
        return n;
    }

    AVolumetricFog fog;

private:
    void set(int index, double value) {
        fog.params[index]->Set(value, globalCore->editContext);
        fog.Update(index, globalCore->editContext);
    }

    Camera camera;
    DirectionalLight sun;
    LightList lights;
    FunContext ctx;
};

void eyeRays(benchmark::State& state, bool caching, int shadingMode) {
    FogScene scene(caching, shadingMode);
    scene.startRender();
    scene.renderFrame();  // the first frame prepares, fills the shadow map and grows the buffers

    const std::uint64_t evaluationsBefore = scene.evaluations();
    const std::uint64_t allocationsBefore = HeapAllocations();
    const std::uint64_t hitsBefore = scene.fog.cacheHits;
    const std::uint64_t missesBefore = scene.fog.cacheMisses;
    int pixel = 0;
    for (auto _ : state) {
        scene.renderPixel(pixel % kWidth, (pixel / kWidth) % kHeight);
        ++pixel;
    }
    const std::uint64_t allocationsAfter = HeapAllocations();
    const double rays = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["rays_per_s"] = benchmark::Counter(rays, benchmark::Counter::kIsRate);
    state.counters["evals_per_ray"] = static_cast<double>(scene.evaluations() - evaluationsBefore) / rays;
    state.counters["allocs_per_ray"] = static_cast<double>(allocationsAfter - allocationsBefore) / rays;
    const double hits = static_cast<double>(scene.fog.cacheHits - hitsBefore);
    const double misses = static_cast<double>(scene.fog.cacheMisses - missesBefore);
    state.counters["samples_per_ray"] = (hits + misses) / rays;
    state.counters["cache_hit_share"] = hits + misses > 0 ? hits / (hits + misses) : 0;
}

std::uint64_t evaluationsOf(const AVolumetricFog& fog) {
    std::uint64_t n = 0;
    for (const Param* p : fog.params) n += HostData(*p).evaluations;
    return n;
}

// Whole frames as a host renders them on state.range(0) threads: a clone of the fog per thread,
// row r on thread r mod threads. The clones of a frame share its shadow map.
void framesOnThreads(benchmark::State& state) {
    static AVolumetricFogPlug factory;
    RegisterPlugin(&factory);
    const int threadCount = static_cast<int>(state.range(0));
    FogScene scene(true, Fog::kShadowMapShading);
    double blocks = 0, evaluations = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<AVolumetricFog>> clones;
        std::vector<LightList> lights(static_cast<std::size_t>(threadCount));
        std::vector<FunContext> contexts;
        for (int t = 0; t < threadCount; ++t) {
            clones.emplace_back(dynamic_cast<AVolumetricFog*>(scene.fog.Clone(0, 0)));
            contexts.push_back(scene.threadContext(lights[static_cast<std::size_t>(t)]));
            clones.back()->RenderPrepare(&contexts.back());
        }
        globalCore->isRendering = 1;
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(threadCount));
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back([&, t] {
                for (int j = t; j < kHeight; j += threadCount)
                    for (int i = 0; i < kWidth; ++i)
                        scene.renderPixelOn(*clones[static_cast<std::size_t>(t)], contexts[static_cast<std::size_t>(t)],
                                            i, j);
            });
        for (std::thread& thread : threads) thread.join();
        globalCore->isRendering = 0;
        blocks = evaluations = 0;
        for (const auto& clone : clones) {
            blocks += clone->shadowMap.blockCount;
            evaluations += static_cast<double>(evaluationsOf(*clone));
        }
    }
    state.counters["blocks_per_frame"] = blocks;
    state.counters["evals_per_ray"] = evaluations / (kWidth * kHeight);
    state.counters["rays_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
}

// The fog's own call against the minimal marcher at equal evaluations. The sample cache is off:
// a cached sample skips the host, and the minimal marcher has no cache, so only without it do both
// take the same samples. Sun-step shading: the minimal marcher's light path is the same one shading
// step per sample. Both trace the same eye rays, scan line by scan line taking turns (the order
// swapped each line and each frame), so that a busy spell of the machine falls on both alike; the
// ratio is the median over the frames of their processor times. Rays whose colours differ between
// the two are counted (none expected: the same arithmetic).
void BM_OverheadAgainstMinimalMarcher(benchmark::State& state) {
    FogScene scene(false, Fog::kSunStepShading);
    MinimalFogMarch minimal(scene.fog);
    scene.startRender();
    scene.renderFrame();  // the first frame prepares and grows the buffers
    FunContext& ctx = scene.context();
    minimal.BeginFrame(&ctx);
    const auto minimalPixel = [&](int i, int j) {
        return scene.tracePixel(i, j, [&](Color* colour, const Vec3d& eye, const Vec3d& to, int toInfinity) {
            minimal.Fog(&ctx, colour, eye, to, toInfinity != 0);
        });
    };
    const auto fogPixel = [&](int i, int j) {
        return scene.tracePixel(i, j, [&](Color* colour, const Vec3d& eye, const Vec3d& to, int toInfinity) {
            scene.fog.Fog(&ctx, colour, &eye, &to, toInfinity);
        });
    };
    double differing = 0;
    for (int j = 0; j < kHeight; ++j)
        for (int i = 0; i < kWidth; ++i) {
            const Color c = fogPixel(i, j), m = minimalPixel(i, j);
            if (!(c.red == m.red && c.green == m.green && c.blue == m.blue)) ++differing;
        }

    // What one side spent: processor time, so that a wait for a busy machine's processor counts on
    // neither; host evaluations, samples and allocations.
    struct Spent {
        double seconds = 0, evaluations = 0, samples = 0, allocations = 0;
    };
    const auto line = [&](Spent& spent, int j, const auto& pixel, const std::uint64_t& samples) {
        const std::uint64_t evaluations = scene.evaluations(), samplesBefore = samples;
        const std::uint64_t allocations = HeapAllocations();
        const std::clock_t start = std::clock();
        for (int i = 0; i < kWidth; ++i) benchmark::DoNotOptimize(pixel(i, j));
        spent.seconds += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        spent.evaluations += static_cast<double>(scene.evaluations() - evaluations);
        spent.samples += static_cast<double>(samples - samplesBefore);
        spent.allocations += static_cast<double>(HeapAllocations() - allocations);
    };
    std::vector<double> ratios, fogTimes, minimalTimes;
    Spent fogTotal, minimalTotal;
    int frame = 0;
    for (auto _ : state) {
        Spent fog, min;
        minimal.BeginFrame(&ctx);
        for (int j = 0; j < kHeight; ++j) {
            if ((j + frame) % 2 == 0) {
                line(fog, j, fogPixel, scene.fog.cacheMisses);
                line(min, j, minimalPixel, minimal.samples);
            } else {
                line(min, j, minimalPixel, minimal.samples);
                line(fog, j, fogPixel, scene.fog.cacheMisses);
            }
        }
        ratios.push_back(fog.seconds / min.seconds);
        fogTimes.push_back(fog.seconds);
        minimalTimes.push_back(min.seconds);
        fogTotal.evaluations += fog.evaluations;
        fogTotal.samples += fog.samples;
        fogTotal.allocations += fog.allocations;
        minimalTotal.evaluations += min.evaluations;
        minimalTotal.samples += min.samples;
        minimalTotal.allocations += min.allocations;
        ++frame;
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double rays = static_cast<double>(kFrameRays) * frame;
    state.counters["module_over_minimal"] = median(ratios);
    state.counters["module_ns_per_ray"] = median(fogTimes) * 1e9 / kFrameRays;
    state.counters["minimal_ns_per_ray"] = median(minimalTimes) * 1e9 / kFrameRays;
    state.counters["module_evals_per_ray"] = fogTotal.evaluations / rays;
    state.counters["minimal_evals_per_ray"] = minimalTotal.evaluations / rays;
    state.counters["module_samples_per_ray"] = fogTotal.samples / rays;
    state.counters["minimal_samples_per_ray"] = minimalTotal.samples / rays;
    state.counters["module_allocs_per_ray"] = fogTotal.allocations / rays;
    state.counters["minimal_allocs_per_ray"] = minimalTotal.allocations / rays;
    state.counters["differing_rays"] = differing;
}

void BM_EyeRaysSunStepCachingOn(benchmark::State& state) { eyeRays(state, true, Fog::kSunStepShading); }
void BM_EyeRaysSunStepCachingOff(benchmark::State& state) { eyeRays(state, false, Fog::kSunStepShading); }
void BM_EyeRaysShadowMapCachingOn(benchmark::State& state) { eyeRays(state, true, Fog::kShadowMapShading); }
void BM_EyeRaysShadowMapCachingOff(benchmark::State& state) { eyeRays(state, false, Fog::kShadowMapShading); }
}  // namespace

// Whole frames, so that the figures per ray average over the image.
BENCHMARK(BM_EyeRaysSunStepCachingOn)->Iterations(2 * kFrameRays);
BENCHMARK(BM_EyeRaysSunStepCachingOff)->Iterations(2 * kFrameRays);
BENCHMARK(BM_EyeRaysShadowMapCachingOn)->Iterations(2 * kFrameRays);
BENCHMARK(BM_EyeRaysShadowMapCachingOff)->Iterations(2 * kFrameRays);
BENCHMARK(BM_OverheadAgainstMinimalMarcher)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(framesOnThreads)
    ->Name("BM_FramesShadowMapOnThreads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    // The fog's diagnostics go to a file of the benchmark's own.
    SetDebugLogPath((std::filesystem::temp_directory_path() / "bench_fog_log.txt").string());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
