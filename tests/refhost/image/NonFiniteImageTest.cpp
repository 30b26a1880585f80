// Renders whose pixels are not finite numbers: a PNG would show them black and say nothing, so
// vq_render counts them and names the first in a warning and in the summary; when no pixel is
// finite the render has failed: exit status 1 and no image.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "refhost/HostRun.h"

namespace {

// Looking straight down from 1 km with "up" along +x: the image's right is -y, so the left half
// of the columns (0 to 3 of 8) sees ground with y > 0 and the right half ground with y < 0.
const std::string kDownCamera =
    R"j({"eye": [0, 0, 6372000], "lookAt": [0, 0, 6371000], "up": [1, 0, 0], "fieldOfView": 20, "width": 8, "height": 6})j";
const std::string kSideCamera =
    R"j({"eye": [0, 0, 6372000], "lookAt": [10000, 0, 6371000], "fieldOfView": 60, "width": 8, "height": 6})j";

std::string scene(const std::string& ground, const std::string& camera, const std::string& atmosphere) {
    std::string text = "{\n  \"planet\": {\"radius\": 6371000, \"ground\": " + ground + "},\n  \"camera\": " + camera +
                       ",\n  \"lights\": [{\"type\": \"sun\", \"direction\": [1, 0, 1]}]";
    if (!atmosphere.empty()) text += ",\n  \"atmosphere\": " + atmosphere;
    return text + "\n}\n";
}

std::string fogDensity(const std::string& density) {
    return R"j({"type": "VQ Volumetric Fog (4e)", "parameters": {"Density": ")j" + density + "\"}}";
}

struct Case {
    const char* what;
    std::string scene;
    int exitStatus;
    std::string counted;  // the count and the first pixel, as the warning and the summary give them
};

TEST(NonFiniteImage, PixelsThatAreNotFiniteAreCountedAndAnAllNonFiniteRenderFails) {
    const std::vector<Case> cases = {
        {"fog density sqrt(-1)", scene("0.5", kSideCamera, fogDensity("sqrt(-1)")), 1,
         "48 of 48 pixels are not finite (NaN or infinite), the first at column 0, row 0"},
        {"fog density 1/0", scene("0.5", kSideCamera, fogDensity("1/0")), 1,
         "48 of 48 pixels are not finite (NaN or infinite), the first at column 0, row 0"},
        {"ground NaN everywhere", scene("\"sqrt(-1)\"", kDownCamera, ""), 1,
         "48 of 48 pixels are not finite (NaN or infinite), the first at column 0, row 0"},
        {"ground NaN on the left half", scene("\"y > 0 ? sqrt(-1) : 0.5\"", kDownCamera, ""), 0,
         "24 of 48 pixels are not finite (NaN or infinite), the first at column 0, row 0"},
        {"ground infinite on the right half", scene("\"y < 0 ? 1/0 : 0.5\"", kDownCamera, ""), 0,
         "24 of 48 pixels are not finite (NaN or infinite), the first at column 4, row 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSandbox box;
        box.Write("scene.json", c.scene);
        HostRun run = box.Render("scene.json", "image.png");
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        EXPECT_NE(run.err.find(c.counted), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("non-finite   " + c.counted), std::string::npos) << run.out;
        EXPECT_EQ(box.Exists("image.png"), c.exitStatus == 0);
        EXPECT_FALSE(box.Exists("image.png.partial"));
    }
}

TEST(NonFiniteImage, AFiniteRenderSaysNothingOfIt) {
    HostSandbox box;
    box.Write("scene.json", scene("0.5", kDownCamera, fogDensity("0.001")));
    HostRun run = box.Render("scene.json", "image.png");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err.find("not finite"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("non-finite"), std::string::npos) << run.out;
}

}  // namespace
