// A layer of another module that misbehaves while vq_render renders: one that throws is switched
// off by the root and the image is rendered without it; one that calls exit() fails the run with
// a message naming the phase, on one thread as on several.
#include <gtest/gtest.h>

#include <string>

#include "refhost/HostRun.h"

namespace {
const char* const kScene = R"({
  "planet": {"radius": 6371000, "ground": [0.2, 0.3, 0.5], "ambient": 0.1},
  "background": [0.4, 0.55, 0.85],
  "camera": {"eye": [0, 0, 6371900], "lookAt": [6000, 0, 6371000], "fieldOfView": 65, "width": 6, "height": 4},
  "lights": [{"type": "sun", "direction": [0.3, 1, 0.35], "colour": [1.0, 0.93, 0.82]}],
  "atmosphere": {"type": "Volumetrics", "subAtmospheres": [{"type": "Misbehaving layer"}]}
})";

HostRun renderWith(const HostSandbox& box, const char* layerModule, const std::string& threads) {
    box.Write("scene.json", kScene);
    return box.Run({"--module", TestModulePath(), "--module", layerModule, "--scene", "scene.json", "--output",
                    "out.pfm", "--threads", threads, "--no-progress"});
}
}  // namespace

TEST(MisbehavingLayer, AnExitDuringTheRenderFailsTheRunNamingThePhase) {
    for (const char* threads : {"1", "6"}) {
        SCOPED_TRACE(threads);
        HostSandbox box;
        const HostRun run = renderWith(box, VQ_EXITING_LAYER_PATH, threads);
        EXPECT_EQ(1, run.exitStatus) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("a plug-in ended the process with exit() during the render"))
            << run.err;
        EXPECT_FALSE(box.Exists("out.pfm"));
    }
}

TEST(MisbehavingLayer, ALayerThatThrowsIsLeftOutOfTheImage) {
    HostSandbox box;
    const HostRun run = renderWith(box, VQ_THROWING_LAYER_PATH, "6");
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_TRUE(box.Exists("out.pfm"));
}
