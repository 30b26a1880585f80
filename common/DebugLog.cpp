#include "common/DebugLog.h"

#include <fstream>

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

void DebugLog(const std::string& message) {
    std::ofstream file(logPath(), std::ios::app);
    if (!file) return;
    file << ' ' << message << "\n\n";
}
