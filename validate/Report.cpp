/*
 * Writes check results as text lines or as one JSON document, whose passed field comes from
 * AllPassed.
 */
#include "validate/Report.h"

#include <nlohmann/json.hpp>

namespace {
// An empty value prints nothing, so a failure without a ray shows no bare label.
void detail(std::ostream& out, const char* label, const std::string& value) {
    if (!value.empty()) out << "      " << label << ": " << value << "\n";
}
}  // namespace

void PrintLine(std::ostream& out, const CheckLine& line) {
    const CheckResult& r = line.result;
    out << OutcomeName(r.outcome) << "  " << line.plugin << "  " << line.check << "  " << r.message << "\n";
    if (r.outcome == Outcome::kFail) {
        detail(out, "call", r.call);
        detail(out, "ray", r.ray);
        detail(out, "parameters", r.parameterSet);
    }
    // Flushing after each line keeps it in the output even if a later check ends the process.
    out << std::flush;
}

void PrintJson(std::ostream& out, const std::vector<CheckLine>& lines, const RunSummary& run) {
    nlohmann::json checks = nlohmann::json::array();
    // The library turns a braced list into an object only if each element is a pair that starts
    // with a string, so every entry needs its key first.
    for (const CheckLine& line : lines)
        checks.push_back({{"module", line.module},
                          {"plugin", line.plugin},
                          {"kind", line.kind},
                          {"check", line.check},
                          {"status", OutcomeName(line.result.outcome)},
                          {"message", line.result.message},
                          {"call", line.result.call},
                          {"ray", line.result.ray},
                          {"parameterSet", line.result.parameterSet},
                          {"seconds", line.seconds}});
    const nlohmann::json document{{"schemaVersion", kReportSchemaVersion},
                                  {"validatorVersion", run.version},
                                  {"seed", run.seed},
                                  {"seconds", run.seconds},
                                  {"passed", AllPassed(lines)},
                                  {"checks", checks}};
    // Object keys are kept sorted, so checks is written first whatever the order above.
    out << document.dump(2) << "\n";
}

// An empty list passes, since only a failed line returns false.
bool AllPassed(const std::vector<CheckLine>& lines) {
    for (const CheckLine& line : lines)
        if (line.result.outcome == Outcome::kFail) return false;
    return true;
}
