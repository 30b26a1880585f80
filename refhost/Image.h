#pragma once
// A linear RGB image in floats, rows from the top, and the files it is written to.
#include <string>
#include <vector>

#include "host/Color.h"

struct Image {
    Image() = default;
    Image(int width, int height) : width(width), height(height), pixels(static_cast<std::size_t>(width) * height) {}

    Color& At(int column, int row) { return pixels[static_cast<std::size_t>(row) * width + column]; }
    const Color& At(int column, int row) const { return pixels[static_cast<std::size_t>(row) * width + column]; }

    int width = 0;
    int height = 0;
    std::vector<Color> pixels;
};

// How linear values become 8-bit PNG codes: clamped to [0, 1], then the sRGB transfer curve
// (tagged as sRGB in the file) or none (values stored as they are, tagged with gamma 1).
enum class Transfer { Srgb, Linear };

// Writes by the file's extension: .png (8-bit RGB) or .pfm (linear 32-bit float RGB). The image
// goes to a temporary name beside the target and is renamed only once complete, so an
// interrupted or failed write never leaves a file that looks finished. Throws std::runtime_error.
void WriteImage(const Image& image, const std::string& path, Transfer transfer);

// The images one run writes. Those written are removed again unless the run keeps them, so that a
// run failing after an image was written (a render failing after its preview) leaves none behind.
class ImagesOfRun {
public:
    ImagesOfRun() = default;
    ImagesOfRun(const ImagesOfRun&) = delete;
    ImagesOfRun& operator=(const ImagesOfRun&) = delete;
    ~ImagesOfRun();

    void Write(const Image& image, const std::string& path, Transfer transfer);
    void Keep() { written.clear(); }  // the run has succeeded

private:
    std::vector<std::string> written;
};

// True when the extension is one WriteImage knows.
bool IsImageFileName(const std::string& path);
