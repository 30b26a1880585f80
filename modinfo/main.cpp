// vq_inspect MODULE: loads a module file through its four exports and lists its plug-in types.
#include <iostream>
#include <string>

#include "modinfo/ModuleLibrary.h"
#include "modinfo/ModuleReport.h"

namespace {
template <class F>
bool lookUp(const ModuleLibrary& library, const char* name, F* function) {
    *function = reinterpret_cast<F>(library.Function(name));
    if (!*function) std::cerr << "vq_inspect: the module does not export " << name << "\n";
    return *function != nullptr;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vq_inspect MODULE\n";
        return 2;
    }
    const std::string path = argv[1];
    ModuleLibrary library;
    std::string error;
    if (!library.Open(path, &error)) {
        std::cerr << "vq_inspect: cannot load " << path << ": " << error << "\n";
        return 2;
    }
    ModuleEntryPoints module;
    bool found = lookUp(library, "Version", &module.version);
    found = lookUp(library, "AboutString", &module.aboutString) && found;
    found = lookUp(library, "NumPlugs", &module.numPlugs) && found;
    found = lookUp(library, "Plugin", &module.plugin) && found;
    if (!found) return 2;
    std::cout << "module: " << path << "\n";
    return InspectModule(module, std::cout);
}
