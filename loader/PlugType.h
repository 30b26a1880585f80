#pragma once
// One plug-in type as its factory presents it: identity, type names, and objects made by name.
#include <string>

#include "host/Plugged.h"
#include "host/Plugin.h"

namespace vqload {

// The object type both atmospheres report, and the type and family every sub-atmosphere reports
// (and the root's slots ask for).
constexpr int kAtmosphereObjectType = 7;
constexpr int kSubAtmosphereObjectType = 9999999;
constexpr unsigned int kSubAtmosphereFamily = 0x10000000u;

struct PlugType {
    int index = 0;              // the argument of Plugin that gave the factory
    Plugin* factory = nullptr;  // never released: the factory interface has no destructor
    unsigned int uniqueID = 0;
    int objectType = 0;
    unsigned int family = 0;
    int flags = 0;
    std::string factoryTypeName;  // the factory's TypeName
    std::string objectTypeName;   // an object's TypeName, which may differ from its factory's

    bool IsAtmosphere() const { return objectType == kAtmosphereObjectType; }
    bool IsSubAtmosphere() const { return objectType == kSubAtmosphereObjectType && family == kSubAtmosphereFamily; }
    // A scene may name a type by its object's or its factory's type name.
    bool IsNamed(const std::string& typeName) const {
        return objectTypeName == typeName || factoryTypeName == typeName;
    }
    // A new object, owned by the caller (destroyed through its virtual destructor), or null.
    Plugged* Create() const { return factory->Create(); }
};

// Asks the factory only: identity, flags and its type name; the object's type name stays empty
// (for callers that make objects elsewhere, e.g. in a child process).
PlugType IdentifyFactory(int index, Plugin& factory);

// The factory's answers, and one object's type name (that object is destroyed again; with no
// object the object's type name stays empty).
PlugType DescribePlugType(int index, Plugin& factory);

// The factory's TypeName as a string, the factory's new text released; "" for none.
std::string TakeTypeName(Plugin& factory);

}  // namespace vqload
