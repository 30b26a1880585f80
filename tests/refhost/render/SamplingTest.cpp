// Eye rays per pixel: strata, order, filters, and what antialiasing does to a rendered example.
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "refhost/HostRun.h"
#include "refhost/render/PixelSampling.h"
#include "refhost/render/Progress.h"

namespace {

SamplingSetup sampling(int n, FilterKind filter = FilterKind::Box, std::uint64_t seed = 0) {
    SamplingSetup s;
    s.samplesPerPixel = n;
    s.filter = filter;
    s.seed = seed;
    return s;
}

TEST(PixelSampler, OneSampleIsThePixelCentre) {
    std::vector<SubPixel> p;
    PixelSampler(sampling(1)).Positions(7, 3, p);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].x, 7.5);
    EXPECT_EQ(p[0].y, 3.5);
}

// Every stratum of the grid holds exactly one sample, inside the pixel.
TEST(PixelSampler, EachStratumHoldsOneSample) {
    struct Case {
        int n, columns, rows;
    };
    for (const Case& c : {Case{4, 2, 2}, Case{16, 4, 4}, Case{8, 2, 4}, Case{7, 1, 7}, Case{2, 1, 2}}) {
        SCOPED_TRACE(c.n);
        std::vector<SubPixel> p;
        PixelSampler(sampling(c.n, FilterKind::Box, 5)).Positions(11, 2, p);
        ASSERT_EQ(static_cast<int>(p.size()), c.n);
        std::set<std::pair<int, int>> strata;
        for (const SubPixel& s : p) {
            ASSERT_GE(s.x, 11);
            ASSERT_LT(s.x, 12);
            ASSERT_GE(s.y, 2);
            ASSERT_LT(s.y, 3);
            strata.insert({static_cast<int>((s.x - 11) * c.columns), static_cast<int>((s.y - 2) * c.rows)});
        }
        EXPECT_EQ(static_cast<int>(strata.size()), c.n);
    }
}

TEST(PixelSampler, TheSeedAloneDecidesTheJitter) {
    std::vector<SubPixel> a, b, c;
    PixelSampler(sampling(4, FilterKind::Box, 1)).Positions(3, 4, a);
    PixelSampler(sampling(4, FilterKind::Box, 1)).Positions(3, 4, b);
    PixelSampler(sampling(4, FilterKind::Box, 2)).Positions(3, 4, c);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].y, b[i].y);
    }
    EXPECT_NE(a[0].x, c[0].x);
}

// Consecutive eye rays along a row, across pixel borders too, lie in neighbouring strata, so the
// atmosphere's sample cache finds what the previous ray stored.
TEST(PixelSampler, ConsecutiveRaysAreNeighbours) {
    const int columns = 4, rows = 4;
    PixelSampler sampler(sampling(columns * rows, FilterKind::Box, 9));
    std::vector<SubPixel> row, pixel;
    for (int x = 0; x < 6; ++x) {
        sampler.Positions(x, 0, pixel);
        row.insert(row.end(), pixel.begin(), pixel.end());
    }
    for (std::size_t i = 1; i < row.size(); ++i) {
        EXPECT_LT(std::abs(row[i].x - row[i - 1].x), 2.0 / columns) << i;
        EXPECT_LT(std::abs(row[i].y - row[i - 1].y), 2.0 / rows) << i;
    }
}

TEST(ReconstructionFilter, WeightsHaveTheirShapes) {
    const ReconstructionFilter box(FilterKind::Box), gauss(FilterKind::Gaussian), mitchell(FilterKind::Mitchell);
    EXPECT_EQ(box.Weight(0.49, -0.49), 1);
    EXPECT_EQ(box.Weight(0.6, 0), 0);
    EXPECT_GT(gauss.Weight(0, 0), gauss.Weight(1, 0));
    EXPECT_GT(gauss.Weight(1, 0), 0);
    EXPECT_EQ(gauss.Weight(1.5, 0), 0);
    EXPECT_LT(mitchell.Weight(1.5, 0), 0);  // the negative lobe that sharpens
    EXPECT_EQ(mitchell.Weight(2, 0), 0);
    // Mitchell-Netravali cubics are a partition of unity: the weights at integer shifts sum to 1.
    // Weight(d, 0) is the one-dimensional weight at d times that at 0.
    const double atCentre = std::sqrt(mitchell.Weight(0, 0));
    for (double u : {0.0, 0.25, 0.5, 0.8}) {
        double sum = 0;
        for (int k = -2; k <= 2; ++k) sum += mitchell.Weight(u + k, 0) / atCentre;
        EXPECT_NEAR(sum, 1, 1e-12) << u;
    }
}

// Any filter reproduces a constant, at the image's edges too.
TEST(SampleFilm, EveryFilterKeepsAConstant) {
    for (FilterKind kind : {FilterKind::Box, FilterKind::Gaussian, FilterKind::Mitchell}) {
        SCOPED_TRACE(FilterName(kind));
        Image image(5, 4);
        SampleFilm film(sampling(4, kind, 3), image.window, 5, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) film.TracePixel(x, y, [](const SubPixel&) { return Color(0.25, 0.5, 2); });
        film.Resolve(image);
        for (const Color& c : image.pixels) {
            EXPECT_NEAR(c.red, 0.25, 1e-12);
            EXPECT_NEAR(c.blue, 2, 1e-12);
        }
    }
}

// A crop traces the window and the margin its filter reads, and no more.
TEST(SampleFilm, ACropTracesItsWindowAndTheFilterMargin) {
    const PixelWindow crop{4, 3, 6, 5};
    EXPECT_EQ(SampleFilm(sampling(1), crop, 10, 8).Traced(), crop);
    EXPECT_EQ(SampleFilm(sampling(1, FilterKind::Gaussian), crop, 10, 8).Traced(), (PixelWindow{3, 2, 7, 6}));
    EXPECT_EQ(SampleFilm(sampling(1, FilterKind::Mitchell), crop, 10, 8).Traced(), (PixelWindow{2, 1, 8, 7}));
    EXPECT_EQ(SampleFilm(sampling(1, FilterKind::Mitchell), PixelWindow{0, 0, 2, 2}, 10, 8).Traced(),
              (PixelWindow{0, 0, 4, 4}));
}

// Mean squared difference of neighbouring pixels' luminance: large where edges alias.
double edgeEnergy(const FloatImage& image) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double l = Luminance(image.At(x, y));
            if (x + 1 < image.width) sum += std::pow(Luminance(image.At(x + 1, y)) - l, 2), ++count;
            if (y + 1 < image.height) sum += std::pow(Luminance(image.At(x, y + 1)) - l, 2), ++count;
        }
    return sum / count;
}

double meanLuminance(const FloatImage& image) {
    double sum = 0;
    for (const Color& c : image.pixels) sum += Luminance(c);
    return sum / static_cast<double>(image.pixels.size());
}

// The hills' ridges against the sky: four rays a pixel soften the staircase of one, and their
// mean is that of sixteen (antialiasing moves no light, it only places it).
TEST(Antialiasing, FourRaysSmoothEdgesAndKeepTheMean) {
    HostSandbox box;
    auto render = [&](const char* spp) {
        const std::string name = std::string("hills") + spp + ".pfm";
        HostRun run =
            box.Run({"--module", TestModulePath(), "--scene", std::string(VQ_EXAMPLES_DIR) + "/hills.json", "--output",
                     name, "--spp", spp, "--width", "96", "--height", "54", "--no-progress", "--quiet"});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        return ReadPfm(box.Path(name));
    };
    const FloatImage one = render("1"), four = render("4"), sixteen = render("16");
    ASSERT_FALSE(one.Empty() || four.Empty() || sixteen.Empty());
    EXPECT_LT(edgeEnergy(four), 0.8 * edgeEnergy(one));
    EXPECT_NEAR(meanLuminance(four) / meanLuminance(sixteen), 1, 0.01);
}

// The same seed gives the same image on any number of threads.
TEST(Antialiasing, JitterIsReproducibleOnAnyThreadCount) {
    HostSandbox box;
    const std::string scene = std::string(VQ_EXAMPLES_DIR) + "/default.json";
    for (const char* threads : {"1", "3"})
        EXPECT_EQ(box.Run({"--module",      TestModulePath(),
                           "--scene",       scene,
                           "--output",      std::string("t") + threads + ".pfm",
                           "--spp",         "4",
                           "--filter",      "gaussian",
                           "--seed",        "7",
                           "--width",       "40",
                           "--height",      "24",
                           "--threads",     threads,
                           "--no-progress", "--quiet",
                           "--set",         "Caching=0"})
                      .exitStatus,
                  0);
    const FloatImage a = ReadPfm(box.Path("t1.pfm")), b = ReadPfm(box.Path("t3.pfm"));
    ASSERT_FALSE(a.Empty() || b.Empty());
    for (std::size_t i = 0; i < a.pixels.size(); ++i) ASSERT_EQ(a.pixels[i], b.pixels[i]) << i;
}

}  // namespace

namespace {
TEST(Progress, TimeLeftFollowsThePaceSoFar) {
    EXPECT_EQ(TimeLeftText(10, 1, 4), "30 s left");
    EXPECT_EQ(TimeLeftText(65, 1, 4), "3 min 15 s left");
}

// Two frames rendered and a third a quarter done, of four to render: 9 of 16 quarters in 90 s
// leave 7 at 10 s each.
TEST(Progress, ASequencesTimeLeftCoversEveryFrameStillToRender) {
    SequenceProgress sequence;
    sequence.position = 5;
    sequence.count = 8;
    sequence.renderedBefore = 2;
    sequence.toRender = 2;
    EXPECT_EQ(SequenceTimeLeftText(sequence, 90, 1, 4), "1 min 10 s left (sequence)");
    sequence.renderedBefore = 0;
    EXPECT_EQ(SequenceTimeLeftText(sequence, 0, 0, 4), "");
}
}  // namespace
