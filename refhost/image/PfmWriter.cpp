/*
 * Builds a PFM file in memory, writes it in one go, and checks an existing file by its header and
 * length. The check relies on the layout EncodePfm produces: a short text header, one white-space
 * character, then three floats a pixel with nothing after them.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "refhost/image/ImageWriters.h"

// Portable float map: little-endian floats (negative scale), rows from the bottom.
std::string EncodePfm(const Image& image) {
    // A 4 x 2 image gets a 12-byte header, followed by 4 x 2 x 3 x 4 = 96 bytes of values.
    std::string bytes = "PF\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n-1.0\n";
    std::vector<float> row(static_cast<std::size_t>(image.width) * 3);
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const Color& c = image.At(x, y);
            row[3 * x] = static_cast<float>(c.red);
            row[3 * x + 1] = static_cast<float>(c.green);
            row[3 * x + 2] = static_cast<float>(c.blue);
        }
        bytes.append(reinterpret_cast<const char*>(row.data()), row.size() * sizeof(float));
    }
    return bytes;
}

void WritePfm(const Image& image, const std::string& path, const std::string& name) {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw std::runtime_error(name + ": cannot create the file: " + std::strerror(errno));
    const std::string bytes = EncodePfm(image);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Brings out errors of data still in the stream's buffer, so that the test below sees them.
    out.flush();
    if (!out) throw std::runtime_error(name + ": write failed");
}

bool PfmIsWhole(const std::string& path, int width, int height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0;
    double scale = 0;
    if (!(in >> magic >> w >> h >> scale) || magic != "PF" || w != width || h != height) return false;
    in.get();  // the single white-space character after the scale
    const std::streamoff start = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streamoff values =
        static_cast<std::streamoff>(width) * height * 3 * static_cast<std::streamoff>(sizeof(float));
    // The length must match exactly: a cut file and one with extra bytes both fail. The values
    // themselves are not looked at.
    return in && in.tellg() - start == values;
}
