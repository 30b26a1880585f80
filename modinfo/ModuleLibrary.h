#pragma once
// A module file loaded by path, as a host loads it: dlopen on POSIX systems, LoadLibrary on
// Windows. The library stays loaded for the life of the process, since the factories and objects
// it hands out live in it.
#include <string>

class ModuleLibrary {
public:
    using AnyFunction = void (*)();

    // False with a description in *error when the file cannot be loaded.
    bool Open(const std::string& path, std::string* error);
    // The exported function of that name, or null.
    AnyFunction Function(const char* name) const;

private:
    void* handle = nullptr;
};
