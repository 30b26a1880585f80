/*
 * Starts the workers, runs whileWaiting on the calling thread, and joins every started worker on
 * the normal path and on both error paths.
 */
#include "refhost/render/WorkerThreads.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

namespace {
void joinAll(std::vector<std::thread>& threads) {
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
}
}  // namespace

void RunOnThreads(int count, const std::function<void(int)>& work, const std::function<void()>& stop,
                  const std::function<void()>& whileWaiting, const ThreadStarter& start) {
    std::vector<std::thread> threads;
    try {
        // Reserved up front so that push_back need not reallocate: a throw there would destroy a
        // running, unjoined thread, which ends the process.
        threads.reserve(static_cast<std::size_t>(count));
        for (int index = 0; index < count; ++index) threads.push_back(start([&work, index] { work(index); }));
    } catch (const std::exception& e) {
        stop();
        joinAll(threads);
        throw std::runtime_error("render thread " + std::to_string(threads.size() + 1) + " of " +
                                 std::to_string(count) + " could not be started: " + e.what());
    }
    try {
        if (whileWaiting) whileWaiting();
    } catch (...) {
        // stop() must come before the joins, which would otherwise wait until the workers had
        // finished all their work.
        stop();
        joinAll(threads);
        throw;
    }
    joinAll(threads);
}
