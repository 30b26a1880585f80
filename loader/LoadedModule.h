#pragma once
// A module as a host takes it in: the file loaded, its four exports found, the interface version
// checked and one factory taken per plug-in type.
#include <string>
#include <vector>

#include "loader/ModuleExports.h"
#include "loader/ModuleFile.h"
#include "loader/PlugType.h"

namespace vqload {

// The version of the host plug-in interface a module must be built for.
constexpr double kInterfaceVersion = 3.0;

class LoadedModule {
public:
    // Each factory is registered with the core, so that Clone can reach it. Throws LoadError
    // naming the file: it cannot be loaded, lacks an export, is built for another interface, or
    // a plug-in type gives no factory.
    explicit LoadedModule(const std::string& path);
    // Opened by path, named as the user gave it (ModuleFile).
    LoadedModule(const std::string& path, const std::string& name);

    const std::string& Path() const { return file.Path(); }
    const ModuleExports& Exports() const { return exports; }
    double Version() const { return version; }
    const std::string& About() const { return about; }
    const std::vector<PlugType>& Types() const { return types; }

    // The type named so (by its object's or its factory's type name), or null.
    const PlugType* FindType(const std::string& typeName) const;
    // A new object of that type, owned by the caller, or null when the module offers no such type.
    Plugged* Create(const std::string& typeName) const;

private:
    void takeFactories(int count);

    ModuleFile file;
    ModuleExports exports;
    double version = 0;
    std::string about;
    std::vector<PlugType> types;
};

}  // namespace vqload
