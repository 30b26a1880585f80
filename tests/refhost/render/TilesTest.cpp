// Tiles as the reference host's unit of work: the grid, the render threads, a crop or a split of
// the frame that gives the whole render's pixels with every cache on, and a render's memory
// estimated and refused before it is allocated.
#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "refhost/HostRun.h"
#include "refhost/render/RenderMemory.h"
#include "refhost/render/TileCosts.h"
#include "refhost/render/TileGrid.h"
#include "refhost/render/WorkerThreads.h"
#include "refhost/scene/LoadScene.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(TileGrid, CutsTheFrameFromItsTopLeftCorner) {
    const TileGrid grid(130, 70);  // 64 + 64 + 2 across, 64 + 6 down
    EXPECT_EQ(grid.Columns(), 3);
    EXPECT_EQ(grid.Rows(), 2);
    struct Case {
        int tile;
        PixelWindow pixels;
    };
    for (const Case& c :
         {Case{0, {0, 0, 64, 64}}, Case{2, {128, 0, 130, 64}}, Case{4, {64, 64, 128, 70}}, Case{5, {128, 64, 130, 70}}})
        EXPECT_EQ(grid.Tile(c.tile), c.pixels) << c.tile;
    EXPECT_EQ(grid.Touching({60, 10, 70, 70}), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(grid.Touching({129, 69, 130, 70}), (std::vector<int>{5}));
    EXPECT_EQ(grid.Touching({0, 0, 130, 70}).size(), 6u);
    // The live page's coarse pass cuts its smaller frame into smaller tiles.
    const TileGrid fine = SceneTileGrid(130, 70, 16);  // 8 x 16 + 2 across, 4 x 16 + 6 down
    EXPECT_EQ(fine.Columns(), 9);
    EXPECT_EQ(fine.Rows(), 5);
    EXPECT_EQ(fine.Tile(8), (PixelWindow{128, 0, 130, 16}));
    EXPECT_EQ(fine.Tile(44), (PixelWindow{128, 64, 130, 70}));
    EXPECT_EQ(SceneTileGrid(130, 70, 0).Count(), 6);  // 0: the renderer's own tiles
}

// The tiles of a frame rendered again start with the dearest; until every tile has a time for the
// same grid they are taken as given.
TEST(TileCosts, TheDearestTilesOfTheLastRenderGoFirst) {
    TileCosts costs;
    const std::vector<int> frame{0, 1, 2, 3};
    EXPECT_EQ(costs.Order(frame, 4), frame);  // nothing recorded
    costs.Record(0, 4, 0.5);
    costs.Record(1, 4, 2.0);
    costs.Record(2, 4, 0.5);
    EXPECT_EQ(costs.Order(frame, 4), frame);  // tile 3 has no time yet
    costs.Record(3, 4, 1.0);
    EXPECT_EQ(costs.Order(frame, 4), (std::vector<int>{1, 3, 0, 2}));   // equal times keep their order
    EXPECT_EQ(costs.Order({0, 2, 3}, 4), (std::vector<int>{3, 0, 2}));  // a crop's tiles
    TileCosts handedOn;  // as the live page's render process hands its times to the server
    handedOn.TakeTimes(costs.Times());
    EXPECT_EQ(handedOn.Order(frame, 4), (std::vector<int>{1, 3, 0, 2}));
    EXPECT_EQ(costs.Order({0, 1, 2, 3, 4, 5}, 6), (std::vector<int>{0, 1, 2, 3, 4, 5}));  // another grid
    costs.Record(0, 6, 1.0);  // a new grid forgets the old times
    EXPECT_EQ(costs.Order(frame, 4), frame);
}

// A thread that cannot be started stops the work and is an error, with the others joined (a
// joinable thread left behind would end the process).
TEST(WorkerThreads, AThreadThatCannotStartIsAnErrorAndTheOthersAreJoined) {
    std::atomic<int> ran{0};
    std::atomic<bool> stopped{false};
    int started = 0;
    const ThreadStarter failsAtTheThird = [&](std::function<void()> body) {
        if (++started == 3) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    };
    try {
        RunOnThreads(
            5, [&](int) { ++ran; }, [&] { stopped = true; }, {}, failsAtTheThird);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("render thread 3 of 5 could not be started"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(ran.load(), 2);
}

// Worked by hand: 1920 x 1080 doubles RGB is 49,766,400 bytes; a 64 x 64 tile of 16 eye rays (a
// colour of 24 bytes and a position of 16 each) is 2,621,440 bytes, one per thread; a clone per
// thread and the anchor at 2 MiB and 32 MiB they share; the program 16 MiB; PNG is coded row by
// row, PFM holds 12 bytes a pixel; a Mitchell filter traces a margin of 2 pixels about the tile
// (68 x 68 pixels).
TEST(RenderMemory, TheEstimateFollowsTheImageAndTheTilesInFlightNotTheSamples) {
    const std::string fog = R"j(, "atmosphere": {"type": "VQ Volumetric Fog (4e)"})j";
    struct Case {
        const char* what;
        std::string sceneText;
        std::vector<std::string> outputs;
        std::uint64_t image, tiles, clones, file;
    };
    const std::string hd =
        R"j({"camera": {"eye": [0, 0, 6372000], "lookAt": [1000, 0, 6371000], "fieldOfView": 60, "width": 1920, "height": 1080},
          "sampling": {"samplesPerPixel": 16)j";
    for (const Case& c : {
             Case{"png", hd + "}" + fog + "}", {"o.png"}, 49766400, 4 * 2621440ull, (5 * 2 + 32) * 1048576ull, 0},
             Case{"pfm",
                  hd + "}" + fog + "}",
                  {"o.png", "o.pfm"},
                  49766400,
                  4 * 2621440ull,
                  (5 * 2 + 32) * 1048576ull,
                  1920 * 1080 * 12ull},
             Case{"mitchell, no atmosphere",
                  hd + R"j(, "filter": "mitchell"}})j",
                  {"o.png"},
                  49766400,
                  4 * 68 * 68 * 16 * 40ull,
                  0,
                  0},
         }) {
        SCOPED_TRACE(c.what);
        const Scene scene = ParseScene(c.sceneText, "s.json");
        const MemoryEstimate e = EstimateRenderMemory(scene, 4, c.outputs);
        EXPECT_EQ(e.image, c.image);
        EXPECT_EQ(e.tilesInFlight, c.tiles);
        EXPECT_EQ(e.clones, c.clones);
        EXPECT_EQ(e.imageFile, c.file);
        EXPECT_EQ(e.program, 16ull << 20);
    }
}

// The issue's scenes: a crop of a render with the fog's sample cache and shadow map (valley), or
// with the surface's free-space caches (hills), holds the whole render's pixels bit for bit.
TEST(Tiles, ACropWithEveryCacheOnIsTheWholeRendersWindow) {
    struct Case {
        const char* scene;
        std::vector<std::string> sampling;
    };
    for (const Case& c :
         {Case{"valley", {}}, Case{"hills", {}}, Case{"valley", {"--spp", "4", "--filter", "mitchell"}}}) {
        SCOPED_TRACE(c.scene);
        HostSandbox box;
        const std::string scene = std::string(VQ_EXAMPLES_DIR) + "/" + c.scene + ".json";
        std::vector<std::string> size = {"--width", "160", "--height", "90", "--threads", "3"};
        size.insert(size.end(), c.sampling.begin(), c.sampling.end());
        ASSERT_EQ(box.Render(scene, "whole.pfm", size).exitStatus, 0);
        std::vector<std::string> cropped = size;
        cropped.insert(cropped.end(), {"--crop", "50,30,120,80", "--threads", "2"});
        ASSERT_EQ(box.Render(scene, "crop.pfm", cropped).exitStatus, 0);
        const FloatImage whole = ReadPfm(box.Path("whole.pfm")), crop = ReadPfm(box.Path("crop.pfm"));
        ASSERT_EQ(crop.pixels.size(), whole.pixels.size());
        int differing = 0;
        for (int y = 30; y < 80; ++y)
            for (int x = 50; x < 120; ++x) differing += crop.At(x, y) == whole.At(x, y) ? 0 : 1;
        EXPECT_EQ(differing, 0);
    }
}

// A frame split into ranges of tiles, each rendered by a process of its own on its own number of
// threads and in its own order, and merged: the files are those of the whole render, byte for byte.
TEST(Tiles, AFrameSplitAcrossProcessesMergesIntoTheWholeRender) {
    HostSandbox box;
    const std::string scene = std::string(VQ_EXAMPLES_DIR) + "/valley.json";
    const std::vector<std::string> size = {"--width", "160", "--height", "90"};  // 3 x 2 tiles
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), size.begin(), size.end());
        return more;
    };
    ASSERT_EQ(box.Render(scene, "whole.png", with({"--output", "whole.pfm", "--threads", "4"})).exitStatus, 0);
    HostRun listed = box.Render(scene, "x.png", with({"--list-tiles"}));
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')), "0\t0,0,64,64");
    EXPECT_NE(listed.out.find("5\t128,64,160,90\n"), std::string::npos) << listed.out;
    struct Part {
        const char* tiles;
        const char* threads;
    };
    for (const Part& p : {Part{"5-5", "1"}, Part{"2-4", "3"}, Part{"0-1", "2"}})
        ASSERT_EQ(box.Render(scene, std::string("part") + p.tiles + ".tiles",
                             with({"--tiles", p.tiles, "--threads", p.threads}))
                      .exitStatus,
                  0)
            << p.tiles;
    HostRun merged = box.Render(scene, "merged.png",
                                with({"--output", "merged.pfm", "--merge", "part0-1.tiles", "--merge", "part2-4.tiles",
                                      "--merge", "part5-5.tiles"}));
    ASSERT_EQ(merged.exitStatus, 0) << merged.err;
    EXPECT_EQ(slurp(box.Path("merged.png")), slurp(box.Path("whole.png")));
    EXPECT_EQ(slurp(box.Path("merged.pfm")), slurp(box.Path("whole.pfm")));

    // A range beyond the render's tiles, or a range written to an image, is a command-line fault.
    struct Fault {
        std::vector<std::string> options;
        const char* expected;
    };
    for (const Fault& f : {Fault{{"--tiles", "4-6"}, "--tiles 4-6: the render has tiles 0 to 5"},
                           Fault{{"--tiles", "0-1", "--output", "also.png"}, "expected --output NAME.tiles only"}}) {
        HostRun run = box.Render(scene, "bad.tiles", with(f.options));
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err.find(f.expected), std::string::npos) << run.err;
    }

    // Parts that leave a tile out are refused, naming it, and write nothing.
    HostRun lacking = box.Render(scene, "lacking.png", with({"--merge", "part0-1.tiles", "--merge", "part5-5.tiles"}));
    EXPECT_EQ(lacking.exitStatus, 1);
    EXPECT_NE(lacking.err.find("lack 3 tile(s) of the frame: 2 3 4"), std::string::npos) << lacking.err;
    EXPECT_FALSE(box.Exists("lacking.png"));
}

// A render, a sequence and --serve that cannot fit are refused before they allocate, with the
// estimate and the limit; --check prints the estimate.
TEST(Tiles, ARenderThatCannotFitIsRefusedWithItsEstimateAndTheLimit) {
    HostSandbox box;
    const std::string scene = std::string(VQ_EXAMPLES_DIR) + "/default.json";
    HostRun checked = box.Render(scene, "o.png", {"--check", "--threads", "2"});
    EXPECT_EQ(checked.exitStatus, 0) << checked.err;
    EXPECT_NE(checked.out.find("  memory       about "), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("on 2 threads; the limit is "), std::string::npos) << checked.out;
    struct Case {
        const char* what;
        std::string scene;
        std::vector<std::string> options;
    };
    for (const Case& c : {Case{"render", scene, {"--output", "o.png"}},
                          Case{"sequence", std::string(VQ_EXAMPLES_DIR) + "/flyby.json", {"--output", "f.####.png"}},
                          Case{"serve", scene, {"--serve", "--port", "0"}}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--module", TestModulePath(), "--scene", c.scene, "--max-memory", "32"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        HostRun run = box.Run(args);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find("needs about "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("more than the 32 MiB of the --max-memory"), std::string::npos) << run.err;
        EXPECT_FALSE(box.Exists("o.png"));
    }
}

}  // namespace
