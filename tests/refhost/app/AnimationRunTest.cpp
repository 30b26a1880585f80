// vq_render on animated scenes: --frames, numbered outputs, --resume, and a frame that renders
// the same alone as within a sequence.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "refhost/HostRun.h"

namespace {

// Looking straight down at ground whose colour is (frame / 10, time, 0), lit only by an ambient
// of 1 and no atmosphere: every pixel shows the clock. Frames 2 to 6 at 4 per second.
const char* const kClockScene = R"j({
  "planet": {"ground": ["frame / 10", "time", 0], "ambient": 1},
  "camera": {"eye": [0, 0, 6372000], "lookAt": [0, 0, 6371000], "up": [1, 0, 0], "fieldOfView": 10,
             "width": 4, "height": 3},
  "animation": {"frames": [2, 6], "fps": 4}
})j";

// Fog lit through its shadow map, with its cache on, while the eye, the sun and the density move.
const char* const kFlightScene = R"j({
  "camera": {"eye": [0, 0, 6372500], "lookAt": [8000, 1000, 6371000], "fieldOfView": 60, "width": 24, "height": 14},
  "lights": [{"type": "sun", "direction": [0.3, 0.5, 0.8]}],
  "atmosphere": {"type": "VQ Volumetric Fog (4e)",
                 "parameters": {"Higher altitude": 1500, "Shading mode": 3, "Density": "1 + 0.5*sin(x/700 + time)"}},
  "animation": {"frames": [1, 4], "fps": 10,
                "camera": {"eye": {"interpolation": "smooth",
                                   "keys": [[1, [0, 0, 6372500]], [2, [300, 0, 6372200]], [4, [900, 100, 6371800]]]}},
                "lights": [{"light": 0, "direction": [[1, [0.3, 0.5, 0.8]], [4, [0.6, 0.2, 0.5]]]}],
                "atmosphere": {"parameters": {"Shadows/Density": [[1, 0.5], [4, 2]]}}}
})j";

// Reads bytes unchanged, for exact comparison. A file that cannot be opened gives an empty string,
// so a caller comparing two files must first make sure that one of them is not empty.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The images in a sandbox (finished or not), sorted.
std::vector<std::string> images(std::vector<std::string> names) {
    // The extension may stand anywhere in the name, so an unfinished file with a further suffix,
    // such as f.2.pfm.partial, is kept as well. Scenes and logs drop out.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) {
                                   return n.find(".pfm") == std::string::npos && n.find(".png") == std::string::npos;
                               }),
                names.end());
    // A directory is listed in no particular order; sorting lets the tests compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// The range 2-6:2 selects frames 2, 4 and 6, and ### pads each number to three digits. The clock
// starts at 0 on the animation's first frame, so frame 4 shows a time of (4 - 2) / 4 = 0.5 and a
// red of 4 / 10.
TEST(AnimationRun, SelectedFramesAreNumberedAndShowTheirClock) {
    HostSandbox box;
    box.Write("clock.json", kClockScene);
    HostRun run = box.Render("clock.json", "f.###.pfm", {"--frames", "2-6:2", "--quiet"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(images(box.Files()), (std::vector<std::string>{"f.002.pfm", "f.004.pfm", "f.006.pfm"}));
    struct Case {
        const char* file;
        float frameTenths, time;
    };
    for (const Case& c :
         {Case{"f.002.pfm", 0.2f, 0.0f}, Case{"f.004.pfm", 0.4f, 0.5f}, Case{"f.006.pfm", 0.6f, 1.0f}}) {
        SCOPED_TRACE(c.file);
        FloatImage image = ReadPfm(box.Path(c.file));
        // Without this an image that could not be read would pass, as the loop over its pixels
        // would check nothing.
        ASSERT_FALSE(image.Empty());
        for (const Color& p : image.pixels) {
            // The file holds 32-bit floats, so the pixel is narrowed again and compared as a
            // float: 0.2 as a double is not 0.2f.
            EXPECT_FLOAT_EQ(static_cast<float>(p.red), c.frameTenths);
            EXPECT_FLOAT_EQ(static_cast<float>(p.green), c.time);
            EXPECT_EQ(p.blue, 0);
        }
    }
}

// A PFM of the given size whose values are all 7 (which the clock never shows), cut off after
// `values` of them.
std::string standInPfm(int width, int height, std::size_t values) {
    // The scale of -1.0 declares little-endian values, and the bytes are appended in the machine's
    // own order, so the two agree on a little-endian machine. The count is of floats, not pixels:
    // a whole 4 by 3 image has 4 * 3 * 3 = 36.
    std::string bytes = "PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
    const float seven = 7;
    for (std::size_t i = 0; i < values; ++i) bytes.append(reinterpret_cast<const char*>(&seven), sizeof seven);
    return bytes;
}

// Frame 4 is put there beforehand with values the scene cannot produce. If it were rendered again
// its bytes would change, so equal bytes show that it was left alone, while frames 3 and 5 have to
// appear beside it.
TEST(AnimationRun, ResumeSkipsFramesThatAreComplete) {
    HostSandbox box;
    box.Write("clock.json", kClockScene);
    const std::string whole = standInPfm(4, 3, 4 * 3 * 3);
    box.Write("f.04.pfm", whole);
    HostRun run = box.Render("clock.json", "f.##.pfm", {"--frames", "3-5", "--resume"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("frame 4: complete, skipped"), std::string::npos) << run.out;
    EXPECT_EQ(slurp(box.Path("f.04.pfm")), whole);
    EXPECT_FALSE(ReadPfm(box.Path("f.03.pfm")).Empty());
    EXPECT_FALSE(ReadPfm(box.Path("f.05.pfm")).Empty());

    // A frame counts as complete only with every one of its images: with a second output, frame
    // 4 renders again, its stand-in image included.
    run = box.Render("clock.json", "f.##.pfm", {"--output", "g.##.png", "--frames", "4-5", "--resume"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The first run left f images for both frames, but no g image exists yet, so neither frame may
    // be reported as skipped.
    EXPECT_EQ(run.out.find("complete, skipped"), std::string::npos) << run.out;
    EXPECT_FALSE(ReadPfm(box.Path("f.04.pfm")).Empty());
    EXPECT_TRUE(box.Exists("g.04.png"));
    EXPECT_TRUE(box.Exists("g.05.png"));
}

// An image that is there but not whole (a disk that filled, a copy cut short) is no finished frame:
// --resume renders it again, and --missing-frames names it.
TEST(AnimationRun, AnImageThatIsNotWholeIsRenderedAgain) {
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
    };
    // The eight bytes that open a PNG file, with no image after them. The first hex escape ends at
    // the P, which is not a hex digit.
    const std::string png = "\x89PNG\r\n\x1a\n";
    // Each case spoils frame 4 in another way. The truncated file holds 20 of its 36 floats. The
    // one of another size is 3 by 4, which also makes 36 floats, so it is as long as a right one
    // and differs from it in the header's dimensions alone.
    for (const Case& c :
         {Case{"empty", "f.4.pfm", ""}, Case{"truncated", "f.4.pfm", standInPfm(4, 3, 20)},
          Case{"another size", "f.4.pfm", standInPfm(3, 4, 36)}, Case{"a PNG's signature only", "f.4.png", png}}) {
        SCOPED_TRACE(c.what);
        HostSandbox box;
        box.Write("clock.json", kClockScene);
        box.Write(c.file, c.bytes);
        // Character 2 of the name is the frame digit, so f.4.pfm becomes f.#.pfm. A new case must
        // keep that shape of name.
        const std::string pattern = std::string(c.file).replace(2, 1, "#");
        HostRun listed = box.Render("clock.json", pattern, {"--frames", "3-5", "--missing-frames"});
        ASSERT_EQ(listed.exitStatus, 0) << listed.err;
        // Frames 3 and 5 have no file at all and frame 4 has a spoiled one; all three are listed,
        // one number to a line, and the status is still 0.
        EXPECT_EQ(listed.out, "3\n4\n5\n");
        HostRun run = box.Render("clock.json", pattern, {"--frames", "4-4", "--resume"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out.find("complete, skipped"), std::string::npos) << run.out;
        listed = box.Render("clock.json", pattern, {"--frames", "3-5", "--missing-frames"});
        // Only frame 4 was rendered in between, so it alone leaves the list. This also shows that
        // the new image passes the test of wholeness which the old one failed.
        EXPECT_EQ(listed.out, "3\n5\n");
    }
}

// The f image of a frame could be written, but the folder for its g image does not exist. The
// frame counts as a unit, so the f image must not stay behind, and the run ends with status 1,
// naming the first frame's file.
TEST(AnimationRun, AFrameThatCannotBeWrittenWholeLeavesNoneOfItsImages) {
    HostSandbox box;
    box.Write("clock.json", kClockScene);
    HostRun run = box.Render("clock.json", "f.#.pfm", {"--output", "no-such-folder/g.#.png", "--frames", "2-3"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("no-such-folder/g.2.png"), std::string::npos) << run.err;
    EXPECT_EQ(images(box.Files()), std::vector<std::string>{});
}

// Frame 3 is rendered once after frames 1 and 2 and once in a process of its own, with the same
// number of threads. Anything carried over from an earlier frame, such as a stale cache or shadow
// map, would make the bytes differ.
TEST(AnimationRun, AFrameRendersAloneAsWithinTheSequence) {
    HostSandbox box;
    box.Write("flight.json", kFlightScene);
    // Without --frames the whole animation is rendered, here frames 1 to 4.
    HostRun sequence = box.Render("flight.json", "seq.#.pfm", {"--threads", "2", "--quiet"});
    ASSERT_EQ(sequence.exitStatus, 0) << sequence.err;
    // A single frame may go to a name without a #, as there is nothing to tell apart.
    HostRun alone = box.Render("flight.json", "alone.pfm", {"--frames", "3", "--threads", "2", "--quiet"});
    ASSERT_EQ(alone.exitStatus, 0) << alone.err;
    const std::string frame3 = slurp(box.Path("seq.3.pfm"));
    // Two files that could not be read would both be empty and compare equal.
    ASSERT_FALSE(frame3.empty());
    // Compared inside EXPECT_TRUE so that a failure prints the message and not two binary images.
    EXPECT_TRUE(frame3 == slurp(box.Path("alone.pfm"))) << "frame 3 differs when rendered alone";
    // Guards the check above: if nothing moved, frame 3 would match however the frames were
    // rendered.
    EXPECT_FALSE(frame3 == slurp(box.Path("seq.2.pfm"))) << "the animation did not move";
}

// These faults lie in the options or in how they fit the scene, and end with status 2, unlike the
// 1 of a faulty scene. The clock scene runs from frame 2 to 6, so 1-3 starts one frame too early,
// and without --frames its five frames would all go to f.pfm.
TEST(AnimationRun, FrameOptionsAreRefusedWhereTheyCannotApply) {
    struct Case {
        const char* what;
        std::string scene;
        std::vector<std::string> extra;
        std::string output;
        std::string expected;
    };
    const std::string still = R"j({"camera": {"eye": [0, 0, 6372000], "lookAt": [1000, 0, 6371000],
                                   "fieldOfView": 60, "width": 4, "height": 3}})j";
    const std::vector<Case> cases = {
        {"a still scene has no frames", still, {"--frames", "1-2"}, "f.#.pfm", "has no animation"},
        {"several frames to one name", kClockScene, {}, "f.pfm", "needs a numbered name"},
        {"frames outside the animation", kClockScene, {"--frames", "1-3"}, "f.#.pfm", "outside the scene's animation"},
        {"a backward range", kClockScene, {"--frames", "5-3"}, "f.#.pfm", "comes before the first"},
        {"a step of zero", kClockScene, {"--frames", "2-4:0"}, "f.#.pfm", "a step of 1 or more"},
        {"not a range", kClockScene, {"--frames", "two"}, "f.#.pfm", "A-B[:STEP]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSandbox box;
        box.Write("scene.json", c.scene);
        HostRun run = box.Render("scene.json", c.output, c.extra);
        EXPECT_EQ(run.exitStatus, 2) << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_EQ(images(box.Files()), std::vector<std::string>{});
    }
}

// --check runs the render's whole preparation: it refuses what the render refuses, with the same
// message and exit status, before anything is rendered.
TEST(AnimationRun, CheckExitsAsTheRenderWould) {
    struct Case {
        const char* what;
        std::string scene;
        std::string output;
        std::vector<std::string> extra;
        int exitStatus;
    };
    std::string badTrack = kFlightScene;
    // The search text has 15 characters and two quotes, 17 in all. With its group and quotes it
    // matches the animated track and not the plain "Density" among the fog's parameters. Were it
    // not found, replace would throw and the test would fail instead of running an unchanged
    // scene.
    badTrack.replace(badTrack.find("\"Shadows/Density\""), 17, "\"Shadows/Densty\"");
    std::string badKey = kFlightScene;
    // The 7 characters that end the last track are put back, followed by a second track whose key
    // at frame 1 has the value 2.
    badKey.replace(badKey.find("[4, 2]]"), 7, "[4, 2]], \"Step scale\": [[1, 2]]");  // of 0 to 1
    // Faults in the scene's content and in the output folder give 1; faults in the options, or in
    // their fit to the scene, give 2.
    const std::vector<Case> cases = {
        {"a track of no parameter", badTrack, "f.#.pfm", {}, 1},
        {"a key out of the parameter's range", badKey, "f.#.pfm", {}, 1},
        {"frames outside the animation", kFlightScene, "f.#.pfm", {"--frames", "3-6"}, 2},
        {"several frames to one name", kFlightScene, "f.pfm", {}, 2},
        {"an output folder that does not exist", kFlightScene, "nowhere/f.#.pfm", {}, 1},
        {"the same file for preview and output", kFlightScene, "f.#.pfm", {"--preview", "./f.#.pfm"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSandbox box;
        box.Write("scene.json", c.scene);
        // The same arguments plus --check, so a difference between the two runs can come from that
        // option alone.
        std::vector<std::string> check = c.extra;
        check.push_back("--check");
        const HostRun checked = box.Render("scene.json", c.output, check);
        const HostRun rendered = box.Render("scene.json", c.output, c.extra);
        EXPECT_EQ(checked.exitStatus, c.exitStatus) << checked.err;
        EXPECT_EQ(rendered.exitStatus, c.exitStatus) << rendered.err;
        // Compares the whole error text, so even a changed word or an extra warning in one of the
        // two runs fails here.
        EXPECT_EQ(checked.err, rendered.err);
        EXPECT_EQ(rendered.out, "") << "rendered before refusing";
        EXPECT_EQ(images(box.Files()), std::vector<std::string>{});
    }
}

}  // namespace
