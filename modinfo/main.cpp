// vq_inspect MODULE: loads a module file through its four exports and lists its plug-in types.
#include <iostream>
#include <string>
#include <vector>

#include "loader/ModuleExports.h"
#include "loader/ModuleFile.h"
#include "loader/ModuleListing.h"

// The listing goes to standard output and the messages to standard error. Exit code 2 means that
// no inspection took place or that a LoadError ended it; otherwise InspectModule's 0 or 1 is
// passed on.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vq_inspect MODULE\n";
        return 2;
    }
    const std::string path = argv[1];
    try {
        const vqload::ModuleFile file(path);
        std::vector<std::string> missing;
        const vqload::ModuleExports module = vqload::FindExports(file, &missing);
        // Names all the missing exports before giving up, not just the first.
        for (const std::string& name : missing) std::cerr << "vq_inspect: the module does not export " << name << "\n";
        if (!missing.empty()) return 2;
        std::cout << "module: " << path << "\n";
        return vqload::InspectModule(module, std::cout);
    } catch (const vqload::LoadError& e) {
        std::cerr << "vq_inspect: " << e.what() << "\n";
        return 2;
    }
}
