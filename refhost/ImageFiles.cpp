/*
 * Turns a float image into a PNG or PFM file and makes sure that a finished file alone gets the
 * requested name. WriteImage picks the writer by extension, lets it fill a ".partial" file and
 * then renames that; the writers only report trouble by throwing, and the clean-up is done by
 * their caller. ImagesOfRun builds on this by remembering each completed path and deleting them
 * all on destruction unless Keep was called first.
 */
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <png.h>

#include "refhost/Image.h"

namespace {

// Only s is lowered, so suffix must be given in lower case: "A.PNG" matches ".png".
bool endsWith(const std::string& s, const std::string& suffix) {
    // Without this test the subtraction below would wrap around for a short name.
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

// Linear near black and a power curve above; expects x within 0 to 1.
double encodeSrgb(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055; }

// Rounds to the nearest code: 0.5 becomes 188 with the sRGB curve (0.7354 * 255 = 187.5) and 128
// without it.
std::uint8_t code(double value, Transfer transfer) {
    if (!(value > 0)) return 0;  // NaN too
    if (value >= 1) return 255;
    double encoded = transfer == Transfer::Srgb ? encodeSrgb(value) : value;
    return static_cast<std::uint8_t>(std::lround(encoded * 255));
}

// Closes the file on every way out of writePng, exceptions included, so it is already closed when
// WriteImage renames or removes it.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// path is the file written; name is the image's final name, for messages.
void writePng(const Image& image, const std::string& path, const std::string& name, Transfer transfer) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error(name + ": cannot create the file: " + std::strerror(errno));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Null if either creation failed; the destroy call copes with a null png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error(name + ": out of memory for the PNG writer");
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 3);
    // libpng reports its errors by longjmp; nothing with a destructor is created below this point.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error(name + ": the PNG could not be written");
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (transfer == Transfer::Srgb)
        png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    else
        png_set_gAMA(png, info, 1.0);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Color& c = image.At(x, y);
            row[3 * x] = code(c.red, transfer);
            row[3 * x + 1] = code(c.green, transfer);
            row[3 * x + 2] = code(c.blue, transfer);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may fail only when it reaches the disk, and the closer ignores the result of
    // fclose, so the check has to happen here.
    if (std::fflush(file.get()) != 0) throw std::runtime_error(name + ": write failed: " + std::strerror(errno));
}

// Portable float map: little-endian floats (negative scale), rows from the bottom.
void writePfm(const Image& image, const std::string& path, const std::string& name) {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw std::runtime_error(name + ": cannot create the file: " + std::strerror(errno));
    out << "PF\n" << image.width << " " << image.height << "\n-1.0\n";
    std::vector<float> row(static_cast<std::size_t>(image.width) * 3);
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const Color& c = image.At(x, y);
            row[3 * x] = static_cast<float>(c.red);
            row[3 * x + 1] = static_cast<float>(c.green);
            row[3 * x + 2] = static_cast<float>(c.blue);
        }
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * sizeof(float)));
    }
    out.flush();
    // Stream errors stick, so one test after the flush covers the header and every row.
    if (!out) throw std::runtime_error(name + ": write failed");
}

}  // namespace

bool IsImageFileName(const std::string& path) { return endsWith(path, ".png") || endsWith(path, ".pfm"); }

void WriteImage(const Image& image, const std::string& path, Transfer transfer) {
    // The format is chosen from path, as this name no longer ends in a known extension.
    const std::string partial = path + ".partial";
    try {
        if (endsWith(path, ".pfm"))
            writePfm(image, partial, path);
        else if (endsWith(path, ".png"))
            writePng(image, partial, path, transfer);
        else
            throw std::runtime_error(path + ": unknown image format; expected a name ending in .png or .pfm");
    } catch (...) {
        std::remove(partial.c_str());
        throw;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        // Saved first, because the remove below may change errno.
        std::string reason = std::strerror(errno);
        std::remove(partial.c_str());
        throw std::runtime_error(path + ": cannot rename the finished image into place: " + reason);
    }
}

void ImagesOfRun::Write(const Image& image, const std::string& path, Transfer transfer) {
    WriteImage(image, path, transfer);
    // Recorded only after success; a failed write has already removed its own partial file.
    written.push_back(path);
}

ImagesOfRun::~ImagesOfRun() {
    for (const std::string& path : written) std::remove(path.c_str());
}
