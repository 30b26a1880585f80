/*
 * Turns a module file into checked data in one pass: open the file, resolve the exports, compare
 * the interface version, copy the about text, then take the factories. A module built for another
 * version therefore throws before its NumPlugs or Plugin is called. Lookup and creation afterwards
 * use only the type list gathered here.
 */
#include "loader/LoadedModule.h"

#include "loader/ListingText.h"

namespace vqload {
namespace {
// More plug-in types than any module offers: NumPlugs answered garbage.
constexpr int kMostPlugTypes = 1000;
}  // namespace

LoadedModule::LoadedModule(const std::string& path) : LoadedModule(path, path) {}

// RequireExports reads file, so file must stay declared before exports in the class: members are
// initialised in declaration order.
LoadedModule::LoadedModule(const std::string& path, const std::string& name)
    : file(path, name), exports(RequireExports(file)) {
    version = exports.version();
    if (version != kInterfaceVersion)
        throw LoadError(name + ": the module is built for plug-in interface " + FormatNumber(version) + "; expected " +
                        FormatNumber(kInterfaceVersion));
    const char* text = exports.aboutString();
    about = text ? text : "";
    takeFactories(exports.numPlugs());
}

void LoadedModule::takeFactories(int count) {
    // Counts 0 to 1000 pass; 0 gives a module without types.
    if (count < 0 || count > kMostPlugTypes)
        throw LoadError(Path() + ": NumPlugs reports " + std::to_string(count) + " plug-in types");
    for (int i = 0; i < count; ++i) {
        Plugin* factory = exports.plugin(i);
        if (!factory) throw LoadError(Path() + ": Plugin(" + std::to_string(i) + ") gave no factory");
        RegisterPlugin(factory);
        types.push_back(DescribePlugType(i, *factory));
    }
}

const PlugType* LoadedModule::FindType(const std::string& typeName) const {
    for (const PlugType& type : types)
        if (type.IsNamed(typeName)) return &type;
    return nullptr;
}

Plugged* LoadedModule::Create(const std::string& typeName) const {
    const PlugType* type = FindType(typeName);
    return type ? type->Create() : nullptr;
}

}  // namespace vqload
