#pragma once
// One plug-in type of a loaded module, as the checks see it: its factory and what kind of object
// its identity says it makes.
#include <cstdint>
#include <string>
#include <vector>

#include "host/Plugin.h"

enum class PlugKind { kAtmosphere, kSubAtmosphere, kOther };

const char* PlugKindName(PlugKind kind);  // "atmosphere", "sub-atmosphere", "plug-in"

struct PluginUnderTest {
    std::string module;  // the module file's name
    int index = 0;       // its index for Plugin()
    Plugin* factory = nullptr;
    std::string typeName;  // the factory's TypeName
    PlugKind kind = PlugKind::kOther;
    // Sub-atmosphere factories of every module under test, plugged into a root's slots.
    std::vector<Plugin*> subAtmosFactories;
};

struct CheckSettings {
    std::uint64_t seed = 1;
    double callSeconds = 5;  // what a single Fog or SkyColors call may take
    int rays = 48;           // random rays per parameter set
};

// Object types the host's identity fixes.
constexpr int kAtmosphereObjectType = 7;
constexpr int kSubAtmosObjectType = 9999999;
constexpr unsigned int kSubAtmosFamily = 0x10000000u;
