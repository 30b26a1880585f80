/*
 * Loads a plug-in module, tests what its exports answer and turns its factories into a list the
 * checks can work through. OpenModule fills the ModuleUnderTest, CheckExports calls through the
 * exports it found, and ListPlugins then asks for each factory again and records its type.
 * ListPlugins repeats none of the tests, so it relies on exports that passed CheckExports.
 */
#include "validate/ModuleUnderTest.h"

#include <memory>

#include "loader/LoadedModule.h"
#include "loader/PlugType.h"

#include "validate/Isolation.h"

namespace {
constexpr int kMostPlugInTypes = 1000;
}  // namespace

bool OpenModule(const std::string& path, ModuleUnderTest* module, std::string* error) {
    // Only a LoadError becomes a message; another exception passes on to the caller.
    try {
        module->file = std::make_unique<vqload::ModuleFile>(path);
    } catch (const vqload::LoadError& e) {
        *error = e.what();
        return false;
    }
    std::vector<std::string> missing;
    module->exports = vqload::FindExports(*module->file, &missing);
    if (!missing.empty()) {
        std::string names;
        // Two missing exports read "Version, NumPlugs": the separator is left out before the
        // first.
        for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
        *error = "not a plug-in module: the exports " + names +
                 " are missing (a module exports Version, AboutString, NumPlugs and Plugin with C linkage)";
        return false;
    }
    return true;
}

// Each NoteCall stands before the call it names, so the latest note tells which one the module was
// in.
CheckResult CheckExports(const vqload::ModuleExports& e) {
    NoteCall("Version");
    const double version = e.version();
    Require(version == vqload::kInterfaceVersion && e.version() == version,
            "Version returned " + std::to_string(version) + ": a module for this host returns 3.0, every time");
    NoteCall("AboutString");
    const char* about = e.aboutString();
    Require(about != nullptr, "AboutString returned null: it returns a constant text about the module");
    NoteCall("NumPlugs");
    const int count = e.numPlugs();
    // The upper bound also keeps a garbage count from driving the loop below.
    Require(count >= 0 && count <= kMostPlugInTypes && e.numPlugs() == count,
            "NumPlugs returned " + std::to_string(count) + ": the number of plug-in types, the same every time");
    for (int i = 0; i < count; ++i) {
        NoteCall("Plugin with an index below NumPlugs");
        Require(e.plugin(i) != nullptr,
                "Plugin(" + std::to_string(i) + ") returned null: every index below NumPlugs " + "gives a factory");
    }
    NoteCall("Plugin with an index outside 0 to NumPlugs - 1");
    // With a count of 0 this asks for Plugin(0) and Plugin(-1), so an empty module is tested too.
    Require(e.plugin(count) == nullptr && e.plugin(-1) == nullptr,
            "Plugin(" + std::to_string(count) +
                ") or Plugin(-1) returned a factory: an index outside 0 to NumPlugs - 1 "
                "gives null");
    return {Outcome::kPass, "Version 3.0, " + std::to_string(count) + " plug-in type(s), no factory beyond them"};
}

std::vector<PluginUnderTest> ListPlugins(const vqload::ModuleExports& e, const std::string& moduleName) {
    std::vector<PluginUnderTest> plugins;
    const int count = e.numPlugs();
    for (int i = 0; i < count; ++i) {
        // Used without a null test, as CheckExports has required a factory for every index below
        // the count.
        Plugin* factory = e.plugin(i);
        RegisterPlugin(factory);
        PluginUnderTest p;
        p.module = moduleName;
        p.index = i;
        p.factory = factory;
        p.typeName = vqload::TakeTypeName(*factory);
        const int type = factory->ObjectType();
        p.kind = type == kSubAtmosObjectType     ? PlugKind::kSubAtmosphere
                 : type == kAtmosphereObjectType ? PlugKind::kAtmosphere
                                                 : PlugKind::kOther;
        plugins.push_back(p);
    }
    return plugins;
}
