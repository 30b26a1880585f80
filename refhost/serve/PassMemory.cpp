/*
 * Adds a per-sample and a per-pixel share of bytes, and CheckPassMemory throws when the sum
 * exceeds the limit, by default one taken from the machine's physical memory.
 */
#include "refhost/serve/PassMemory.h"

#include <unistd.h>

#include <string>

#include "refhost/render/PixelSampling.h"
#include "refhost/scene/SceneError.h"

namespace {
constexpr std::uint64_t kPfmBytesPerPixel = 3 * sizeof(float);
constexpr std::uint64_t kPngBytesPerPixel = 3;  // at most, for 8-bit RGB, before the file's own overhead
constexpr std::uint64_t kCopies = 3;            // encoded by the render, received, held for the page
constexpr std::uint64_t kMebibyte = 1024 * 1024;
constexpr std::uint64_t kUnknownMemory = 4096 * kMebibyte;

// Rounds up, so 1 byte reads as 1 MiB rather than 0.
std::string mebibytes(std::uint64_t bytes) { return std::to_string((bytes + kMebibyte - 1) / kMebibyte) + " MiB"; }
}  // namespace

std::uint64_t PassMemoryBytes(const Scene& scene) {
    // Widened before multiplying: 65536 x 65536 is 2^32, which a 32-bit int cannot hold.
    const auto pixels =
        static_cast<std::uint64_t>(scene.camera.width) * static_cast<std::uint64_t>(scene.camera.height);
    const auto samples = pixels * static_cast<std::uint64_t>(scene.sampling.samplesPerPixel);
    // The encoded copies come to 3 * (12 + 3) = 45 bytes a pixel, whatever the sample count.
    return samples * (sizeof(Color) + sizeof(SubPixel)) +
           pixels * (sizeof(Color) + kCopies * (kPfmBytesPerPixel + kPngBytesPerPixel));
}

std::uint64_t PassMemoryLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // Tested before the casts: sysconf's -1 for failure would turn into a huge unsigned number.
    if (pages <= 0 || pageSize <= 0) return kUnknownMemory;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
}

void CheckPassMemory(const Scene& scene, std::uint64_t limit) {
    const std::uint64_t needed = PassMemoryBytes(scene);
    if (needed <= limit) return;
    throw SceneError("--serve: " + std::to_string(scene.camera.width) + " x " + std::to_string(scene.camera.height) +
                     " pixels at " + std::to_string(scene.sampling.samplesPerPixel) + " samples per pixel need " +
                     mebibytes(needed) + " for a render, more than the " + mebibytes(limit) +
                     " a render may take here; expected a smaller --width, --height or --spp");
}
