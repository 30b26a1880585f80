// The four exports a host looks up by name, with C linkage, and the factory behind Plugin().
#include <cstring>
#include <new>

#include "SAOcean.h"
#include "host/Plugin.h"

#if defined(_WIN32)
#define OCEAN_EXPORT extern "C" __declspec(dllexport)
#else
#define OCEAN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
constexpr double kInterfaceVersion = 3.0;  // the host plug-in interface the SDK describes

// The factory holds no data: a host may ask for any number of them and never releases one.
class SAOceanPlug : public Plugin {
public:
    unsigned int UniqueID() override { return SAOcean::kUniqueID; }
    int ObjectType() override { return SubAtmos::kObjectType; }
    unsigned int ObjectTypeFamily() override { return SubAtmos::kObjectTypeFamily; }
    Plugged* Create() override { return new (std::nothrow) SAOcean(); }
    char* TypeName() override {  // a new string: the host releases it with delete[]
        const char* text = "Example Ocean";
        char* copy = new (std::nothrow) char[std::strlen(text) + 1];
        if (copy) std::strcpy(copy, text);
        return copy;
    }
    int Flags() override { return 0; }
};
}  // namespace

OCEAN_EXPORT double Version() { return kInterfaceVersion; }

OCEAN_EXPORT const char* AboutString() {
    return "Example Ocean. A sub-atmosphere for the Volumetrics root, built against vq_fog_sdk.";
}

OCEAN_EXPORT int NumPlugs() { return 1; }

// The export shares its name with the host's factory class, which is reachable as "class Plugin".
OCEAN_EXPORT class Plugin* Plugin(int index) { return index == 0 ? new (std::nothrow) SAOceanPlug() : nullptr; }
