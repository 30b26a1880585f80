#include "common/DebugLog.h"

#include <cstdio>

#include "common/DebugLogPath.h"

const char* const kDefaultDebugLogPath = "c:\\qelvo\\zarnholm\\log.txt";

namespace {
std::string& logPath() {
    static std::string path = kDefaultDebugLogPath;
    return path;
}
}  // namespace

void SetDebugLogPath(const std::string& path) { logPath() = path.empty() ? kDefaultDebugLogPath : path; }

const std::string& DebugLogPath() { return logPath(); }

// C stdio rather than a file stream: opening an entry must not allocate through the C++ heap.
// Text mode, as a host's own log: a line end is written as the platform writes it.
debuglog::Entry::Entry() : file(std::fopen(logPath().c_str(), "a")) { Write(" "); }

debuglog::Entry::~Entry() {
    if (!file) return;
    Write("\n\n");
    std::fclose(static_cast<std::FILE*>(file));
}

void debuglog::Entry::Write(const char* text) {
    if (file) std::fputs(text, static_cast<std::FILE*>(file));
}

void DebugLog(const char* message) {
    debuglog::Entry entry;
    entry.Write(message);
}
