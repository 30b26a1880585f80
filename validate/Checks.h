#pragma once
// The registry of checks: each has a name, the kinds of plug-in it applies to, and a body that runs
// in a child process of its own.
#include <vector>

#include "validate/CheckResult.h"
#include "validate/PluginUnderTest.h"

struct Check {
    const char* name;
    bool (*appliesTo)(PlugKind kind);
    CheckResult (*run)(const PluginUnderTest& plugin, const CheckSettings& settings);
    const char* summary;  // what it checks, for --list-checks
};

std::vector<Check> AllChecks();

// The parts of the registry, one per kind of check.
void AddObjectChecks(std::vector<Check>* checks);      // identity, parameters, lifecycle
void AddLayerChecks(std::vector<Check>* checks);       // the sub-atmosphere protocol
void AddRootUseChecks(std::vector<Check>* checks);     // what a layer may touch of the root's
void AddThreadsCheck(std::vector<Check>* checks);      // clones on many threads at once
void AddAtmosphereChecks(std::vector<Check>* checks);  // Fog, SkyColors and the render bracket
