#pragma once
// Eye rays per pixel and the reconstruction filter that turns them into pixels.
//
// A pixel of N samples is cut into a grid of strata (sx columns by sy rows, sx * sy = N, as square
// as N allows) and one jittered position is drawn in each, from a hash of the seed, the pixel and
// the stratum: the same on any thread count and in any order of work. One sample per pixel is the
// pixel's centre, unjittered. Within a row the strata are traced column by column, down one
// column and up the next, across pixel borders too, so that consecutive eye rays are always
// neighbours and the atmosphere's sample cache keeps finding the samples it stored; a row traced
// leftward takes the columns of strata in the reverse order, by the same rule.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/Color.h"
#include "refhost/image/Image.h"
#include "refhost/scene/FilterNames.h"
#include "refhost/scene/Scene.h"

struct SubPixel {
    double x, y;  // in pixels from the image's top-left corner
};

class PixelSampler {
public:
    explicit PixelSampler(const SamplingSetup& setup);

    int Count() const { return columns * rows; }
    // The sample positions of a pixel, in the order they are traced: Count() of them into out.
    void PositionsInto(int column, int row, SubPixel* out, bool leftward = false) const;
    void Positions(int column, int row, std::vector<SubPixel>& out) const {
        out.resize(static_cast<std::size_t>(Count()));
        PositionsInto(column, row, out.data());
    }

private:
    double jitter(int column, int row, int stratum, int axis) const;

    int columns = 1, rows = 1;  // strata per pixel
    std::uint64_t seed = 0;
};

// A separable filter of finite radius (pixels) about the pixel's centre.
class ReconstructionFilter {
public:
    explicit ReconstructionFilter(FilterKind kind);
    double Radius() const { return radius; }
    double Weight(double dx, double dy) const { return weight1d(dx) * weight1d(dy); }

private:
    double weight1d(double d) const;

    FilterKind kind;
    double radius;
};

// The samples of a rectangle of pixels (a tile), kept until its pixels are filtered.
class SampleFilm {
public:
    // Covers `window` widened by the filter's reach, within an image of width x height.
    SampleFilm(const SamplingSetup& setup, const PixelWindow& window, int width, int height);

    // The pixels whose samples are traced: the window and the margin the filter reads.
    const PixelWindow& Traced() const { return traced; }
    const PixelSampler& Sampler() const { return sampler; }

    // Traces every sample of a pixel in order through `trace` (Color(const SubPixel&)) and keeps
    // the positions and colours in place, allocating nothing. Threads may trace different pixels
    // at once.
    template <class Trace>
    void TracePixel(int column, int row, const Trace& trace, bool leftward = false) {
        const std::size_t first = indexOf(column, row);
        sampler.PositionsInto(column, row, &positions[first], leftward);
        for (std::size_t s = first; s < first + static_cast<std::size_t>(sampler.Count()); ++s)
            samples[s] = trace(positions[s]);
    }

    // The filtered pixels of the window, on the given number of threads; pixels outside it stay black.
    void Resolve(Image& image, int threads = 1) const;
    // The filtered pixels of the window that lie within `within` into the image, nothing else of
    // it touched: films of disjoint windows may write one image at once.
    void ResolvePixels(Image& image, const PixelWindow& within) const;
    // What a film for a window of these pixels holds per traced pixel, in bytes.
    static std::size_t BytesPerTracedPixel(int samplesPerPixel);
    // The traced pixels of a window: the window and the filter's margin, within the image.
    static PixelWindow TracedFor(const SamplingSetup& setup, const PixelWindow& window, int width, int height);

private:
    Color resolvePixel(int column, int row) const;
    std::size_t indexOf(int column, int row) const;

    PixelSampler sampler;
    ReconstructionFilter filter;
    PixelWindow window, traced;
    std::vector<Color> samples;       // per traced pixel, Count() colours in tracing order
    std::vector<SubPixel> positions;  // where each was traced
};
