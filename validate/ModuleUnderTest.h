#pragma once
// A module file opened for validation through the shared loader: its four exports, checked in a
// child process before the validator lists the plug-in types through them.
#include <memory>
#include <string>
#include <vector>

#include "loader/ModuleExports.h"
#include "loader/ModuleFile.h"
#include "validate/CheckResult.h"
#include "validate/PluginUnderTest.h"

struct ModuleUnderTest {
    std::unique_ptr<vqload::ModuleFile> file;
    vqload::ModuleExports exports;
};

// False with the reason in *error when the file cannot be loaded or lacks an export.
bool OpenModule(const std::string& path, ModuleUnderTest* module, std::string* error);

// The exports' answers: version 3.0, an about text, a sound count, a factory per index and none
// beyond. Run isolated: a module may crash in them.
CheckResult CheckExports(const vqload::ModuleExports& exports);

// One entry per plug-in type, each factory registered with the core so that Clone can reach it.
// Only the factories are asked: objects are made in the checks' own processes.
std::vector<PluginUnderTest> ListPlugins(const vqload::ModuleExports& exports, const std::string& moduleName);
