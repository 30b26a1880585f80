#include "refhost/serve/ConnectionThreads.h"

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> connection) {
    std::lock_guard<std::mutex> lock(mutex);
    joinEnded();
    if (running >= kMaxConnectionThreads) {
        waiting.push_back(std::move(connection));
        return;
    }
    ++running;
    const Threads::iterator self = threads.emplace(threads.end());
    *self = std::thread([this, self, first = std::move(connection)]() mutable { serve(std::move(first), self); });
}

// Runs the connection, then those that waited for a thread, and says it has ended.
void ConnectionThreads::serve(std::function<void()> connection, Threads::iterator self) {
    for (;;) {
        connection();
        std::lock_guard<std::mutex> lock(mutex);
        if (waiting.empty()) {
            --running;
            endedThreads.push_back(self);
            ended.notify_all();
            return;
        }
        connection = std::move(waiting.front());
        waiting.pop_front();
    }
}

// Threads that ended are joined as new ones start, so that a long session keeps none of them.
void ConnectionThreads::joinEnded() {
    for (const Threads::iterator thread : endedThreads) {
        thread->join();
        threads.erase(thread);
    }
    endedThreads.clear();
}

void ConnectionThreads::shutdown() {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait(lock, [this] { return running == 0; });
    joinEnded();
}
