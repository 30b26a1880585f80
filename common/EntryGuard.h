#pragma once
// The module's boundary is a wall for exceptions. On 32-bit Windows every image carries its own C++
// runtime, so an exception that leaves the module cannot be caught by the host and ends its
// process. Every entry point a host or the root calls runs its work through Guarded, which
// catches whatever is thrown, writes the first failure of that entry point to the debug log once
// per process with the exception's text, and tells the caller to take its fallback.

#include <atomic>

// The text of the exception being handled; only inside a handler.
const char* CurrentExceptionText() noexcept;

// One entry point of the module, named as the log shows it ("AVolumetricFog::Fog"). Constant
// initialised, so that loading the module runs nothing for it.
class EntryPoint {
public:
    constexpr explicit EntryPoint(const char* name) : name(name) {}
    // Writes "NAME failed: TEXT" the first time only.
    void Failed(const char* text) noexcept;

private:
    const char* name;
    std::atomic<bool> logged{false};
};

// Runs work(); true when it returned, false when it threw (the failure logged once).
template <class Work>
bool Guarded(EntryPoint& entry, Work&& work) noexcept {
    try {
        work();
        return true;
    } catch (...) {
        entry.Failed(CurrentExceptionText());
        return false;
    }
}
