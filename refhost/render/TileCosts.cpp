/*
 * Keeps one time per tile number behind a mutex: Record fills the table as tiles end, Order sorts
 * a tile list by it, and Times and TakeTimes copy it out or replace it whole.
 */
#include "refhost/render/TileCosts.h"

#include <algorithm>

std::vector<int> TileCosts::Order(const std::vector<int>& tiles, int tileCount) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (tileCount != recordedCount) return tiles;
    for (int tile : tiles)
        if (tile < 0 || tile >= recordedCount || seconds[static_cast<std::size_t>(tile)] < 0) return tiles;
    std::vector<int> order = tiles;
    // Stable, so that tiles of equal times keep the frame's order.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return seconds[static_cast<std::size_t>(a)] > seconds[static_cast<std::size_t>(b)];
    });
    return order;
}

std::vector<double> TileCosts::Times() const {
    std::lock_guard<std::mutex> lock(mutex);
    return seconds;
}

void TileCosts::TakeTimes(const std::vector<double>& times) {
    std::lock_guard<std::mutex> lock(mutex);
    seconds = times;
    recordedCount = static_cast<int>(times.size());
}

void TileCosts::Record(int tile, int tileCount, double tileSeconds) {
    std::lock_guard<std::mutex> lock(mutex);
    // A different tile count drops every old time, since tile numbers mean other pixels in another
    // grid; until each requested tile is recorded again, Order returns its list unchanged.
    if (tileCount != recordedCount) {
        recordedCount = tileCount;
        seconds.assign(static_cast<std::size_t>(tileCount), -1.0);
    }
    if (tile >= 0 && tile < tileCount) seconds[static_cast<std::size_t>(tile)] = tileSeconds;
}
