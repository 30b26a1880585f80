// Factories first: once the export Plugin() is declared, the factory class is only reachable as
// "class Plugin".
#include "module/Factories.h"

#include "module/Exports.h"

#include "common/EntryGuard.h"

VQ_EXPORT double Version() noexcept { return 3.0; }

VQ_EXPORT const char* AboutString() noexcept {
    return "Zarnholm Volumetrics. Volumetric fog, volumetrics root and isosurface layers for "
           "planet renders, by the Zarnholm volumetrics team.";
}

VQ_EXPORT int NumPlugs() noexcept { return 3; }

namespace {
EntryPoint pluginEntry("Plugin");
}  // namespace

VQ_EXPORT class Plugin* Plugin(int index) noexcept {
    class Plugin* factory = nullptr;
    return Guarded(pluginEntry, [&] { factory = CreateFactory(index); }) ? factory : nullptr;
}
