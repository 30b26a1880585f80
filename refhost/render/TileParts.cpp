/*
 * Saves rendered tiles as a part and rebuilds the frame from several parts. A part is a text
 * header followed by each tile's number as text and its rows as raw Color memory. WriteTilePart
 * and MergeTileParts must walk this layout in the same order, and both cut the frame with
 * TileGrid's default side, so that a tile number means the same pixels at either end.
 * MergeTileParts keeps a map of the tiles seen, which catches duplicates while reading and gaps
 * against the expected list at the end.
 */
#include "refhost/render/TileParts.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "refhost/image/Image.h"
#include "refhost/render/TileGrid.h"

namespace {

constexpr const char* kMagic = "VQTILES";
constexpr int kVersion = 1;

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Each row is written from the address of its first pixel, so a row must be contiguous in Image.
// Nothing marks where a row or tile ends; the reader has to derive the same window.
void writePixels(std::ofstream& out, const Image& image, const PixelWindow& w) {
    for (int y = w.y0; y < w.y1; ++y)
        out.write(reinterpret_cast<const char*>(&image.At(w.x0, y)),
                  static_cast<std::streamsize>(sizeof(Color)) * w.Width());
}

std::runtime_error partFault(const std::string& path, const std::string& what) {
    return std::runtime_error(path + ": " + what);
}

// The header of a part; the stream is left at the first tile.
TilePart readHeader(std::ifstream& in, const std::string& path) {
    std::string magic;
    int version = 0;
    std::size_t count = 0;
    TilePart part;
    in >> magic >> version >> part.width >> part.height >> part.window.x0 >> part.window.y0 >> part.window.x1 >>
        part.window.y1 >> part.seconds >> count;
    if (!in || magic != kMagic || version != kVersion) throw partFault(path, "not a tile part of this version");
    in.get();  // the line end before the first tile
    part.tiles.resize(count);
    return part;
}

}  // namespace

bool IsTilePartName(const std::string& path) { return endsWith(path, ".tiles"); }

void WriteTilePart(const Image& image, const std::vector<int>& tiles, double seconds, const std::string& path) {
    WriteTilePart(image, tiles, seconds, path, path);
}

void WriteTilePart(const Image& image, const std::vector<int>& tiles, double seconds, const std::string& path,
                   const std::string& name) {
    const std::string partial = path + ".partial";
    const TileGrid grid(image.width, image.height);
    {
        std::ofstream out(partial, std::ios::binary);
        if (!out) throw std::runtime_error(name + ": cannot create the file: " + std::strerror(errno));
        const PixelWindow& w = image.window;
        out << kMagic << " " << kVersion << "\n"
            << image.width << " " << image.height << "\n"
            << w.x0 << " " << w.y0 << " " << w.x1 << " " << w.y1 << "\n";
        // 17 significant digits bring a double back unchanged from its text form.
        out.precision(17);
        out << seconds << "\n" << tiles.size() << "\n";
        for (int tile : tiles) {
            out << tile << "\n";
            writePixels(out, image, Intersection(grid.Tile(tile), w));
        }
        // Flushing first lets the check see errors from bytes still in the buffer, before the file
        // gets its final name.
        out.flush();
        if (!out) throw std::runtime_error(name + ": write failed");
    }
    CommitFile(partial, path, name);
}

Image MergeTileParts(const std::vector<std::string>& parts, int width, int height, const PixelWindow& window,
                     const std::vector<int>& expected, double* seconds) {
    return MergeTileParts(parts, parts, width, height, window, expected, seconds);
}

Image MergeTileParts(const std::vector<std::string>& parts, const std::vector<std::string>& names, int width,
                     int height, const PixelWindow& window, const std::vector<int>& expected, double* seconds) {
    Image image(width, height);
    image.window = window;
    const TileGrid grid(width, height);
    std::map<int, std::string> found;  // tile: the part it came from
    *seconds = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& path = names[i];  // as messages name it
        std::ifstream in(parts[i], std::ios::binary);
        if (!in) throw partFault(path, std::string("cannot open the tile part: ") + std::strerror(errno));
        TilePart part = readHeader(in, path);
        // Checked before any tile is read, since size and window decide where a tile's rows go and
        // how many bytes they take.
        if (part.width != width || part.height != height || !(part.window == window))
            throw partFault(path, "a part of another frame (" + std::to_string(part.width) + " x " +
                                      std::to_string(part.height) + " pixels, or another crop)");
        *seconds += part.seconds;
        for (int& tile : part.tiles) {
            in >> tile;
            // Takes just the one line end after the number. Skipping whitespace instead could
            // swallow pixel bytes that happen to equal a space or newline.
            in.get();
            if (!in || tile < 0 || tile >= grid.Count()) throw partFault(path, "truncated or damaged tile part");
            // emplace leaves an existing entry alone, so found[tile] still names the earlier part.
            if (!found.emplace(tile, path).second)
                throw partFault(path, "tile " + std::to_string(tile) + " is also in " + found[tile]);
            // The pixel count is not stored but derived again as the writer did: if tile 1 spans x
            // 64 to 128 and the window ends at 100, each row holds 36 pixels.
            const PixelWindow w = Intersection(grid.Tile(tile), window);
            for (int y = w.y0; y < w.y1; ++y)
                in.read(reinterpret_cast<char*>(&image.At(w.x0, y)),
                        static_cast<std::streamsize>(sizeof(Color)) * w.Width());
            if (!in) throw partFault(path, "truncated tile part (tile " + std::to_string(tile) + ")");
        }
    }
    std::string missing;
    int missingCount = 0;
    for (int tile : expected)
        if (!found.count(tile)) {
            // Counts on past 20 but lists only the first 20: with 25 missing, the message says 25,
            // shows 20 numbers and ends in dots.
            if (++missingCount <= 20) missing += (missing.empty() ? "" : " ") + std::to_string(tile);
        }
    if (missingCount > 0)
        throw std::runtime_error("the parts lack " + std::to_string(missingCount) +
                                 " tile(s) of the frame: " + missing + (missingCount > 20 ? " ..." : ""));
    return image;
}
