/*
 * Loads a library and looks up its functions, with one body for Windows and one for POSIX. Open
 * stores the handle that Function searches, so until Open has succeeded Function returns null.
 */
#include "modinfo/ModuleLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(_WIN32)
bool ModuleLibrary::Open(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        if (error) *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return false;
    }
    handle = reinterpret_cast<void*>(module);
    return true;
}

ModuleLibrary::AnyFunction ModuleLibrary::Function(const char* name) const {
    if (!handle) return nullptr;
    FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
    return reinterpret_cast<AnyFunction>(proc);
}
#else
bool ModuleLibrary::Open(const std::string& path, std::string* error) {
    // A bare file name would be searched for on the library path; a module is named by its file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved symbol fail here, not at a later call; RTLD_LOCAL keeps this
    // module's names from resolving symbols of libraries loaded later.
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Reading dlerror also clears it, so the one result is kept for both uses.
        const char* why = dlerror();
        if (error) *error = why ? why : "dlopen failed";
        return false;
    }
    return true;
}

ModuleLibrary::AnyFunction ModuleLibrary::Function(const char* name) const {
    if (!handle) return nullptr;
    return reinterpret_cast<AnyFunction>(dlsym(handle, name));
}
#endif
