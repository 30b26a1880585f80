/*
 * Writes images as 8-bit or 16-bit RGB PNG files through libpng, and checks a file by decoding all
 * of it. When writing, each row passes through codeRow, which clamps, encodes and packs the linear
 * values just before libpng takes them. Both directions handle libpng's errors with setjmp, so
 * objects with destructors must exist before the jump point is set.
 */
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <png.h>

#include "refhost/image/ImageWriters.h"

namespace {

// Linear near black, where a pure power curve would be too steep, and a shifted power above; the
// two pieces meet at the threshold.
double encodeSrgb(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055; }

// The code of a linear value among 0..top (255 or 65535), clamped.
unsigned code(double value, Transfer transfer, unsigned top) {
    if (!(value > 0)) return 0;  // NaN too
    if (value >= 1) return top;
    double encoded = transfer == Transfer::Srgb ? encodeSrgb(value) : value;
    // A linear 0.5 with top 255 encodes to about 0.7354 under sRGB and rounds to 188; without the
    // curve it is 127.5 and rounds to 128.
    return static_cast<unsigned>(std::lround(encoded * top));
}

// Lets unique_ptr close the file on each way out, thrown errors included; unique_ptr does not call
// it for a null file.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// One row of codes as PNG stores them: bytes, or 16-bit values most significant byte first.
void codeRow(const Image& image, int y, Transfer transfer, int depth, std::vector<std::uint8_t>& row) {
    const unsigned top = depth == 16 ? 65535 : 255;
    std::size_t at = 0;
    for (int x = 0; x < image.width; ++x) {
        const Color& c = image.At(x, y);
        for (int channel = 0; channel < 3; ++channel) {
            const unsigned v = code(c[channel], transfer, top);
            // At depth 16 the code 0x1234 is stored as 0x12, 0x34. At depth 8 top is 255, so the
            // low byte holds the whole code.
            if (depth == 16) row[at++] = static_cast<std::uint8_t>(v >> 8);
            row[at++] = static_cast<std::uint8_t>(v & 0xff);
        }
    }
}

}  // namespace

void WritePng(const Image& image, const std::string& path, const std::string& name, Transfer transfer, int depth) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error(name + ": cannot create the file: " + std::strerror(errno));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error(name + ": out of memory for the PNG writer");
    }
    // Three bytes a pixel at depth 8 and six at depth 16, exactly what codeRow fills without
    // checking bounds.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 3 * (depth / 8));
    // libpng reports its errors by longjmp; nothing with a destructor is created below this point.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error(name + ": the PNG could not be written");
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, image.width, image.height, depth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Tags the file with the curve codeRow applies, so a viewer can undo it: the sRGB chunks, or a
    // gamma of 1 for linear values.
    if (transfer == Transfer::Srgb)
        png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    else
        png_set_gAMA(png, info, 1.0);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        codeRow(image, y, transfer, depth, row);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A full disk may show only when the buffered bytes go out; the closer ignores the result of
    // fclose.
    if (std::fflush(file.get()) != 0) throw std::runtime_error(name + ": write failed: " + std::strerror(errno));
}

namespace {
// Frees libpng's state on each return of PngIsWhole. It is declared after the file there, so it is
// destroyed before the file closes.
struct PngReading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReading() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};
void quietWarning(png_structp, png_const_charp) {}
// libpng does not allow its error handler to return; this one jumps to the setjmp in PngIsWhole
// and prints nothing.
void failRead(png_structp png, png_const_charp) { png_longjmp(png, 1); }
}  // namespace

bool PngIsWhole(const std::string& path, int width, int height) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    PngReading reading;
    reading.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failRead, quietWarning);
    if (!reading.png) return false;
    reading.info = png_create_info_struct(reading.png);
    if (!reading.info) return false;
    // Made empty before the jump point and sized later, since the row length is known only once
    // the header is read.
    std::vector<std::uint8_t> row;
    // libpng reports its errors by longjmp; nothing with a destructor is created below this point.
    if (setjmp(png_jmpbuf(reading.png))) return false;
    png_init_io(reading.png, file.get());
    png_read_info(reading.png, reading.info);
    if (png_get_image_width(reading.png, reading.info) != static_cast<png_uint_32>(width) ||
        png_get_image_height(reading.png, reading.info) != static_cast<png_uint_32>(height))
        return false;
    // An interlaced file needs seven passes over the rows, any other just one.
    const int passes = png_set_interlace_handling(reading.png);
    png_read_update_info(reading.png, reading.info);
    row.resize(png_get_rowbytes(reading.png, reading.info));
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) png_read_row(reading.png, row.data(), nullptr);
    // Reads on to the closing chunk, so a file cut off after its last row fails too.
    png_read_end(reading.png, nullptr);
    return true;
}
