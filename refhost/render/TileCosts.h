#pragma once
// What each tile of a frame took when it was last rendered, and the order that starts the dearest
// tiles first. A tile is traced by one thread from start to end (its caches carry from ray to ray),
// so a frame on many threads ends no sooner than its dearest tile: taken last, that tile leaves the
// other threads idle while it runs. Which tiles are dear is known only once they are traced; a
// frame rendered again (the next frame of a sequence, the rounds of --compare-threads) is alike,
// and takes its tiles in the order the last one's times give. The order never changes a pixel.
#include <cstddef>
#include <mutex>
#include <vector>

class TileCosts {
public:
    // The tiles to take, dearest first by the times recorded for a grid of this many tiles; as
    // given while some tile has no time yet (the first frame), or the grid has changed.
    std::vector<int> Order(const std::vector<int>& tiles, int tileCount) const;
    // Called by the render threads as each tile ends.
    void Record(int tile, int tileCount, double seconds);
    // The times by tile number (negative: none), to hand to another process, and taken from one.
    std::vector<double> Times() const;
    void TakeTimes(const std::vector<double>& times);

private:
    mutable std::mutex mutex;
    int recordedCount = 0;        // tiles of the grid the times belong to
    std::vector<double> seconds;  // by tile number; negative: not recorded
};
