#pragma once
// A part of a frame rendered on its own (a range of its tiles, by one process of many) and the
// merge of the parts into the frame. A part file (.tiles) holds the frame's size and window, the
// render time and, per tile, its number and its pixels within the window as the render computed
// them (double RGB), so the merged frame is written exactly as the whole render would be.
#include <string>
#include <vector>

#include "refhost/image/Image.h"

struct TilePart {
    int width = 0, height = 0;
    PixelWindow window;
    double seconds = 0;
    std::vector<int> tiles;
};

// True for a name ending in .tiles.
bool IsTilePartName(const std::string& path);

// Writes the tiles' pixels of `image` (under a temporary name, flushed to disk, then renamed).
void WriteTilePart(const Image& image, const std::vector<int>& tiles, double seconds, const std::string& path);
// The same, with messages naming the file by `name` (as the user gave it).
void WriteTilePart(const Image& image, const std::vector<int>& tiles, double seconds, const std::string& path,
                   const std::string& name);

// Reads the parts and puts their tiles into one image of the frame. Every tile of `expected` must
// be in exactly one part, and every part must be of the frame's size and window; throws
// std::runtime_error naming the file or the missing tiles otherwise. *seconds: the parts' sum.
Image MergeTileParts(const std::vector<std::string>& parts, int width, int height, const PixelWindow& window,
                     const std::vector<int>& expected, double* seconds);
// The same, the parts opened by their paths and named in messages by `names` (one each).
Image MergeTileParts(const std::vector<std::string>& parts, const std::vector<std::string>& names, int width,
                     int height, const PixelWindow& window, const std::vector<int>& expected, double* seconds);
