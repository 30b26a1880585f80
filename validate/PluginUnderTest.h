#pragma once
// One plug-in type of a loaded module, as the checks see it: its factory and what kind of object
// its identity says it makes.
#include <cstdint>
#include <string>
#include <vector>

#include "host/Color.h"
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

// A parameter the user fixed for the whole run (--set "Name=value"): every parameter set keeps it.
struct FixedParameter {
    std::string name;
    Color value;       // a number is grey
    std::string text;  // as given, for messages
};

struct CheckSettings {
    std::uint64_t seed = 1;
    double callSeconds = 5;  // what a single Fog or SkyColors call may take
    int rays = 0;            // rays per family and parameter set; 0: as many as fit in raySeconds
    double raySeconds = 1;   // what the rays of one check may take when rays is 0
    std::vector<FixedParameter> fixed;
    // Ray families left out, since the plug-in crashed or hung on one in an earlier check (reported there).
    std::vector<std::string> leftOutFamilies;
};

// Object types the host's identity fixes.
constexpr int kAtmosphereObjectType = 7;
constexpr int kSubAtmosObjectType = 9999999;
constexpr unsigned int kSubAtmosFamily = 0x10000000u;
