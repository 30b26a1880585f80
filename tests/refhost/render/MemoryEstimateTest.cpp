// The peak memory --check reports: the image (three doubles a pixel) and the film, which holds a
// colour (three doubles) and a position (two doubles) for every sample of the traced pixels, the
// rendered window widened by the filter's reach (box 0, gaussian 1, mitchell 2 pixels) within the
// image.
#include <cstdint>

#include <gtest/gtest.h>

#include "refhost/render/MemoryEstimate.h"

namespace {

TEST(MemoryEstimate, TheImageAndEverySampleOfTheTracedPixels) {
    struct Case {
        int spp;
        FilterKind filter;
        std::optional<PixelWindow> crop;
        std::uint64_t filmBytes;
    };
    constexpr std::uint64_t kImageBytes = 10 * 4 * 24;  // 10 x 4 pixels
    const Case cases[] = {
        {1, FilterKind::Box, std::nullopt, 10 * 4 * 1 * 40},
        {4, FilterKind::Gaussian, PixelWindow{2, 1, 5, 3}, 5 * 4 * 4 * 40},  // columns 1 to 5, rows 0 to 3
        {2, FilterKind::Mitchell, PixelWindow{0, 0, 3, 1}, 5 * 3 * 2 * 40},  // columns 0 to 4, rows 0 to 2
        {3, FilterKind::Mitchell, std::nullopt, 10 * 4 * 3 * 40},            // the reach stops at the edges
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.camera.width = 10;
        scene.camera.height = 4;
        scene.sampling.samplesPerPixel = c.spp;
        scene.sampling.filter = c.filter;
        scene.sampling.crop = c.crop;
        const MemoryEstimate estimate = EstimateRenderMemory(scene);
        EXPECT_EQ(estimate.imageBytes, kImageBytes) << c.spp;
        EXPECT_EQ(estimate.filmBytes, c.filmBytes) << c.spp;
        EXPECT_EQ(estimate.Total(), kImageBytes + c.filmBytes) << c.spp;
    }
}

}  // namespace
