#pragma once
// A linear RGB image in floats, rows from the top, and the files it is written to.
#include <string>
#include <vector>

#include "host/Color.h"

// A rectangle of pixels: columns x0 to x1 - 1, rows y0 to y1 - 1.
struct PixelWindow {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int Width() const { return x1 - x0; }
    int Height() const { return y1 - y0; }
    bool operator==(const PixelWindow& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

struct Image {
    Image() = default;
    Image(int width, int height)
        : width(width), height(height), pixels(static_cast<std::size_t>(width) * height), window{0, 0, width, height} {}

    Color& At(int column, int row) { return pixels[static_cast<std::size_t>(row) * width + column]; }
    const Color& At(int column, int row) const { return pixels[static_cast<std::size_t>(row) * width + column]; }

    int width = 0;
    int height = 0;
    std::vector<Color> pixels;
    PixelWindow window;  // the pixels rendered (a crop); the rest is black
};

// How linear values become 8-bit PNG codes: clamped to [0, 1], then the sRGB transfer curve
// (tagged as sRGB in the file) or none (values stored as they are, tagged with gamma 1).
enum class Transfer { Srgb, Linear };

enum class ExrType { Half, Float };

// How an image file codes its values, beyond the transfer of PNG codes.
struct ImageEncoding {
    int pngDepth = 8;  // bits per channel: 8 or 16
    ExrType exrType = ExrType::Half;
};

// What an EXR header records of the render.
struct ImageProvenance {
    std::string sceneFile;
    std::string moduleAbout;  // of every module loaded, one line each
    double renderSeconds = 0;
};

// Writes by the file's extension: .png (8- or 16-bit RGB), .pfm (linear 32-bit float RGB) or .exr
// (OpenEXR, linear half or float RGB, the image's window as data window). The image goes to a
// temporary name beside the target, is flushed to the disk and renamed only once complete, so an
// interrupted or failed write never leaves a file that looks finished. Throws std::runtime_error.
struct ImageFileSettings {
    Transfer transfer = Transfer::Srgb;
    ImageEncoding encoding;
    ImageProvenance provenance;
};
void WriteImage(const Image& image, const std::string& path, const ImageFileSettings& settings);
// The same, with messages naming the image by `name` (as the user gave it) rather than by path.
void WriteImage(const Image& image, const std::string& path, const ImageFileSettings& settings,
                const std::string& name);
void WriteImage(const Image& image, const std::string& path, Transfer transfer);

// The images one run writes. Those written are removed again unless the run keeps them, so that a
// run failing after an image was written (a render failing after its preview) leaves none behind.
class ImagesOfRun {
public:
    ImagesOfRun() = default;
    ImagesOfRun(const ImagesOfRun&) = delete;
    ImagesOfRun& operator=(const ImagesOfRun&) = delete;
    ~ImagesOfRun();

    void Write(const Image& image, const std::string& path, const ImageFileSettings& settings);
    void Write(const Image& image, const std::string& path, const ImageFileSettings& settings, const std::string& name);
    // A file of the run written by another writer (a tile part), kept or removed alike.
    void Track(const std::string& path) { written.push_back(path); }
    void Keep() { written.clear(); }  // the run has succeeded

private:
    std::vector<std::string> written;
};

// Whether WriteImage could create the image's file: its temporary name is created and removed
// again. Throws std::runtime_error as WriteImage would ("NAME: cannot create the file: ...").
void CheckImageFileCanBeCreated(const std::string& path, const std::string& name);

// True when the extension is one WriteImage knows.
bool IsImageFileName(const std::string& path);

// Puts a finished file written under `partial` into place as `path`: its data is flushed to the
// disk first, so that a crash after the rename cannot leave a name on a file that is not whole.
// Throws std::runtime_error (and removes `partial`) when either step fails.
void CommitFile(const std::string& partial, const std::string& path);
// The same, with messages naming the file by `name`.
void CommitFile(const std::string& partial, const std::string& path, const std::string& name);

// True when the image file at `path` is whole: it decodes (PNG, EXR) or holds every value its
// header announces (PFM), and it has the given size. What --resume and the cluster's check count
// as a frame that is done.
bool ImageFileIsWhole(const std::string& path, int width, int height);
