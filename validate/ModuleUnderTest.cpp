#include "validate/ModuleUnderTest.h"

#include <dlfcn.h>

#include <memory>

#include "validate/Isolation.h"

namespace {
constexpr double kInterfaceVersion = 3.0;
constexpr int kMostPlugInTypes = 1000;

void* symbol(void* handle, const char* name, std::string* missing) {
    void* address = dlsym(handle, name);
    if (!address) *missing += std::string(missing->empty() ? "" : ", ") + name;
    return address;
}
}  // namespace

bool OpenModule(const std::string& path, ModuleExports* exports, std::string* error) {
    // A bare file name would be searched for on the library path; a module is named by its file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        *error = std::string("cannot load the module: ") + (why ? why : "dlopen failed");
        return false;
    }
    std::string missing;
    exports->version = reinterpret_cast<double (*)()>(symbol(handle, "Version", &missing));
    exports->about = reinterpret_cast<const char* (*)()>(symbol(handle, "AboutString", &missing));
    exports->numPlugs = reinterpret_cast<int (*)()>(symbol(handle, "NumPlugs", &missing));
    exports->plugin = reinterpret_cast<Plugin* (*)(int)>(symbol(handle, "Plugin", &missing));
    if (!missing.empty()) {
        *error = "not a plug-in module: the exports " + missing +
                 " are missing (a module exports Version, AboutString, NumPlugs and Plugin with C linkage)";
        return false;
    }
    return true;
}

CheckResult CheckExports(const ModuleExports& e) {
    NoteCall("Version");
    const double version = e.version();
    Require(version == kInterfaceVersion && e.version() == version,
            "Version returned " + std::to_string(version) + ": a module for this host returns 3.0, every time");
    NoteCall("AboutString");
    const char* about = e.about();
    Require(about != nullptr, "AboutString returned null: it returns a constant text about the module");
    NoteCall("NumPlugs");
    const int count = e.numPlugs();
    Require(count >= 0 && count <= kMostPlugInTypes && e.numPlugs() == count,
            "NumPlugs returned " + std::to_string(count) + ": the number of plug-in types, the same every time");
    for (int i = 0; i < count; ++i) {
        NoteCall("Plugin with an index below NumPlugs");
        Require(e.plugin(i) != nullptr,
                "Plugin(" + std::to_string(i) + ") returned null: every index below NumPlugs " + "gives a factory");
    }
    NoteCall("Plugin with an index outside 0 to NumPlugs - 1");
    Require(e.plugin(count) == nullptr && e.plugin(-1) == nullptr,
            "Plugin(" + std::to_string(count) +
                ") or Plugin(-1) returned a factory: an index outside 0 to NumPlugs - 1 "
                "gives null");
    return {Outcome::kPass, "Version 3.0, " + std::to_string(count) + " plug-in types, no factory beyond them"};
}

std::vector<PluginUnderTest> ListPlugins(const ModuleExports& e, const std::string& moduleName) {
    std::vector<PluginUnderTest> plugins;
    const int count = e.numPlugs();
    for (int i = 0; i < count; ++i) {
        Plugin* factory = e.plugin(i);
        RegisterPlugin(factory);
        PluginUnderTest p;
        p.module = moduleName;
        p.index = i;
        p.factory = factory;
        std::unique_ptr<char[]> name(factory->TypeName());
        p.typeName = name ? name.get() : "";
        const int type = factory->ObjectType();
        p.kind = type == kSubAtmosObjectType     ? PlugKind::kSubAtmosphere
                 : type == kAtmosphereObjectType ? PlugKind::kAtmosphere
                                                 : PlugKind::kOther;
        plugins.push_back(p);
    }
    return plugins;
}
