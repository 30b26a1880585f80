#pragma once
// Running vq_render as a process on a scene written for the test, in a directory of its own.
#include <string>
#include <vector>

#include "host/Color.h"

struct HostRun {
    int exitStatus = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

class HostSandbox {
public:
    HostSandbox();  // a fresh directory under the test's temporary directory
    ~HostSandbox();

    std::string Path(const std::string& name) const { return directory + "/" + name; }
    std::string Write(const std::string& name, const std::string& text) const;  // returns the path
    bool Exists(const std::string& name) const;
    // Every file name in the directory.
    std::vector<std::string> Files() const;

    // Runs vq_render in the directory with the given arguments (each quoted for the shell).
    HostRun Run(const std::vector<std::string>& args) const;
    // --module MODULE --scene NAME --output OUTPUT --no-progress, plus extra.
    HostRun Render(const std::string& scene, const std::string& output,
                   const std::vector<std::string>& extra = {}) const;

    // Writes the scene, renders it to a .pfm and reads that back (empty when the run failed, which
    // is also reported as a test failure).
    struct FloatImage RenderImage(const std::string& sceneText, const std::vector<std::string>& extra = {}) const;

private:
    std::string directory;
};

std::string TestModulePath();

// A linear float image read back from a .pfm file; rows from the top.
struct FloatImage {
    int width = 0, height = 0;
    std::vector<Color> pixels;
    const Color& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool Empty() const { return pixels.empty(); }
};
FloatImage ReadPfm(const std::string& path);

double Luminance(const Color& c);
