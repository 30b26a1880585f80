#pragma once
// Render threads that are always joined: a thread that cannot be started ends the others' work
// (through `stop`) and is reported as an error, instead of leaving joinable threads behind.
#include <functional>
#include <thread>

// How one thread is started; the default makes a std::thread. Tests put one that fails.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
std::thread StartThread(std::function<void()> body);

// Runs work(0) .. work(count - 1) on threads of their own and waits for all of them. When the k-th
// thread cannot be started, stop() is called, the threads already started are joined, and a
// std::runtime_error says which thread failed and why.
void RunOnThreads(int count, const std::function<void(int)>& work, const std::function<void()>& stop,
                  const std::function<void()>& whileWaiting = {}, const ThreadStarter& start = StartThread);
