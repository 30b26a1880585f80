#pragma once
// What one check of a plug-in concludes, and how a check's body reports a breach of the contract.
#include <stdexcept>
#include <string>
#include <utility>

enum class Outcome { kPass, kFail, kSkip };

const char* OutcomeName(Outcome outcome);  // "pass", "fail", "skip"

struct CheckResult {
    CheckResult() = default;
    CheckResult(Outcome outcome, std::string message) : outcome(outcome), message(std::move(message)) {}

    Outcome outcome = Outcome::kPass;
    std::string message;  // why: what was tried, or what the author must fix
    // Where a failure happened, empty where it does not apply: the plug-in call in progress, the ray
    // it was given ("origin (x, y, z), direction (x, y, z), length L") and the parameter set.
    std::string call;
    std::string ray;
    std::string parameterSet;
};

// Thrown by a check's body at the first breach; the message tells the author what to fix.
class CheckFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by a check's body that cannot apply to the plug-in at hand.
class CheckSkipped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline void Require(bool condition, const std::string& whatToFix) {
    if (!condition) throw CheckFailure(whatToFix);
}
