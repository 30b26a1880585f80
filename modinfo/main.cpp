// vq_inspect MODULE: loads a module file through its four exports and lists its plug-in types.
// vq_inspect --reference MODULE: the parameter reference of docs/parameters.md instead.
#include <iostream>
#include <string>
#include <vector>

#include "loader/ModuleExports.h"
#include "loader/ModuleFile.h"
#include "loader/ModuleListing.h"
#include "modinfo/ParameterReference.h"

int main(int argc, char** argv) {
    const bool reference = argc == 3 && std::string(argv[1]) == "--reference";
    if (argc != 2 && !reference) {
        std::cerr << "usage: vq_inspect MODULE\n       vq_inspect --reference MODULE\n";
        return 2;
    }
    const std::string path = argv[argc - 1];
    try {
        const vqload::ModuleFile file(path);
        std::vector<std::string> missing;
        const vqload::ModuleExports module = vqload::FindExports(file, &missing);
        for (const std::string& name : missing) std::cerr << "vq_inspect: the module does not export " << name << "\n";
        if (!missing.empty()) return 2;
        if (reference) return vqinspect::PrintParameterReference(module, std::cout, std::cerr);
        std::cout << "module: " << path << "\n";
        return vqload::InspectModule(module, std::cout);
    } catch (const vqload::LoadError& e) {
        std::cerr << "vq_inspect: " << e.what() << "\n";
        return 2;
    }
}
