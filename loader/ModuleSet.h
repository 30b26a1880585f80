#pragma once
// The modules a host has loaded, and the plug-in types they offer together. A type is created by
// name, so a name may be offered once only: a second module offering it is refused.
#include <memory>
#include <string>
#include <vector>

#include "loader/LoadedModule.h"

namespace vqload {

class ModuleSet {
public:
    // Loads the file and adds its types. Throws LoadError when the path was added before, when
    // the module cannot be loaded (LoadedModule) or when it offers a type name already offered,
    // by itself or by a module added before.
    const LoadedModule& Add(const std::string& path);
    // Opened by path, named as the user gave it (ModuleFile).
    const LoadedModule& Add(const std::string& path, const std::string& name);

    const std::vector<std::unique_ptr<LoadedModule>>& Modules() const { return modules; }
    // Every type of every module, in the order the modules were added.
    std::vector<const PlugType*> Types() const;
    // The type named so, or null; *owner, when given, is set to the module offering it.
    const PlugType* FindType(const std::string& typeName, const LoadedModule** owner = nullptr) const;
    // A new object of the type named so, owned by the caller, or null when no module offers it.
    Plugged* Create(const std::string& typeName) const;
    // The modules' paths, joined by ", ", for messages.
    std::string Paths() const;

private:
    void refuseLoadedTwice(const std::string& path) const;
    void refuseOfferedTwice(const LoadedModule& module) const;

    std::vector<std::unique_ptr<LoadedModule>> modules;
};

}  // namespace vqload
