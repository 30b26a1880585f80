#pragma once
// Test seam of the debug log: where entries go. The host never sees it.
#include <string>

extern const char* const kDefaultDebugLogPath;

void SetDebugLogPath(const std::string& path);  // an empty path restores the default
const std::string& DebugLogPath();
