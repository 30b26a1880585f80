// Rows dealt through lanes: every row once, each lane's rows in order, on any number of threads.
#include "refhost/render/RowDealer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {
struct Dealt {
    int lane;
    int row;
};

// Each thread takes, "renders" and returns rows until none is left; what each lane saw, in order.
std::vector<std::vector<int>> deal(int lanes, int rows, int threads) {
    RowDealer dealer(lanes, rows);
    std::mutex mutex;
    std::vector<std::vector<int>> seen(static_cast<std::size_t>(lanes));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            int lane = 0, row = 0;
            while (dealer.Take(&lane, &row)) {
                {
                    // One mutex guards every lane's list, because the workers append concurrently.
                    std::lock_guard<std::mutex> lock(mutex);
                    seen[static_cast<std::size_t>(lane)].push_back(row);
                }
                // The row is recorded before its lane goes back: returned first, the lane could
                // pass to another thread, which might record a later row ahead of this one.
                dealer.Return(lane, row);
            }
        });
    // Joining ends all use of the locals captured by reference and makes the unlocked read of the
    // result safe.
    for (std::thread& w : workers) w.join();
    return seen;
}
}  // namespace

TEST(RowDealer, EveryRowOnceAndEachLanesRowsInOrderWhateverTheThreads) {
    struct Case {
        int lanes, rows, threads;
    };
    // With 64 lanes and 9 rows, lanes 9 to 63 must stay empty; with one lane, three threads
    // compete for it.
    for (const Case& c : {Case{5, 23, 1}, Case{5, 23, 3}, Case{5, 23, 8}, Case{64, 9, 4}, Case{1, 7, 3}}) {
        SCOPED_TRACE(testing::Message() << c.lanes << " lanes, " << c.rows << " rows, " << c.threads << " threads");
        const std::vector<std::vector<int>> seen = deal(c.lanes, c.rows, c.threads);
        for (int lane = 0; lane < c.lanes; ++lane) {
            std::vector<int> expected;
            // Lane 2 of 5 with 23 rows expects 2, 7, 12, 17, 22.
            for (int row = lane; row < c.rows; row += c.lanes) expected.push_back(row);
            EXPECT_EQ(seen[static_cast<std::size_t>(lane)], expected) << "lane " << lane;
        }
    }
}

TEST(RowDealer, AfterStopNoRowIsDealt) {
    RowDealer dealer(4, 100);
    int lane = 0, row = 0;
    ASSERT_TRUE(dealer.Take(&lane, &row));
    EXPECT_EQ(row, 0);
    // Ninety-nine rows are still undealt here, so the refusal below comes from stopping, not from
    // running out.
    dealer.Stop();
    EXPECT_FALSE(dealer.Take(&lane, &row));
}
