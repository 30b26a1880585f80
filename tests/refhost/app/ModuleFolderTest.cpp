// The module's debug log of a vq_render run: written in a folder of the run's own, which the run
// removes, read there for the summary's statistics, and kept only where --module-log asks.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "refhost/HostRun.h"

namespace {

const char* const kScene = R"j({
  "camera": {"eye": [0, 0, 6371300], "lookAt": [4000, 0, 6371000], "fieldOfView": 60, "width": 8, "height": 6},
  "lights": [{"type": "sun", "direction": [0.4, 0.2, 0.9]}],
  "atmosphere": {"type": "VQ Volumetric Fog (4e)", "parameters": {"Higher altitude": 800}}
})j";

// The temporary folder the runs make their folders in, for the test's time.
class TemporaryFolderOf {
public:
    explicit TemporaryFolderOf(const std::string& folder) {
        const char* was = std::getenv("TMPDIR");
        if (was) previous = was;
        std::filesystem::create_directory(folder);
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderOf() {
        if (previous.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", previous.c_str(), 1);
    }

private:
    std::string previous;
};

std::string moduleLine(const std::string& summary) {
    const std::size_t at = summary.find("  module       ");
    return at == std::string::npos ? "" : summary.substr(at, summary.find('\n', at) - at);
}

TEST(ModuleFolder, TheLogStaysOutOfTheUsersFolderUnlessKept) {
    HostSandbox box;
    box.Write("scene.json", kScene);
    const TemporaryFolderOf temporary(box.Path("tmp"));
    const HostRun run = box.Render("scene.json", "image.pfm", {"--threads", "1"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> files = box.Files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"image.pfm", "scene.json", "tmp"}));
    EXPECT_TRUE(std::filesystem::is_empty(box.Path("tmp"))) << "the run's folder is left behind";
    // The fog counts its cache at the end of the frame: read from the run's own log.
    EXPECT_EQ(moduleLine(run.out).rfind("  module       cache hits=", 0), 0u) << run.out;

    const HostRun kept = box.Render("scene.json", "image.pfm", {"--threads", "1", "--module-log", "module.log"});
    EXPECT_EQ(kept.exitStatus, 0) << kept.err;
    EXPECT_EQ(moduleLine(kept.out), moduleLine(run.out)) << "a second run in the folder counts its own only";
    std::ifstream log(box.Path("module.log"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("cache hits="), std::string::npos) << text.str();
    EXPECT_TRUE(std::filesystem::is_empty(box.Path("tmp")));
}

}  // namespace
