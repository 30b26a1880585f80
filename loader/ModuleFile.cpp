#include "loader/ModuleFile.h"

#include <filesystem>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vqload {
namespace {

#if defined(_WIN32)
constexpr const char* kCurrentFolder = ".\\";
#else
constexpr const char* kCurrentFolder = "./";
#endif

// The system loader searches its library path for a bare name; a host opens the file it was
// given, so a name without a folder means the current one.
std::string fileToOpen(const std::string& path) {
    if (path.find('/') != std::string::npos || path.find('\\') != std::string::npos) return path;
    return kCurrentFolder + path;
}

void* openLibrary(const std::string& file) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(LoadLibraryA(file.c_str()));
#else
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

std::string lastLoadError() {
#if defined(_WIN32)
    return "error " + std::to_string(GetLastError());
#else
    const char* message = dlerror();
    return message ? message : "unknown error";
#endif
}

// Why the file could not be loaded: missing, not a module at all, or a module whose own
// libraries are missing (the system loader names them).
std::string loadFailure(const std::string& path, std::string loaderMessage, const std::string& name) {
    // The system loader names the file it opened; the message names it as the user did.
    const std::string opened = fileToOpen(path), named = fileToOpen(name);
    for (std::size_t at = loaderMessage.find(opened); opened != named && at != std::string::npos;
         at = loaderMessage.find(opened, at + named.size()))
        loaderMessage.replace(at, opened.size(), named);
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return "no such file";
    if (!std::filesystem::is_regular_file(path, ignored)) return "not a module (not a file)";
    if (loaderMessage.find(named) == std::string::npos &&
        loaderMessage.find("cannot open shared object") != std::string::npos)
        return loaderMessage;
    return "not a module (" + loaderMessage + ")";
}

}  // namespace

ModuleFile::ModuleFile(const std::string& path) : ModuleFile(path, path) {}

ModuleFile::ModuleFile(const std::string& path, const std::string& name)
    : path(name), handle(openLibrary(fileToOpen(path))) {
    if (!handle) throw LoadError(name + ": cannot load the module: " + loadFailure(path, lastLoadError(), name));
}

ModuleFile::AnyFunction ModuleFile::Function(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<AnyFunction>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return reinterpret_cast<AnyFunction>(dlsym(handle, name));
#endif
}

}  // namespace vqload
