// Expressions of the evaluation context, with coherent noise.
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <noise.h>

#include "refhost/scene/Expression.h"

namespace {

// Compiles expression texts and evaluates them at hand-made contexts, comparing the results with
// plain arithmetic or with libnoise's own generators set to the same octaves. The number of values
// is fixed when an Expression is built, so faults in the text and in the count both show in the
// constructor, before any evaluation. The later tests repeat noise calls within one expression and
// evaluate copies on several threads, which must change no result.
constexpr double kRadius = 6371000;

// Only the point varies between calls; the other fields are fixed, and the expected values below
// are worked out from them. The normal is a unit vector, since 0.36 + 0.64 = 1.
FunContext contextAt(double x, double y, double z) {
    FunContext ctx;
    ctx.point = Vec3d(x, y, z);
    ctx.altitude = 12;
    ctx.sampleSize = 3;
    ctx.normal = Vec3d(0, 0.6, 0.8);
    ctx.direction = Vec3d(1, 0, 0);
    ctx.uv = Vec2d(0.25, -0.5);
    ctx.verticalCosine = 0.9;
    return ctx;
}

TEST(Expression, ReadsTheContextByName) {
    struct Case {
        const char* text;
        double expected;
    };
    // The sums and products tell the names apart: nx + ny + nz is 0 + 0.6 + 0.8, and u * v is 0.25
    // * -0.5.
    const Case cases[] = {
        {"x + 10*y + 100*z", 1 + 20 + 300},
        {"altitude * sampleSize", 36},
        {"nx + ny + nz", 1.4},
        {"dx - dy - dz", 1},
        {"u * v", -0.125},
        {"verticalCosine", 0.9},
        {"radius", kRadius},
        {"sin(pi / 2)", 1},
        {"altitude > 10 ? 1 : 2", 1},
    };
    const FunContext ctx = contextAt(1, 2, 3);
    for (const Case& c : cases) EXPECT_NEAR(Expression(c.text, 1, kRadius).Scalar(ctx), c.expected, 1e-12) << c.text;
}

TEST(Expression, ColourHasThreeValuesOrOneGrey) {
    const FunContext ctx = contextAt(0.5, 0, 0);
    Color rgb = Expression("1, 0.5, x", 3, kRadius).Colour(ctx);
    EXPECT_EQ(rgb, Color(1, 0.5, 0.5));
    // A single value where three are wanted is spread over all the channels.
    EXPECT_EQ(Expression("0.25", 3, kRadius).Colour(ctx), Color(0.25));
}

TEST(Expression, FaultsAreFoundWhenCompiled) {
    // In order: a syntax error, an unknown function, an unknown name, an open bracket and an empty
    // text. Building the Expression is enough to throw.
    for (const char* text : {"1 +* x", "foo(x)", "heigth", "(x", ""})
        EXPECT_THROW(Expression(text, 1, kRadius), ExpressionError) << text;
    // Three values may be given as three or as one grey, but not as two; where one is wanted,
    // three are refused.
    EXPECT_THROW(Expression("1, 2", 3, kRadius), ExpressionError);
    EXPECT_THROW(Expression("1, 2, 3", 1, kRadius), ExpressionError);
}

TEST(Expression, NoiseIsLibnoisesGenerators) {
    // perlin(x, y, z) takes no octave argument and matches libnoise's Perlin module cut down to
    // one octave, while fbm is the same module with the octaves given.
    noise::module::Perlin perlin;
    perlin.SetOctaveCount(1);
    noise::module::Perlin fbm;
    fbm.SetOctaveCount(5);
    noise::module::RidgedMulti ridged;
    ridged.SetOctaveCount(3);
    const FunContext ctx = contextAt(0.3, 1.7, -2.2);
    EXPECT_DOUBLE_EQ(Expression("perlin(x, y, z)", 1, kRadius).Scalar(ctx), perlin.GetValue(0.3, 1.7, -2.2));
    EXPECT_DOUBLE_EQ(Expression("fbm(x, y, z, 5)", 1, kRadius).Scalar(ctx), fbm.GetValue(0.3, 1.7, -2.2));
    // An octave count with a fraction is cut, not rounded: 3.9 gives the generator with 3 octaves.
    EXPECT_DOUBLE_EQ(Expression("ridged(x, y, z, 3.9)", 1, kRadius).Scalar(ctx), ridged.GetValue(0.3, 1.7, -2.2));
    // Noise varies from place to place.
    EXPECT_NE(Expression("fbm(x, y, z, 5)", 1, kRadius).Scalar(contextAt(0.3, 1.7, -2.2)),
              Expression("fbm(x, y, z, 5)", 1, kRadius).Scalar(contextAt(5.3, 1.7, -2.2)));
}

// A noise value met again (the channels of one texture) is the generator's, also when other
// octaves, other points and other generators come between.
TEST(Expression, RepeatedNoiseIsTheGeneratorsEveryTime) {
    noise::module::Perlin fbm5, fbm3, perlin;
    fbm5.SetOctaveCount(5);
    fbm3.SetOctaveCount(3);
    perlin.SetOctaveCount(1);
    noise::module::Billow billow;
    billow.SetOctaveCount(5);
    // Red and blue both ask for fbm with 5 octaves at the same point, with a 3-octave fbm and a
    // billow between them, so a value kept from the first call must still be told from its
    // neighbours.
    const Expression texture("fbm(x, y, z, 5), fbm(x, y, z, 3) + billow(x, y, z, 5), fbm(x, y, z, 5) + perlin(x, y, z)",
                             3, kRadius);
    // The third point equals the first, with another in between, so a value kept for one point
    // must not turn up at the next.
    for (const Vec3d& p : {Vec3d(0.3, 1.7, -2.2), Vec3d(5.3, 1.7, -2.2), Vec3d(0.3, 1.7, -2.2)}) {
        const Color c = texture.Colour(contextAt(p.x, p.y, p.z));
        EXPECT_DOUBLE_EQ(c.red, fbm5.GetValue(p.x, p.y, p.z));
        EXPECT_DOUBLE_EQ(c.green, fbm3.GetValue(p.x, p.y, p.z) + billow.GetValue(p.x, p.y, p.z));
        EXPECT_DOUBLE_EQ(c.blue, fbm5.GetValue(p.x, p.y, p.z) + perlin.GetValue(p.x, p.y, p.z));
    }
}

// Copies of one expression evaluate side by side on several threads, as the clones of a
// parameter do during a render, and each gives what it gives alone.
TEST(Expression, CopiesEvaluateIndependentlyOnSeveralThreads) {
    const Expression original("fbm(x / 7, y / 7, z / 7, 6) + x", 1, kRadius);
    constexpr int kThreads = 4, kSamples = 2000;
    std::vector<std::vector<double>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread's number is captured by value because the loop changes t while threads start.
        // Each thread appends to its own inner vector, and the outer one has its full size
        // beforehand, so no thread moves another's data.
        threads.emplace_back([&, t] {
            // The copy is made inside the thread, so copying from the shared original happens side
            // by side as well.
            Expression own(original);
            for (int i = 0; i < kSamples; ++i) results[t].push_back(own.Scalar(contextAt(t * 1000 + i, i * 0.5, -i)));
        });
    }
    // The results may be read only after the join. Every 97th sample is then compared with the
    // original evaluated on this thread, which makes 21 samples for each of the 4 threads.
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kSamples; i += 97)
            EXPECT_DOUBLE_EQ(results[t][i], original.Scalar(contextAt(t * 1000 + i, i * 0.5, -i)));
}

}  // namespace
