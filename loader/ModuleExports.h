#pragma once
// The four functions a module exports with C linkage, and how to find them in a loaded file.
#include <string>
#include <vector>

#include "host/Plugin.h"
#include "loader/ModuleFile.h"

namespace vqload {

struct ModuleExports {
    double (*version)() = nullptr;
    const char* (*aboutString)() = nullptr;
    int (*numPlugs)() = nullptr;
    Plugin* (*plugin)(int) = nullptr;
};

// The names of the four exports, in the order a host asks for them.
extern const char* const kExportNames[4];

// Those of the four the file exports; the names of the others are appended to *missing.
ModuleExports FindExports(const ModuleFile& file, std::vector<std::string>* missing);

// All four, or LoadError "PATH: not a plug-in module: ..." naming the missing ones.
ModuleExports RequireExports(const ModuleFile& file);

}  // namespace vqload
