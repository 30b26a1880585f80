#include "common/EntryGuard.h"

#include <exception>

#include "common/DebugLog.h"

const char* CurrentExceptionText() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();  // the handler of the caller keeps the exception, and its text, alive
    } catch (...) {
        return "an exception of unknown type";
    }
}

void EntryPoint::Failed(const char* text) noexcept {
    if (logged.load(std::memory_order_relaxed) || logged.exchange(true)) return;
    try {
        DebugLogValues(name, " failed: ", text);
    } catch (...) {
        // The log is only a witness: a log that cannot be written leaves the fallback as it is.
    }
}
