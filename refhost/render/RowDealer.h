#pragma once
// Deals the rows of an image to render threads through a fixed number of lanes. Lane k owns rows
// k, k + lanes, k + 2 lanes, ... and renders them in that order on state of its own (a clone of
// the atmosphere); a thread takes whichever free lane has the first next row, renders that row and
// gives the lane back. A lane is never on two threads at once, and what each lane renders, and in
// which order, does not depend on the number of threads or on their timing.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <utility>
#include <vector>

class RowDealer {
public:
    RowDealer(int lanes, int rows);

    // The next row and its lane; waits while every lane with rows left is taken. False once all
    // rows are dealt (or dealing stopped).
    bool Take(int* lane, int* row);
    // The lane's row is done: the lane is free for its next row.
    void Return(int lane, int row);
    // No more rows are dealt (a row failed); threads waiting in Take return false.
    void Stop();

private:
    using Entry = std::pair<int, int>;  // (next row, lane)
    std::mutex mutex;
    std::condition_variable laneFreed;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> freeLanes;
    int lanes;
    int rows;
    int undealt;
    bool stopped = false;
};
