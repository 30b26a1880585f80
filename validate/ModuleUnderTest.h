#pragma once
// A module file opened for validation: its four exports, checked in a child process before the
// validator itself lists the plug-in types through them.
#include <string>
#include <vector>

#include "host/Plugin.h"
#include "validate/CheckResult.h"
#include "validate/PluginUnderTest.h"

struct ModuleExports {
    double (*version)() = nullptr;
    const char* (*about)() = nullptr;
    int (*numPlugs)() = nullptr;
    Plugin* (*plugin)(int) = nullptr;
};

// False with the reason in *error when the file cannot be loaded or lacks an export.
bool OpenModule(const std::string& path, ModuleExports* exports, std::string* error);

// The exports' answers: version 3.0, an about text, a sound count, a factory per index and none
// beyond. Run isolated: a module may crash in them.
CheckResult CheckExports(const ModuleExports& exports);

// One entry per plug-in type, each factory registered with the core so that Clone can reach it.
std::vector<PluginUnderTest> ListPlugins(const ModuleExports& exports, const std::string& moduleName);
