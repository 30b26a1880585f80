#pragma once
// The module's debug log in a serve session. Every pass adds the statistics of its clones (some
// kilobytes an edit), so a long session would grow the log without end: once the session has added
// more than its allowance, the log is cut back to what it held when the session began.
#include <cstdint>
#include <string>

constexpr std::uintmax_t kServeLogAllowance = 1024 * 1024;

class DebugLogBound {
public:
    explicit DebugLogBound(std::string path, std::uintmax_t allowance = kServeLogAllowance);

    // Called between renders, while nothing writes to the log.
    void Keep() const;

private:
    std::string path;
    std::uintmax_t startSize;
    std::uintmax_t allowance;
};
