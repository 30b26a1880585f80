/*
 * Keeps the free lanes in a mutex-guarded heap ordered by next row; Take pops the first, and
 * Return pushes the lane back with its row advanced by the lane count.
 */
#include "refhost/render/RowDealer.h"

RowDealer::RowDealer(int lanes, int rows) : lanes(lanes), rows(rows), undealt(rows > 0 ? rows : 0) {
    for (int lane = 0; lane < lanes && lane < rows; ++lane) freeLanes.push({lane, lane});
}

bool RowDealer::Take(int* lane, int* row) {
    std::unique_lock<std::mutex> lock(mutex);
    laneFreed.wait(lock, [this] { return stopped || undealt == 0 || !freeLanes.empty(); });
    if (stopped || freeLanes.empty()) return false;
    *row = freeLanes.top().first;
    *lane = freeLanes.top().second;
    freeLanes.pop();
    --undealt;
    return true;
}

void RowDealer::Return(int lane, int row) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        const int next = row + lanes;
        if (next < rows) freeLanes.push({next, lane});
    }
    // Notifies even when the lane has no row left, because waiters must also wake to find undealt
    // at 0.
    laneFreed.notify_all();
}

void RowDealer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
    }
    laneFreed.notify_all();
}
