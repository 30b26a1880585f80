#pragma once
// The module's four exports, with C linkage. The host finds them by these names.
#if defined(_WIN32)
#define VQ_EXPORT extern "C" __declspec(dllexport)
#else
#define VQ_EXPORT extern "C" __attribute__((visibility("default")))
#endif

class Plugin;

// Constants: nothing in them can throw.
VQ_EXPORT double Version() noexcept;
VQ_EXPORT const char* AboutString() noexcept;
VQ_EXPORT int NumPlugs() noexcept;
// The exported function shares its name with the host's factory class. Null for an unknown index
// and for a factory that cannot be made.
VQ_EXPORT class Plugin* Plugin(int index) noexcept;
