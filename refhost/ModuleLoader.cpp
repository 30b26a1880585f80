#include "refhost/ModuleLoader.h"

#include <filesystem>
#include <memory>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

constexpr double kInterfaceVersion = 3.0;
using VersionFn = double (*)();
using AboutFn = const char* (*)();
using NumPlugsFn = int (*)();
using PluginFn = Plugin* (*)(int);

std::string lastLoadError() {
#if defined(_WIN32)
    return "error " + std::to_string(GetLastError());
#else
    const char* message = dlerror();
    return message ? message : "unknown error";
#endif
}

// The loader searches the library path for a bare name; a host opens the file it was given, so a
// name without a folder means the current one.
std::string fileToOpen(const std::string& path) {
    if (path.find('/') != std::string::npos || path.find('\\') != std::string::npos) return path;
    return "./" + path;
}

// Why the file could not be loaded: missing, not a module at all, or a module whose own
// libraries are missing (the loader names them).
std::string loadFailure(const std::string& path, const std::string& loaderMessage) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return "no such file";
    if (!std::filesystem::is_regular_file(path, ignored)) return "not a module (not a file)";
    if (loaderMessage.find(path) == std::string::npos &&
        loaderMessage.find("cannot open shared object") != std::string::npos)
        return loaderMessage;
    return "not a module (" + loaderMessage + ")";
}

std::string takeTypeName(Plugin* plugin) {
    std::unique_ptr<char[]> text(plugin->TypeName());
    return text ? std::string(text.get()) : std::string();
}

}  // namespace

LoadedModule::LoadedModule(const std::string& path) : path(path) {
#if defined(_WIN32)
    handle = reinterpret_cast<void*>(LoadLibraryA(fileToOpen(path).c_str()));
#else
    handle = dlopen(fileToOpen(path).c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (!handle) throw ModuleError(path + ": cannot load the module: " + loadFailure(path, lastLoadError()));

    auto versionFn = reinterpret_cast<VersionFn>(symbol("Version"));
    auto aboutFn = reinterpret_cast<AboutFn>(symbol("AboutString"));
    auto numPlugsFn = reinterpret_cast<NumPlugsFn>(symbol("NumPlugs"));
    version = versionFn();
    if (version != kInterfaceVersion)
        throw ModuleError(path + ": the module is built for plug-in interface " + std::to_string(version) +
                          "; expected 3.0");
    const char* text = aboutFn();
    about = text ? text : "";
    takeFactories(numPlugsFn());
}

LoadedModule::~LoadedModule() {
    // Objects created from the module must be gone before the code that runs them: the caller
    // destroys them first. The library itself stays mapped, as hosts keep plug-ins for the life of
    // the process; the core's registry still names its factories.
}

void* LoadedModule::symbol(const char* name) const {
#if defined(_WIN32)
    void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    void* address = dlsym(handle, name);
#endif
    if (!address)
        throw ModuleError(path + ": not a plug-in module: the export \"" + std::string(name) +
                          "\" is missing (expected Version, AboutString, NumPlugs and Plugin)");
    return address;
}

void LoadedModule::takeFactories(int count) {
    auto pluginFn = reinterpret_cast<PluginFn>(symbol("Plugin"));
    if (count < 0 || count > 1000)
        throw ModuleError(path + ": NumPlugs reports " + std::to_string(count) + " plug-in types");
    for (int i = 0; i < count; ++i) {
        Plugin* plugin = pluginFn(i);
        if (!plugin) throw ModuleError(path + ": Plugin(" + std::to_string(i) + ") gave no factory");
        RegisterPlugin(plugin);
        Factory factory{plugin, takeTypeName(plugin), {}};
        // The objects' own type names may differ from their factories'; ask one object.
        if (Plugged* probe = plugin->Create()) {
            factory.objectTypeName = probe->TypeName() ? probe->TypeName() : "";
            delete probe;
        }
        factories.push_back(factory);
    }
}

Plugged* LoadedModule::Create(const std::string& typeName) const {
    for (const Factory& f : factories)
        if (f.objectTypeName == typeName || f.typeName == typeName) return f.plugin->Create();
    return nullptr;
}
