#pragma once
// The module file, loaded as a host does: through its four exports only.
#include <stdexcept>
#include <string>
#include <vector>

#include "host/Plugin.h"

class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LoadedModule {
public:
    // Opens the library, checks the interface version and takes one factory per plug-in type;
    // each factory is registered with the core, so that Clone can reach it. Throws ModuleError.
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    struct Factory {
        Plugin* plugin;
        std::string typeName;        // the factory's TypeName
        std::string objectTypeName;  // the TypeName of an object it creates
    };

    // A new object of the plug-in type whose factory or object type name is typeName, or null.
    Plugged* Create(const std::string& typeName) const;
    const std::vector<Factory>& Factories() const { return factories; }
    const std::string& Path() const { return path; }
    double Version() const { return version; }
    const std::string& About() const { return about; }

private:
    void* symbol(const char* name) const;
    void takeFactories(int count);

    std::string path;
    void* handle = nullptr;
    double version = 0;
    std::string about;
    std::vector<Factory> factories;
};
