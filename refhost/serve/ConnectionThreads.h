#pragma once
// The server's connections, each on a thread of its own, so that sockets which send nothing or
// send slowly hold only their own thread until their read timeout and never keep a request of
// another client waiting. At most kMaxConnectionThreads run at once; connections beyond them wait
// in order for a thread to end.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

constexpr std::size_t kMaxConnectionThreads = 1024;

class ConnectionThreads : public httplib::TaskQueue {
public:
    ConnectionThreads() = default;
    ~ConnectionThreads() override;  // waits for every connection
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    void enqueue(std::function<void()> connection) override;
    // Waits until every connection taken so far has ended.
    void shutdown() override;

private:
    using Threads = std::list<std::thread>;
    void serve(std::function<void()> connection, Threads::iterator self);
    void joinEnded();

    std::mutex mutex;
    std::condition_variable ended;
    std::deque<std::function<void()>> waiting;
    Threads threads;
    std::vector<Threads::iterator> endedThreads;  // to be joined
    std::size_t running = 0;
};
