/*
 * Implements the three factories and the switch that makes them by index. Each Create goes through
 * created<>, which runs the construction inside Guarded under an entry of its own, and each
 * TypeName returns a fresh heap copy. Identity values come from the plug-in classes, so factory
 * and object share one definition.
 */
#include "module/Factories.h"

#include <cstring>
#include <new>

#include "common/EntryGuard.h"
#include "fog/AVolumetricFog.h"
#include "isosurface/SAIsosurface.h"
#include "root/AtmosRoot.h"

namespace {
// A creation that fails, in its allocation or in the object's constructor, gives null.
template <class Object>
Plugged* created(EntryPoint& entry) {
    Plugged* object = nullptr;
    // The nothrow form covers only a failed allocation; an exception from the constructor still
    // leaves the lambda and is left to Guarded.
    return Guarded(entry, [&] { object = new (std::nothrow) Object(); }) ? object : nullptr;
}

EntryPoint fogCreate("AVolumetricFogPlug::Create");
EntryPoint rootCreate("AtmosRootPlug::Create");
EntryPoint isosurfaceCreate("SAIsosurfacePlug::Create");

char* newString(const char* text) {
    // One more for the terminating zero: "Surface" takes 8 bytes. The caller owns the copy; null
    // means the allocation failed.
    const std::size_t size = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[size];
    if (copy) std::memcpy(copy, text, size);
    return copy;
}
}  // namespace

unsigned int AVolumetricFogPlug::UniqueID() { return AVolumetricFog::kUniqueID; }
int AVolumetricFogPlug::ObjectType() { return AVolumetricFog::kObjectType; }
Plugged* AVolumetricFogPlug::Create() { return created<AVolumetricFog>(fogCreate); }
char* AVolumetricFogPlug::TypeName() { return newString("VQ Volumetric Fog vq_fog_e5"); }
int AVolumetricFogPlug::Flags() { return 0; }

unsigned int AtmosRootPlug::UniqueID() { return AtmosRoot::kUniqueID; }
int AtmosRootPlug::ObjectType() { return AtmosRoot::kObjectType; }
Plugged* AtmosRootPlug::Create() { return created<AtmosRoot>(rootCreate); }
char* AtmosRootPlug::TypeName() { return newString("Volumetrics"); }
int AtmosRootPlug::Flags() { return 0; }

unsigned int SAIsosurfacePlug::UniqueID() { return SAIsosurface::kUniqueID; }
int SAIsosurfacePlug::ObjectType() { return SubAtmos::kObjectType; }
unsigned int SAIsosurfacePlug::ObjectTypeFamily() { return SubAtmos::kObjectTypeFamily; }
Plugged* SAIsosurfacePlug::Create() { return created<SAIsosurface>(isosurfaceCreate); }
char* SAIsosurfacePlug::TypeName() { return newString("Surface"); }
int SAIsosurfacePlug::Flags() { return 0; }

// The cases must cover 0 up to NumPlugs() - 1, now 0 to 2: LoadedModule refuses a module that
// returns null for an index it counted.
Plugin* CreateFactory(int index) {
    switch (index) {
        case 0: return new (std::nothrow) AVolumetricFogPlug();
        case 1: return new (std::nothrow) AtmosRootPlug();
        case 2: return new (std::nothrow) SAIsosurfacePlug();
        default: return nullptr;
    }
}
