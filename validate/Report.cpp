/*
 * Writes check results to a stream as text or JSON and reduces them to one verdict. PrintJson
 * takes its passed field from AllPassed, so the document agrees with a caller that uses the same
 * function.
 */
#include "validate/Report.h"

#include <nlohmann/json.hpp>

void PrintLine(std::ostream& out, const CheckLine& line) {
    // Flushing shows each verdict as soon as it is written, even when out is a file or pipe.
    out << OutcomeName(line.result.outcome) << "  " << line.plugin << "  " << line.check << "  " << line.result.message
        << "\n"
        << std::flush;
}

void PrintJson(std::ostream& out, const std::vector<CheckLine>& lines, std::uint64_t seed) {
    // Made an array explicitly because a default json value is null; with no lines this prints [].
    nlohmann::json checks = nlohmann::json::array();
    for (const CheckLine& line : lines)
        checks.push_back({{"module", line.module},
                          {"plugin", line.plugin},
                          {"kind", line.kind},
                          {"check", line.check},
                          {"status", OutcomeName(line.result.outcome)},
                          {"message", line.result.message},
                          {"seconds", line.seconds}});
    const nlohmann::json document{{"seed", seed}, {"passed", AllPassed(lines)}, {"checks", checks}};
    out << document.dump(2) << "\n";
}

// Only kFail counts against the run, so an empty list passes.
bool AllPassed(const std::vector<CheckLine>& lines) {
    for (const CheckLine& line : lines)
        if (line.result.outcome == Outcome::kFail) return false;
    return true;
}
