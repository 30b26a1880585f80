#include "refhost/render/RenderMemory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/Color.h"
#include "refhost/render/PixelSampling.h"
#include "refhost/render/TileGrid.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
// Measured (resident set): the reference host with the module and its libraries loaded and a
// frame of a few pixels rendered, 12 to 16 MiB on the examples.
constexpr std::uint64_t kProgramBytes = 16 * kMiB;
// Measured: each further clone alive at once (one per thread), its caches reserved and grown by a
// tile's rays, under 0.5 MiB on the examples; with room to spare.
constexpr std::uint64_t kCloneBytes = 2 * kMiB;
// Measured: what a frame's clones share, the fog's shadow map above all (23 MiB for valley.json,
// whatever the image size, since the map is centred on the eye).
constexpr std::uint64_t kSharedPluginBytes = 32 * kMiB;
constexpr std::uint64_t kPfmBytesPerPixel = 3 * sizeof(float);
constexpr std::uint64_t kServePngBytesPerPixel = 3;
constexpr std::uint64_t kExrHalfBytesPerPixel = 3 * 2, kExrFloatBytesPerPixel = 3 * sizeof(float);

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::uint64_t encodingBytes(const std::string& file, std::uint64_t framePixels, std::uint64_t windowPixels,
                            bool exrFloat) {
    if (endsWith(file, ".pfm")) return framePixels * kPfmBytesPerPixel;
    if (endsWith(file, ".exr")) return windowPixels * (exrFloat ? kExrFloatBytesPerPixel : kExrHalfBytesPerPixel);
    return 0;  // PNG is coded row by row
}

// The most pixels a tile's film traces: a whole tile and the filter's margin about it.
std::uint64_t tracedPixelsPerTile(const SamplingSetup& sampling) {
    const int side = TileGrid::kTileSide;
    const PixelWindow inner{side, side, 2 * side, 2 * side};
    const PixelWindow traced = SampleFilm::TracedFor(sampling, inner, 3 * side, 3 * side);
    return static_cast<std::uint64_t>(traced.Width()) * traced.Height();
}

MemoryEstimate renderPart(const Scene& scene, int threads) {
    const CameraSetup& cam = scene.camera;
    const std::uint64_t framePixels = static_cast<std::uint64_t>(cam.width) * static_cast<std::uint64_t>(cam.height);
    const PixelWindow window = scene.sampling.crop.value_or(PixelWindow{0, 0, cam.width, cam.height});
    const std::uint64_t tiles = TileGrid(cam.width, cam.height).Touching(window).size();
    const std::uint64_t inFlight = std::max<std::uint64_t>(1, std::min<std::uint64_t>(tiles, std::max(threads, 1)));
    MemoryEstimate e;
    e.image = framePixels * sizeof(Color);
    e.tilesInFlight = inFlight * tracedPixelsPerTile(scene.sampling) *
                      SampleFilm::BytesPerTracedPixel(scene.sampling.samplesPerPixel);
    e.clones = scene.atmosphere ? (inFlight + 1) * kCloneBytes + kSharedPluginBytes : 0;
    e.program = kProgramBytes;
    return e;
}

std::uint64_t memoryAvailable() {
#if defined(_WIN32)
    return 0;
#else
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:") return kib * kKiB;
        std::getline(meminfo, unit);
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
#endif
}

std::uint64_t controlGroupLimit() {
    std::ifstream in("/sys/fs/cgroup/memory.max");
    std::uint64_t bytes = 0;
    return in >> bytes ? bytes : 0;  // "max": none
}

void lower(MemoryLimit& limit, std::uint64_t bytes, const char* source) {
    if (bytes > 0 && (limit.bytes == 0 || bytes < limit.bytes)) limit = {bytes, source};
}

}  // namespace

MemoryEstimate EstimateRenderMemory(const Scene& scene, int threads, const std::vector<std::string>& outputs,
                                    bool exrFloat) {
    MemoryEstimate e = renderPart(scene, threads);
    const CameraSetup& cam = scene.camera;
    const PixelWindow window = scene.sampling.crop.value_or(PixelWindow{0, 0, cam.width, cam.height});
    const std::uint64_t framePixels = e.image / sizeof(Color);
    const std::uint64_t windowPixels = static_cast<std::uint64_t>(window.Width()) * window.Height();
    for (const std::string& file : outputs)
        e.imageFile = std::max(e.imageFile, encodingBytes(file, framePixels, windowPixels, exrFloat));
    return e;
}

MemoryEstimate EstimateServeMemory(const Scene& scene, int threads) {
    MemoryEstimate e = renderPart(scene, threads);
    const std::uint64_t framePixels = e.image / sizeof(Color);
    // The finished full and coarse passes as PFM and as 8-bit PNG (at most 3 bytes a pixel before
    // the file's own overhead), the newest twice while it is handed over.
    e.imageFile = 3 * framePixels * (kPfmBytesPerPixel + kServePngBytesPerPixel);
    // The coarse pass's anchor stays alive through the full render, holding the map it hands on.
    if (scene.atmosphere) e.clones += kCloneBytes;
    return e;
}

MemoryLimit CurrentMemoryLimit(std::optional<std::uint64_t> requested) {
    MemoryLimit limit;
    lower(limit, memoryAvailable(), "available memory");
#if !defined(_WIN32)
    rlimit rl{};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        lower(limit, static_cast<std::uint64_t>(rl.rlim_cur), "address-space limit (ulimit -v)");
    if (getrlimit(RLIMIT_DATA, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        lower(limit, static_cast<std::uint64_t>(rl.rlim_cur), "data limit (ulimit -d)");
#endif
    lower(limit, controlGroupLimit(), "control group limit");
    if (requested) lower(limit, *requested, "--max-memory");
    return limit;
}

std::string MemoryText(std::uint64_t bytes) {
    char text[32];
    if (bytes >= kGiB)
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / kGiB);
    else if (bytes >= kMiB)
        std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / kMiB);
    else
        std::snprintf(text, sizeof text, "%.0f KiB", static_cast<double>(bytes) / kKiB);
    return text;
}

std::string DescribeEstimate(const MemoryEstimate& e) {
    std::ostringstream text;
    text << "about " << MemoryText(e.Total()) << " (image " << MemoryText(e.image) << ", tiles in flight "
         << MemoryText(e.tilesInFlight) << ", plug-in clones " << MemoryText(e.clones) << ", image file "
         << MemoryText(e.imageFile) << ", program " << MemoryText(e.program) << ")";
    return text.str();
}

void RefuseUnlessItFits(const MemoryEstimate& estimate, const MemoryLimit& limit, const std::string& what) {
    if (limit.bytes == 0 || estimate.Total() <= limit.bytes) return;
    throw std::runtime_error(what + " needs " + DescribeEstimate(estimate) + ", more than the " +
                             MemoryText(limit.bytes) + " of the " + limit.source +
                             "; expected a smaller image, fewer eye rays per pixel or fewer threads");
}
