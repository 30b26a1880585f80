#pragma once
// A module file loaded by path, as a host loads it: dlopen on POSIX systems, LoadLibrary on
// Windows. The library stays loaded for the life of the process, since the factories and objects
// it hands out run its code.
#include <stdexcept>
#include <string>

namespace vqload {

// What went wrong while loading a module, naming the file: the message is meant for the user.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ModuleFile {
public:
    using AnyFunction = void (*)();

    // Loads the file; a name without a folder means the one in the current folder, not one on the
    // library path. Throws LoadError "PATH: cannot load the module: WHY", WHY telling a missing
    // file from one that is no module and from a module whose own libraries are missing.
    explicit ModuleFile(const std::string& path);
    // The same, named in messages and by Path() as `name` (as a user gave it): a host that has
    // left the folder the name is relative to opens the file by its resolved path.
    ModuleFile(const std::string& path, const std::string& name);

    const std::string& Path() const { return path; }
    // The exported function of that name, or null.
    AnyFunction Function(const char* name) const;

private:
    std::string path;
    void* handle = nullptr;
};

}  // namespace vqload
