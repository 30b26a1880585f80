#pragma once
// The module's debug log: every diagnostic appends one entry to a fixed file, opened in append mode
// for the entry and closed again. An entry is a single space, the message and two line ends; a
// file that cannot be opened is ignored. There are no levels.
#include <atomic>
#include <locale>
#include <sstream>
#include <string>

void DebugLog(const std::string& message);

// Streams every argument into one entry: DebugLogValues("Cleanup : ", count, " blocks").
template <class... Args>
void DebugLogValues(const Args&... parts) {
    std::ostringstream text;
    text.imbue(std::locale::classic());  // plain decimal numbers, whatever the host's locale
    (text << ... << parts);
    DebugLog(text.str());
}

// A diagnostic written at most once per process, whichever object meets it first.
class LogOnce {
public:
    explicit LogOnce(const char* message) : message(message) {}
    void operator()() {
        // A plain load first: once written, the hot paths that meet the message pay no exchange.
        if (!written.load(std::memory_order_relaxed) && !written.exchange(true)) DebugLog(message);
    }

private:
    const char* message;
    std::atomic<bool> written{false};
};
