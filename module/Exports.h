#pragma once
// The module's four exports, with C linkage. The host finds them by these names.
#if defined(_WIN32)
#define VQ_EXPORT extern "C" __declspec(dllexport)
#else
#define VQ_EXPORT extern "C" __attribute__((visibility("default")))
#endif

class Plugin;

VQ_EXPORT double Version();
VQ_EXPORT const char* AboutString();
VQ_EXPORT int NumPlugs();
// The exported function shares its name with the host's factory class.
VQ_EXPORT class Plugin* Plugin(int index);
