#pragma once
// The frame cut into tiles, the reference host's unit of work: fixed blocks of pixels from the
// frame's top-left corner, numbered row by row. A tile's pixels depend only on the scene, the tile
// and the seed, so a crop, a range of tiles or any order of them gives the whole render's pixels.
#include <vector>

#include "refhost/image/Image.h"

class TileGrid {
public:
    // 64 x 64: the caches restart once per 4096 pixels, and a tile's samples in flight stay small
    // (about 2.6 MB at 16 eye rays per pixel).
    static constexpr int kTileSide = 64;

    TileGrid(int width, int height, int side = kTileSide);

    int Columns() const { return columns; }
    int Rows() const { return rows; }
    int Count() const { return columns * rows; }
    // The tile's pixels, cut off at the frame's right and bottom edges.
    PixelWindow Tile(int index) const;
    // The tiles that hold a pixel of the window, in order of their numbers.
    std::vector<int> Touching(const PixelWindow& window) const;

private:
    int width, height;
    int side;
    int columns, rows;
};

// The tiles of a scene's frame: the renderer's own, unless the scene's sampling names a side.
TileGrid SceneTileGrid(int width, int height, int sceneTileSide);

// Tiles first to last (inclusive) of the ones a render renders; a render split across processes
// gives each process a range.
struct TileRange {
    int first = 0;
    int last = 0;
};

// The part of a tile that lies within the window.
PixelWindow Intersection(const PixelWindow& a, const PixelWindow& b);
