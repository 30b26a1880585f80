#pragma once
// The run's verdicts: a line per check for people, or one JSON document for machines.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "validate/CheckResult.h"

// The JSON document's layout; a reader checks it before it reads the fields.
constexpr int kReportSchemaVersion = 2;

struct CheckLine {
    std::string module;  // the module file's name
    std::string plugin;  // the plug-in type's name, or the module file's for module checks
    std::string kind;    // "module", "atmosphere", "sub-atmosphere", "plug-in"
    std::string check;
    CheckResult result;
    double seconds = 0;
};

// "pass  Surface  event-order  48 rays ...": status, plug-in type, check and why, two spaces apart;
// a failure adds indented lines with the call, the ray and the parameter set.
void PrintLine(std::ostream& out, const CheckLine& line);

struct RunSummary {
    std::uint64_t seed = 1;
    const char* version = "";
    double seconds = 0;
};

void PrintJson(std::ostream& out, const std::vector<CheckLine>& lines, const RunSummary& run);

bool AllPassed(const std::vector<CheckLine>& lines);  // skips count as passed
