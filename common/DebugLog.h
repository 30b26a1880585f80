#pragma once
// The module's debug log: every diagnostic appends one entry to a fixed file, opened in append mode
// for the entry and closed again. An entry is a single space, the message and two line ends; a
// file that cannot be opened is ignored. There are no levels.
#include <atomic>
#include <charconv>
#include <cstddef>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

void DebugLog(const char* message);
inline void DebugLog(const std::string& message) { DebugLog(message.c_str()); }

namespace debuglog {
// Texts and integers: what the diagnostics met on a ray's path are made of. They are written
// piece by piece without touching the heap, so that a layer that keeps meeting one costs its
// host's allocator nothing per ray.
template <class T>
constexpr bool kIsPlainPart = std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*> ||
                              (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                               !std::is_same_v<T, signed char> && !std::is_same_v<T, unsigned char>);

// One entry, opened and closed around its pieces.
class Entry {
public:
    Entry();
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    void Write(const char* text);
    template <class T>
    void Write(T value) {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits - 1, value);
        *written.ptr = '\0';
        Write(static_cast<const char*>(digits));
    }

private:
    void* file;
};
}  // namespace debuglog

// Streams every argument into one entry: DebugLogValues("Cleanup : ", count, " blocks").
template <class... Args>
void DebugLogValues(const Args&... parts) {
    if constexpr ((debuglog::kIsPlainPart<Args> && ...)) {
        debuglog::Entry entry;
        (entry.Write(parts), ...);
    } else {
        std::ostringstream text;
        text.imbue(std::locale::classic());  // plain decimal numbers, whatever the host's locale
        (text << ... << parts);
        DebugLog(text.str());
    }
}

// A diagnostic written at most once per process, whichever object meets it first. Constant
// initialised, so that loading the module runs nothing for it.
class LogOnce {
public:
    constexpr explicit LogOnce(const char* message) : message(message) {}
    void operator()() {
        // A plain load first: once written, the hot paths that meet the message pay no exchange.
        if (!written.load(std::memory_order_relaxed) && !written.exchange(true)) DebugLog(message);
    }

private:
    const char* message;
    std::atomic<bool> written{false};
};
