/*
 * Runs vq_render as a child process through the shell and hands its exit status, its output and
 * its images back to a test. A sandbox owns one directory, made by the constructor and removed by
 * the destructor, and Run changes into it first, so relative names in the arguments land there.
 * Render puts the usual arguments in front and calls Run; RenderImage chains Write, Render and
 * ReadPfm. A failed run comes back as a status and an unreadable image as an empty one, for the
 * test to judge.
 */
#include "refhost/HostRun.h"

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// Between single quotes a POSIX shell takes each character as it stands, save the quote itself,
// which must close the string, be escaped and open it again: it's becomes 'it'\''s'. An empty
// argument becomes '' and still counts as one.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::atomic<int> sandboxCount{0};
}  // namespace

HostSandbox::HostSandbox() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "sandbox";
    for (char& c : name)
        if (c == '/') c = '_';
    // The process number keeps tests run in parallel apart, the counter the sandboxes that one
    // test makes in a loop.
    directory = (fs::path(testing::TempDir()) /
                 ("vq_render_" + name + "_" + std::to_string(::getpid()) + "_" + std::to_string(sandboxCount++)))
                    .string();
    fs::remove_all(directory);
    fs::create_directories(directory);
}

HostSandbox::~HostSandbox() {
    // The overload with an error code does not throw; an exception leaving a destructor would end
    // the test program.
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

std::string HostSandbox::Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
}

bool HostSandbox::Exists(const std::string& name) const { return fs::exists(Path(name)); }

std::vector<std::string> HostSandbox::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    return names;
}

HostRun HostSandbox::Run(const std::vector<std::string>& args) const {
    // The unit tier (ctest -L unit) runs in the test's own process: a suite that starts vq_render
    // is one of the process suites of tests/refhost/CMakeLists.txt.
    const char* label = std::getenv("VQ_TEST_LABEL");
    if (label && std::string(label) == "unit")
        ADD_FAILURE() << "a test labelled unit starts vq_render: name its suite in PROCESS_SUITES";
    std::string command = "cd " + quoted(directory) + " && " + quoted(VQ_RENDER_PATH);
    for (const std::string& a : args) command += " " + quoted(a);
    command += " >" + quoted(Path(".stdout")) + " 2>" + quoted(Path(".stderr"));
    HostRun run;
    int status = std::system(command.c_str());
    // system() gives a wait status, not an exit code. Death by a signal is mapped as shells do it:
    // 128 + 11 = 139 for a segmentation fault, whether the shell or the child reports it.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    run.out = slurp(Path(".stdout"));
    run.err = slurp(Path(".stderr"));
    // Removed so that Files() lists what the run left, not these captures.
    fs::remove(Path(".stdout"));
    fs::remove(Path(".stderr"));
    return run;
}

// The module the tests load; VQ_RENDER_TEST_MODULE points them at another build of it.
std::string TestModulePath() {
    const char* other = std::getenv("VQ_RENDER_TEST_MODULE");
    return other && *other ? other : VQ_MODULE_PATH;
}

HostRun HostSandbox::Render(const std::string& scene, const std::string& output,
                            const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"--module", TestModulePath(), "--scene",      scene,
                                     "--output", output,           "--no-progress"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
}

FloatImage ReadPfm(const std::string& path) {
    FloatImage image;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    double scale = 0;
    in >> magic >> image.width >> image.height >> scale;
    // Exactly one whitespace byte ends the header. Skipping more could swallow pixel bytes that
    // happen to look like spaces.
    in.get();
    // A negative scale marks little-endian values, which are copied into memory unswapped below,
    // so the machine must be little-endian too.
    if (!in || magic != "PF" || scale >= 0 || image.width <= 0 || image.height <= 0) return FloatImage();
    std::vector<float> values(static_cast<std::size_t>(image.width) * image.height * 3);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
    if (!in) return FloatImage();
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // PFM stores the bottom row first: with a height of 3, y = 0 reads stored row 2.
            const float* v = &values[(static_cast<std::size_t>(image.height - 1 - y) * image.width + x) * 3];
            image.pixels[static_cast<std::size_t>(y) * image.width + x] = Color(v[0], v[1], v[2]);
        }
    return image;
}

double Luminance(const Color& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

FloatImage HostSandbox::RenderImage(const std::string& sceneText, const std::vector<std::string>& extra) const {
    Write("scene.json", sceneText);
    HostRun run = Render("scene.json", "image.pfm", extra);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return ReadPfm(Path("image.pfm"));
}
