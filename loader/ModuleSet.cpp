/*
 * Keeps the loaded modules in the order they were added and searches them in that order by type
 * name. Add loads a module completely, tests its names against the earlier modules and against its
 * own other types, and stores it only then. Since no accepted name is offered twice, the first
 * match in FindType is the only one, and Create relies on that.
 */
#include "loader/ModuleSet.h"

#include "loader/ListingText.h"

namespace vqload {
namespace {
// An empty object name is left out because IsNamed("") matches any type that also has none: two
// types that gave no object would otherwise be refused as duplicates.
std::vector<std::string> namesOf(const PlugType& type) {
    if (type.objectTypeName == type.factoryTypeName || type.objectTypeName.empty()) return {type.factoryTypeName};
    return {type.objectTypeName, type.factoryTypeName};
}
}  // namespace

const LoadedModule& ModuleSet::Add(const std::string& path) { return Add(path, path); }

const LoadedModule& ModuleSet::Add(const std::string& path, const std::string& name) {
    refuseLoadedTwice(name);
    auto module = std::make_unique<LoadedModule>(path, name);
    // Must run before push_back: FindType would otherwise find the new module's own types and
    // refuse them. A throw here leaves the set unchanged.
    refuseOfferedTwice(*module);
    modules.push_back(std::move(module));
    // The reference survives later additions, since the vector moves only the owning pointers, not
    // the modules.
    return *modules.back();
}

void ModuleSet::refuseLoadedTwice(const std::string& path) const {
    // Only the same path: another name of the same file is refused by its type names.
    for (const auto& module : modules)
        if (path == module->Path()) throw LoadError(path + ": the module is given twice; expected each module once");
}

void ModuleSet::refuseOfferedTwice(const LoadedModule& module) const {
    const std::vector<PlugType>& types = module.Types();
    for (std::size_t i = 0; i < types.size(); ++i) {
        for (const std::string& name : namesOf(types[i])) {
            const LoadedModule* owner = nullptr;
            if (FindType(name, &owner))
                throw LoadError(module.Path() + ": the plug-in type " + Quoted(name) + " is offered by " +
                                owner->Path() + " already; expected each type name offered by one module");
            // Stops before i, as a type always matches its own name. Type 2 is compared with 0 and
            // 1, so each pair is met once.
            for (std::size_t j = 0; j < i; ++j)
                if (types[j].IsNamed(name))
                    throw LoadError(module.Path() + ": the plug-in type " + Quoted(name) +
                                    " is offered twice; expected each type name offered once");
        }
    }
}

std::vector<const PlugType*> ModuleSet::Types() const {
    std::vector<const PlugType*> all;
    for (const auto& module : modules)
        for (const PlugType& type : module->Types()) all.push_back(&type);
    return all;
}

const PlugType* ModuleSet::FindType(const std::string& typeName, const LoadedModule** owner) const {
    for (const auto& module : modules) {
        if (const PlugType* type = module->FindType(typeName)) {
            // Set only on a match; when null is returned, *owner keeps its old value.
            if (owner) *owner = module.get();
            return type;
        }
    }
    return nullptr;
}

Plugged* ModuleSet::Create(const std::string& typeName) const {
    const PlugType* type = FindType(typeName);
    return type ? type->Create() : nullptr;
}

std::string ModuleSet::Paths() const {
    std::string paths;
    for (const auto& module : modules) paths += (paths.empty() ? "" : ", ") + module->Path();
    return paths;
}

}  // namespace vqload
