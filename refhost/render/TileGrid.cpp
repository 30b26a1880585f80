/*
 * Integer arithmetic between tile numbers and half-open pixel windows, which Tile and Touching do
 * in opposite directions.
 */
#include "refhost/render/TileGrid.h"

#include <algorithm>

namespace {
// Rounds up: 130 pixels at side 64 give (130 + 63) / 64 = 3 tiles, the last 2 pixels wide.
int tilesAcross(int pixels, int side) { return pixels > 0 ? (pixels + side - 1) / side : 0; }
}  // namespace

// Columns and rows divide by this->side, the clamped member, which is declared before them and so
// is already set.
TileGrid::TileGrid(int width, int height, int side)
    : width(width),
      height(height),
      side(std::max(1, side)),
      columns(tilesAcross(width, this->side)),
      rows(tilesAcross(height, this->side)) {}

TileGrid SceneTileGrid(int width, int height, int sceneTileSide) {
    return TileGrid(width, height, sceneTileSide > 0 ? sceneTileSide : TileGrid::kTileSide);
}

PixelWindow TileGrid::Tile(int index) const {
    const int x0 = index % columns * side, y0 = index / columns * side;
    return {x0, y0, std::min(width, x0 + side), std::min(height, y0 + side)};
}

std::vector<int> TileGrid::Touching(const PixelWindow& window) const {
    std::vector<int> tiles;
    if (window.Width() <= 0 || window.Height() <= 0) return tiles;
    // x1 and y1 are exclusive, hence the - 1: at side 64, a window with x1 = 64 ends in column 0.
    const int c0 = window.x0 / side, c1 = (window.x1 - 1) / side;
    const int r0 = window.y0 / side, r1 = (window.y1 - 1) / side;
    for (int r = r0; r <= r1 && r < rows; ++r)
        for (int c = c0; c <= c1 && c < columns; ++c) tiles.push_back(r * columns + c);
    return tiles;
}

PixelWindow Intersection(const PixelWindow& a, const PixelWindow& b) {
    PixelWindow w{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    if (w.x1 < w.x0) w.x1 = w.x0;
    if (w.y1 < w.y0) w.y1 = w.y0;
    return w;
}
