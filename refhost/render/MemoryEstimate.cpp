/*
 * Works out from the scene's settings alone, without rendering, how many bytes the image and the
 * film take. The traced window must follow the same rule as SampleFilm::TracedFor, or the estimate
 * drifts from what the film allocates.
 */
#include "refhost/render/MemoryEstimate.h"

#include <algorithm>
#include <cmath>

#include "refhost/image/Image.h"
#include "refhost/render/PixelSampling.h"

MemoryEstimate EstimateRenderMemory(const Scene& scene) {
    const CameraSetup& camera = scene.camera;
    const SamplingSetup& sampling = scene.sampling;
    const PixelWindow window = sampling.crop.value_or(PixelWindow{0, 0, camera.width, camera.height});
    // As the film widens the window: by the pixels beyond its own that a pixel's filter reads.
    const int reach = static_cast<int>(std::ceil(ReconstructionFilter(sampling.filter).Radius() - 0.5));
    // Clamped to the frame: a crop from 0 to 100 in a 1920-wide frame with reach 1 traces
    // min(1920, 101) - max(0, -1) = 101 columns.
    const std::uint64_t tracedWidth =
        static_cast<std::uint64_t>(std::min(camera.width, window.x1 + reach) - std::max(0, window.x0 - reach));
    const std::uint64_t tracedHeight =
        static_cast<std::uint64_t>(std::min(camera.height, window.y1 + reach) - std::max(0, window.y0 - reach));
    const std::uint64_t samples =
        tracedWidth * tracedHeight * static_cast<std::uint64_t>(PixelSampler(sampling).Count());
    MemoryEstimate estimate;
    // The image is counted at full frame size even when a crop is set.
    estimate.imageBytes =
        static_cast<std::uint64_t>(camera.width) * static_cast<std::uint64_t>(camera.height) * sizeof(Color);
    estimate.filmBytes = samples * (sizeof(Color) + sizeof(SubPixel));
    return estimate;
}
