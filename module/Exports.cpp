// Factories first: once the export Plugin() is declared, the factory class is only reachable as
// "class Plugin".
#include "module/Factories.h"

#include "module/Exports.h"

VQ_EXPORT double Version() { return 3.0; }

VQ_EXPORT const char* AboutString() {
    return "Zarnholm Volumetrics. Volumetric fog, volumetrics root and isosurface layers for "
           "planet renders, by the Zarnholm volumetrics team.";
}

VQ_EXPORT int NumPlugs() { return 3; }

VQ_EXPORT class Plugin* Plugin(int index) { return CreateFactory(index); }
