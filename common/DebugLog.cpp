#include "common/DebugLog.h"

#include <cstdio>
#include <mutex>

#include "common/DebugLogPath.h"

const char* const kDefaultDebugLogPath = "c:\\qelvo\\zarnholm\\log.txt";

namespace {
// One entry at a time: render threads may meet diagnostics together, and an append is not atomic
// everywhere (under msvcrt two entries written at once can land on one place and one is lost).
std::mutex entryMutex;

std::string& logPath() {
    static std::string path = kDefaultDebugLogPath;
    return path;
}
}  // namespace

void SetDebugLogPath(const std::string& path) { logPath() = path.empty() ? kDefaultDebugLogPath : path; }

const std::string& DebugLogPath() { return logPath(); }

// C stdio rather than a file stream: opening an entry must not allocate through the C++ heap.
// Text mode, as a host's own log: a line end is written as the platform writes it.
debuglog::Entry::Entry() {
    entryMutex.lock();
    file = std::fopen(logPath().c_str(), "a");
    Write(" ");
}

debuglog::Entry::~Entry() {
    if (file) {
        Write("\n\n");
        std::fclose(static_cast<std::FILE*>(file));
    }
    entryMutex.unlock();
}

void debuglog::Entry::Write(const char* text) {
    if (file) std::fputs(text, static_cast<std::FILE*>(file));
}

void DebugLog(const char* message) {
    debuglog::Entry entry;
    entry.Write(message);
}
