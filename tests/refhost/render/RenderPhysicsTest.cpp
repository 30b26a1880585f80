// Tiny scenes rendered end to end by vq_render through the loaded module, checked against what
// the physics says.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "refhost/HostRun.h"

namespace {

constexpr double kRadius = 6371000;

// A camera 100 m above the ground looking down at lookAt; an odd image size puts the centre
// pixel's ray exactly on the point looked at.
std::string camera(double lookAtDistance, int size, double fieldOfView = 40) {
    return R"j({"eye": [0, 0, 6371100], "lookAt": [)j" + std::to_string(lookAtDistance) +
           R"j(, 0, 6371000], "fieldOfView": )j" + std::to_string(fieldOfView) + R"j(, "width": )j" +
           std::to_string(size) + R"j(, "height": )j" + std::to_string(size) + "}";
}

// White ground lit only by an ambient 1, so that it shows exactly 1 without an atmosphere; a fog
// that only absorbs (no re-emission, emission or curves) with an extinction of 1 per kilometre.
std::string absorbingFogScene(const std::string& cameraJson) {
    return R"j({
  "planet": {"radius": 6371000, "ground": 1, "ambient": 1},
  "background": 0,
  "camera": )j" +
           cameraJson + R"j(,
  "atmosphere": {
    "type": "VQ Volumetric Fog (4e)",
    "parameters": {
      "Higher altitude": 1000, "Density": 1, "Absorbance": [1, 1, 1], "Reemission": 0, "Emission": 0,
      "Scale(m)": 1000, "Shading mode": 0, "Film effects": 0, "Glare": 0
    },
    "curves": {"Absorbance": [[0, 0], [1, 0]], "Reemission": [[0, 0], [1, 0]]}
  }
})j";
}

TEST(RenderPhysics, FogTransmitsTheExponentialOfItsOpticalDepth) {
    struct Case {
        double lookAt;
    };
    for (const Case& c : {Case{300}, Case{1000}, Case{2500}}) {
        HostSandbox box;
        FloatImage image = box.RenderImage(absorbingFogScene(camera(c.lookAt, 5)));
        ASSERT_FALSE(image.Empty());
        // The eye ray of the centre pixel runs wholly inside the fog, towards the point looked at
        // (which lies a little above the curved ground) and on to the sphere.
        const double dx = c.lookAt, dz = -100;
        const double d = std::sqrt(dx * dx + dz * dz);
        const double uz = dz / d, ez = kRadius + 100;
        const double b = uz * ez, cc = ez * ez - kRadius * kRadius;
        const double length = -b - std::sqrt(b * b - cc);
        const double expected = std::exp(-length / 1000);
        const Color& centre = image.At(2, 2);
        EXPECT_NEAR(centre.red, expected, 1e-4 + 1e-3 * expected) << c.lookAt;
        EXPECT_NEAR(centre.green, expected, 1e-4 + 1e-3 * expected);
        EXPECT_NEAR(centre.blue, expected, 1e-4 + 1e-3 * expected);
    }
}

TEST(RenderPhysics, FogDarkensDistantGroundMoreThanNearGround) {
    HostSandbox box;
    FloatImage fogged = box.RenderImage(absorbingFogScene(camera(300, 9, 20)));
    ASSERT_FALSE(fogged.Empty());
    // Rows from the top: the upper rows see the ground farther away than the bottom row.
    double previous = 0;
    for (int row = 0; row < 9; ++row) {
        double value = Luminance(fogged.At(4, row));
        EXPECT_GT(value, previous) << "row " << row;  // nearer ground, less fog
        EXPECT_LT(value, 1.0) << "row " << row;
        previous = value;
    }
    // Without the fog the same ground is 1 everywhere.
    std::string bare =
        R"j({"planet": {"radius": 6371000, "ground": 1, "ambient": 1}, "camera": )j" + camera(300, 9, 20) + "}";
    FloatImage clear = box.RenderImage(bare);
    ASSERT_FALSE(clear.Empty());
    for (int row = 0; row < 9; ++row) EXPECT_NEAR(clear.At(4, row).red, 1.0, 1e-6);
}

TEST(RenderPhysics, ThreadCountDoesNotChangeAnUncachedFogImage) {
    HostSandbox box;
    std::string scene = absorbingFogScene(camera(800, 15));
    FloatImage one = box.RenderImage(scene, {"--threads", "1", "--set", "Caching=0"});
    FloatImage many = box.RenderImage(scene, {"--threads", "4", "--set", "Caching=0"});
    ASSERT_FALSE(one.Empty());
    ASSERT_EQ(one.pixels.size(), many.pixels.size());
    for (std::size_t i = 0; i < one.pixels.size(); ++i) EXPECT_EQ(one.pixels[i], many.pixels[i]) << i;
}

// With the sample cache on and sunlight through the shared shadow map, a pixel depends on the rays
// its clone traced before it: the rows are dealt so that this never depends on the threads. The
// image is taller than the renderer has lanes, so that lanes render several rows each.
TEST(RenderPhysics, ACachedShadowMappedImageIsTheSameOnAnyThreadCountAndEveryRun) {
    HostSandbox box;
    const std::string scene = std::string(VQ_EXAMPLES_DIR) + "/valley.json";
    struct Run {
        const char* threads = nullptr;
        FloatImage image;
        std::string evaluations;
    };
    // Filled in place: GCC 12 at -O3 takes the copies out of an initialiser list of these for reads
    // of uninitialised vectors.
    const char* const threadCounts[] = {"1", "3", "8", "3"};
    std::vector<Run> runs(std::size(threadCounts));
    for (std::size_t i = 0; i < runs.size(); ++i) runs[i].threads = threadCounts[i];
    for (Run& r : runs) {
        HostRun run = box.Render(scene, "image.pfm", {"--width", "6", "--height", "150", "--threads", r.threads});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        r.image = ReadPfm(box.Path("image.pfm"));
        ASSERT_FALSE(r.image.Empty());
        const std::size_t at = run.out.find("evaluations");
        ASSERT_NE(at, std::string::npos) << run.out;
        r.evaluations = run.out.substr(at, run.out.find('\n', at) - at);
    }
    for (const Run& r : runs) {
        SCOPED_TRACE(r.threads);
        EXPECT_EQ(r.evaluations, runs[0].evaluations);
        ASSERT_EQ(r.image.pixels.size(), runs[0].image.pixels.size());
        for (std::size_t i = 0; i < r.image.pixels.size(); ++i)
            ASSERT_EQ(r.image.pixels[i], runs[0].image.pixels[i]) << i;
    }
}

// Every example scene still reads and renders (in miniature) with the module as it is.
TEST(Examples, EveryExampleRenders) {
    for (const char* name : {"default", "valley", "hills", "orbit"}) {
        HostSandbox box;
        const std::string scene = std::string(VQ_EXAMPLES_DIR) + "/" + name + ".json";
        HostRun run = box.Render(scene, "image.png", {"--width", "16", "--height", "9", "--preview", "preview.png"});
        EXPECT_EQ(run.exitStatus, 0) << name << ": " << run.err;
        EXPECT_TRUE(box.Exists("image.png")) << name;
        EXPECT_TRUE(box.Exists("preview.png")) << name;
    }
}

TEST(RenderSummary, ReportsSizeRaysEvaluationsAndTheModulesCounters) {
    HostSandbox box;
    box.Write("scene.json", absorbingFogScene(camera(300, 9)));
    // No --no-progress: standard error is not a terminal here, so the bar stays quiet anyway.
    HostRun run = box.Run({"--module", TestModulePath(), "--scene", "scene.json", "--output", "image.png", "--threads",
                           "2", "--compare-threads"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    for (const char* piece : {"image        9 x 9 pixels", "on 2 threads", "81 eye rays, 81 atmosphere calls",
                              "host parameter reads", "per pixel", "cache misses=", "speed-up", "on 1 thread"})
        EXPECT_NE(run.out.find(piece), std::string::npos) << piece << " in:\n" << run.out;
    EXPECT_TRUE(box.Exists("image.png"));
    EXPECT_TRUE(run.err.empty()) << run.err;
}

// A fog layer in the lowest 300 m that scatters all it absorbs, lit by a sun straight above through
// the shadow map ("Shading mode" 3); the shadowing medium is given on its own.
std::string shadowMappedFogScene(const std::string& shadowDensity) {
    return R"j({
  "planet": {"radius": 6371000, "ground": 0},
  "camera": {"eye": [0, 0, 6371100], "lookAt": [100, 0, 6371000], "fieldOfView": 20, "width": 5, "height": 5},
  "lights": [{"type": "sun", "direction": [0, 0, 1], "colour": 1}],
  "atmosphere": {
    "type": "VQ Volumetric Fog (4e)",
    "parameters": {
      "Higher altitude": 1000, "Density": "altitude < 0.3 ? 1 : 0", "Absorbance": 1, "Reemission": 1, "Emission": 0,
      "Shading mode": 3, "Film effects": 0, "Shadows/Density": )j" +
           shadowDensity + R"j(, "Shadows/Absorbance": 1
    },
    "curves": {"Absorbance": [[0, 0]], "Reemission": [[0, 0]]}
  }
})j";
}

TEST(RenderPhysics, FogInTheShadowOfALayerAboveIsDarkerByItsTransmittance) {
    HostSandbox box;
    FloatImage open = box.RenderImage(shadowMappedFogScene("0"));
    FloatImage shadowed = box.RenderImage(shadowMappedFogScene("\"altitude > 0.5 ? 5 : 0\""));
    ASSERT_FALSE(open.Empty());
    ASSERT_FALSE(shadowed.Empty());
    // Unshadowed, over black ground: the 141 m of fog on the centre ray (45 degrees down from
    // 100 m) give 1 - e^-0.1414 of the sunlight.
    EXPECT_NEAR(open.At(2, 2).red, 1 - std::exp(-std::sqrt(2.0) * 0.1), 1e-3);
    // The sunlight crosses 500 m of shadowing medium of density 5 (optical depth 2.5) before it
    // reaches any fog, wherever the fog is: every pixel darkens by e^-2.5.
    for (int row = 0; row < 5; ++row)
        EXPECT_NEAR(shadowed.At(2, row).red / open.At(2, row).red, std::exp(-2.5), 1e-3) << row;
}

// A fog that only glows, seen against a black sky above the horizon: the sky preview (SkyColors,
// from black, with the render flag off) and the render give the same light for the same rays.
// (Below the horizon they differ by design: a sky preview's rays ignore the ground.)
std::string glowingFogScene(double previewQuality) {
    return R"j({
  "planet": {"radius": 6371000, "ground": 0},
  "camera": {"eye": [0, 0, 6371100], "lookAt": [1000, 0, 6371600], "fieldOfView": 30, "width": 7, "height": 7},
  "atmosphere": {
    "type": "VQ Volumetric Fog (4e)",
    "parameters": {
      "Higher altitude": 1000, "Density": 0, "Emission": 0.001, "Shading mode": 0, "Film effects": 0,
      "Preview quality(%)": )j" +
           std::to_string(previewQuality) + R"j(
    },
    "curves": {"Absorbance": [[0, 0]], "Reemission": [[0, 0]]}
  }
})j";
}

TEST(RenderPhysics, SkyPreviewMatchesTheRenderOfAGlowingFog) {
    HostSandbox box;
    box.Write("scene.json", glowingFogScene(10));
    HostRun run = box.Render("scene.json", "render.pfm", {"--preview", "preview.pfm"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    FloatImage preview = ReadPfm(box.Path("preview.pfm"));
    FloatImage final = ReadPfm(box.Path("render.pfm"));
    ASSERT_FALSE(preview.Empty());
    ASSERT_FALSE(final.Empty());
    // Emission alone adds (path length / scale) x emission: the centre ray climbs at atan(1/2)
    // from 100 m to the top of the shell at 1000 m, about 900 m / sin(26.57 degrees) = 2012 m.
    EXPECT_NEAR(final.At(3, 3).red, 2012.0 / 1000 * 0.001, 2e-5);
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 7; ++column)
            EXPECT_NEAR(preview.At(column, row).red, final.At(column, row).red,
                        1e-3 * final.At(column, row).red + 1e-6);
}

TEST(RenderPhysics, DeclinedPreviewIsReportedAndBlack) {
    HostSandbox box;
    box.Write("scene.json", glowingFogScene(0.4));
    HostRun run =
        box.Run({"--module", TestModulePath(), "--scene", "scene.json", "--preview", "preview.pfm", "--no-progress"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("declined"), std::string::npos) << run.err;
    FloatImage preview = ReadPfm(box.Path("preview.pfm"));
    ASSERT_FALSE(preview.Empty());
    for (const Color& c : preview.pixels) EXPECT_EQ(c, Color(0, 0, 0));
}

}  // namespace
