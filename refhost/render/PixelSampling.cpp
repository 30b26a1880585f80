/*
 * Places the samples of each pixel and turns the traced samples into pixel colours. PixelSampler
 * divides a pixel into strata and puts one jittered position in each; SampleFilm stores colours
 * and positions for the window widened by the filter's reach. Resolving then takes, for each pixel
 * of the window, the weighted mean of the samples around it, so their colours and positions must
 * be in place first.
 */
#include "refhost/render/PixelSampling.h"

#include <algorithm>
#include <cmath>

#include "refhost/render/WorkerThreads.h"

namespace {

constexpr double kGaussianSigma = 0.5;                        // pixels
constexpr double kGaussianRadius = 1.5;                       // pixels; the curve is shifted to reach 0 there
constexpr double kMitchellRadius = 2.0;                       // pixels
constexpr double kMitchellB = 1.0 / 3, kMitchellC = 1.0 / 3;  // the pair Mitchell and Netravali recommend
constexpr double kUnitFromBits = 1.0 / 9007199254740992.0;    // 2^-53

// SplitMix64's finaliser: consecutive keys give unrelated values.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The most nearly square grid of exactly n strata.
int stratumColumns(int n) {
    // Starts at the square root and steps down to a divisor: 12 starts at 3 and gives 3 columns by
    // 4 rows, while 7 starts at 2 and ends at 1 by 7.
    int columns = static_cast<int>(std::sqrt(static_cast<double>(n)));
    while (columns > 1 && n % columns != 0) --columns;
    return std::max(columns, 1);
}

// Not scaled to unit area; resolvePixel divides by the sum of the weights.
double gaussian(double d) { return std::exp(-d * d / (2 * kGaussianSigma * kGaussianSigma)); }

double mitchell(double d) {
    const double x = std::abs(d), B = kMitchellB, C = kMitchellC;
    if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
    if (x < 2)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
    return 0;
}

// How many pixels beyond its own a pixel's filter reads samples from.
int reachOf(const ReconstructionFilter& filter) { return static_cast<int>(std::ceil(filter.Radius() - 0.5)); }

}  // namespace

PixelSampler::PixelSampler(const SamplingSetup& setup) : seed(setup.seed) {
    columns = stratumColumns(setup.samplesPerPixel);
    // Divides without remainder, because stratumColumns returns a divisor.
    rows = setup.samplesPerPixel / columns;
}

// Depends only on the seed, pixel, stratum and axis, with no running state, so neither the order
// of calls nor the thread changes a position.
double PixelSampler::jitter(int column, int row, int stratum, int axis) const {
    std::uint64_t key = mix(seed);
    key = mix(key ^ static_cast<std::uint32_t>(column));
    key = mix(key ^ static_cast<std::uint32_t>(row));
    // The shift leaves the lowest bit for the axis, so the two axes of a stratum never share a
    // key.
    key = mix(key ^ (static_cast<std::uint64_t>(stratum) << 1 | static_cast<std::uint64_t>(axis)));
    // Keeps the top 53 bits, as many as a double holds exactly, which gives a value from 0 up to
    // but not including 1.
    return static_cast<double>(key >> 11) * kUnitFromBits;
}

// Writes Count() positions, so out must have room for that many. leftward reverses the order of
// the columns of strata but not the set of positions, since the jitter goes by stratum.
void PixelSampler::PositionsInto(int column, int row, SubPixel* out, bool leftward) const {
    // A single sample sits at the pixel's centre without jitter, so the seed has no effect on it.
    if (Count() == 1) {
        *out = {column + 0.5, row + 0.5};
        return;
    }
    for (int k = 0; k < columns; ++k) {
        const int i = leftward ? columns - 1 - k : k;
        // Down the even columns of strata of the whole row, up the odd ones.
        const bool down = (static_cast<long>(column) * columns + i) % 2 == 0;
        for (int step = 0; step < rows; ++step) {
            const int j = down ? step : rows - 1 - step;
            // With 2 x 2 strata, pixel column 0 visits strata 0, 2, then 3, 1 when going
            // rightward: each step leads to a neighbouring stratum.
            const int stratum = j * columns + i;
            *out++ = {column + (i + jitter(column, row, stratum, 0)) / columns,
                      row + (j + jitter(column, row, stratum, 1)) / rows};
        }
    }
}

ReconstructionFilter::ReconstructionFilter(FilterKind kind) : kind(kind) {
    radius = kind == FilterKind::Gaussian ? kGaussianRadius : kind == FilterKind::Mitchell ? kMitchellRadius : 0.5;
}

double ReconstructionFilter::weight1d(double d) const {
    switch (kind) {
        case FilterKind::Box: return std::abs(d) <= 0.5 ? 1 : 0;
        // Subtracting the value at the radius brings the curve down to 0 there instead of cutting
        // it off; the max keeps it at 0 farther out.
        case FilterKind::Gaussian: return std::max(0.0, gaussian(d) - gaussian(kGaussianRadius));
        case FilterKind::Mitchell: return mitchell(d);
    }
    return 0;
}

// The window grows by the reach on each side but stays within the frame, so pixels at the frame's
// edge have fewer neighbours to read.
PixelWindow SampleFilm::TracedFor(const SamplingSetup& setup, const PixelWindow& window, int width, int height) {
    const int reach = reachOf(ReconstructionFilter(setup.filter));
    return {std::max(0, window.x0 - reach), std::max(0, window.y0 - reach), std::min(width, window.x1 + reach),
            std::min(height, window.y1 + reach)};
}

std::size_t SampleFilm::BytesPerTracedPixel(int samplesPerPixel) {
    return static_cast<std::size_t>(samplesPerPixel) * (sizeof(Color) + sizeof(SubPixel));
}

SampleFilm::SampleFilm(const SamplingSetup& setup, const PixelWindow& window, int width, int height)
    : sampler(setup), filter(setup.filter), window(window), traced(TracedFor(setup, window, width, height)) {
    samples.resize(static_cast<std::size_t>(traced.Width()) * traced.Height() * sampler.Count());
    positions.resize(samples.size());
}

// The samples of a pixel lie together, pixels run row by row, and the origin is the traced
// window's corner, not the frame's. The pixel must lie inside the traced window.
std::size_t SampleFilm::indexOf(int column, int row) const {
    return (static_cast<std::size_t>(row - traced.y0) * traced.Width() + (column - traced.x0)) * sampler.Count();
}

Color SampleFilm::resolvePixel(int column, int row) const {
    const int reach = reachOf(filter);
    Color sum;
    double weights = 0;
    for (int y = std::max(traced.y0, row - reach); y < std::min(traced.y1, row + reach + 1); ++y)
        for (int x = std::max(traced.x0, column - reach); x < std::min(traced.x1, column + reach + 1); ++x) {
            const std::size_t first = indexOf(x, y);
            for (std::size_t s = first; s < first + static_cast<std::size_t>(sampler.Count()); ++s) {
                // Measured from the pixel's centre: for column 10 a sample at x = 11.25 is 0.75
                // away.
                const double w = filter.Weight(positions[s].x - (column + 0.5), positions[s].y - (row + 0.5));
                if (w == 0) continue;
                Color c = samples[s];
                c *= w;
                sum += c;
                weights += w;
            }
        }
    // Dividing by the sum makes up for neighbours cut off at the edge. Mitchell weights can be
    // negative, so the sum is tested before it is used.
    if (weights > 0) {
        sum *= 1 / weights;
        return sum;
    }
    // A filter whose lobes cancel: the pixel's own samples, averaged.
    Color own;
    const Color* colours = &samples[indexOf(column, row)];
    for (int s = 0; s < sampler.Count(); ++s) own += colours[s];
    own *= 1.0 / sampler.Count();
    return own;
}

void SampleFilm::Resolve(Image& image, int threads) const {
    // Each pixel is filtered on its own, so rows may be shared out in any way.
    const auto resolveRows = [&](int first) {
        for (int row = window.y0 + first; row < window.y1; row += threads)
            for (int column = window.x0; column < window.x1; ++column)
                image.At(column, row) = resolvePixel(column, row);
    };
    RunOnThreads(std::max(1, threads), resolveRows, [] {});
    // Records which part of the image now holds resolved pixels.
    image.window = window;
}

// Resolves only the overlap of within and the film's window; other pixels and image.window stay as
// they are. Where the two do not overlap, the loops do nothing.
void SampleFilm::ResolvePixels(Image& image, const PixelWindow& within) const {
    const int x0 = std::max(window.x0, within.x0), x1 = std::min(window.x1, within.x1);
    for (int row = std::max(window.y0, within.y0); row < std::min(window.y1, within.y1); ++row)
        for (int column = x0; column < x1; ++column) image.At(column, row) = resolvePixel(column, row);
}
