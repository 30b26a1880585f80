/*
 * Gives outcomes and plug-in kinds their printed names and builds the registry of checks. Each Add
 * function appends to the same vector, so the order of the calls is the order of the list.
 */
#include "validate/Checks.h"

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::kPass: return "pass";
        case Outcome::kFail: return "fail";
        case Outcome::kSkip: return "skip";
    }
    // A value outside the enum reads as a failure, not as a pass.
    return "fail";
}

const char* PlugKindName(PlugKind kind) {
    switch (kind) {
        case PlugKind::kAtmosphere: return "atmosphere";
        case PlugKind::kSubAtmosphere: return "sub-atmosphere";
        case PlugKind::kOther: return "plug-in";
    }
    return "plug-in";
}

std::vector<Check> AllChecks() {
    std::vector<Check> checks;
    AddObjectChecks(&checks);
    AddLayerChecks(&checks);
    AddRootUseChecks(&checks);
    AddThreadsCheck(&checks);
    AddAtmosphereChecks(&checks);
    return checks;
}
