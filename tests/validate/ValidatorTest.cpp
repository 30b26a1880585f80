// vq_validate run as a program, as an author runs it: on our module, which must pass every check,
// and on small modules each with one deliberate fault, which must fail exactly the check meant for
// that fault, with a message that says what to fix.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {
struct ValidatorRun {
    int status = -1;
    std::string output;
};

ValidatorRun runValidator(const std::string& arguments) {
    ValidatorRun run;
    // What a sanitizer writes about a plug-in's fault goes to the test's log, not into the verdicts.
    const std::string command = std::string(VQ_VALIDATE) + " " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Verdict {
    std::string status;
    std::string message;
};

// Check name -> verdict, for one plug-in type of the module.
std::map<std::string, Verdict> verdicts(const ValidatorRun& run) {
    std::map<std::string, Verdict> result;
    const nlohmann::json document = nlohmann::json::parse(run.output);
    for (const nlohmann::json& c : document.at("checks"))
        result[c.at("check").get<std::string>()] = {c.at("status"), c.at("message")};
    return result;
}

// Few rays and a short time limit: the faults show on the first rays that meet them.
const std::string kQuick = " --json --rays 16 --timeout 4 ";

struct FaultCase {
    const char* module;
    const char* failingCheck;  // empty: every check passes
    std::vector<const char*> messageParts;
};

// The test's name in listings: the module file, not the bytes of the case.
void PrintTo(const FaultCase& c, std::ostream* out) {
    const std::string path = c.module;
    *out << path.substr(path.find_last_of('/') + 1);
}

class FaultyLayerTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultyLayerTest, FailsExactlyItsCheckWithAMessageSayingWhatToFix) {
    const FaultCase& c = GetParam();
    const ValidatorRun run = runValidator(kQuick + c.module);
    const std::map<std::string, Verdict> all = verdicts(run);
    ASSERT_GT(all.size(), 10u) << run.output;
    for (const auto& [check, verdict] : all) {
        if (check == c.failingCheck) continue;
        EXPECT_EQ(verdict.status, "pass") << check << ": " << verdict.message;
    }
    if (*c.failingCheck) {
        ASSERT_EQ(all.count(c.failingCheck), 1u);
        const Verdict& v = all.at(c.failingCheck);
        EXPECT_EQ(v.status, "fail") << v.message;
        for (const char* part : c.messageParts) EXPECT_NE(v.message.find(part), std::string::npos) << v.message;
    }
    EXPECT_EQ(run.status, *c.failingCheck ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyLayerTest,
    testing::Values(
        FaultCase{VQ_FAULTY_none, "", {}},
        FaultCase{VQ_FAULTY_stale_read, "stale-references", {"stale", "never read through the one in *state"}},
        FaultCase{VQ_FAULTY_unended_light, "light-rays", {"after a nested light-visibility ray", "RayEnd must end"}},
        FaultCase{
            VQ_FAULTY_backwards, "event-order", {"m after one at", "events must come in non-decreasing distance"}},
        FaultCase{VQ_FAULTY_hang, "zero-length-rays", {"no answer within the time limit", "zero length"}},
        FaultCase{VQ_FAULTY_leak, "ray-allocations", {"blocks", "allocated after they had all ended", "RayEnd"}},
        FaultCase{VQ_FAULTY_crash, "rays-from-inside", {"RayBegin on a ray starting inside the layer", "never crash"}}),
    [](const testing::TestParamInfo<FaultCase>& info) {
        const std::string name = info.param.failingCheck;
        if (name.empty()) return std::string("SoundLayer");
        std::string id;
        for (char ch : name) id += ch == '-' ? '_' : ch;
        return id;
    });

TEST(Validator, OurModulePassesEveryCheckOfItsThreePlugInTypes) {
    const ValidatorRun run = runValidator(" --json --rays 24 --call-timeout 30 " + std::string(VQ_MODULE));
    const nlohmann::json document = nlohmann::json::parse(run.output);
    std::map<std::string, int> checksPerType;
    for (const nlohmann::json& c : document.at("checks")) {
        EXPECT_EQ(c.at("status"), "pass") << c.at("plugin") << " " << c.at("check") << ": " << c.at("message");
        checksPerType[c.at("plugin")] += 1;
    }
    EXPECT_EQ(checksPerType.size(), 4u);  // the module's exports and its three plug-in types
    EXPECT_EQ(run.status, 0);
}

TEST(Validator, WritesALinePerCheckWithStatusTypeCheckAndWhy) {
    const ValidatorRun run = runValidator(" --rays 8 --check stale-references " + std::string(VQ_FAULTY_stale_read));
    EXPECT_NE(run.output.find("pass  vq_faulty_stale_read.so  exports  Version 3.0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("fail  Stale reader  stale-references  read through a state reference"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.status, 1);
}

TEST(Validator, ASeedGivesTheSameVerdictsEveryRun) {
    const std::string arguments = " --json --rays 8 --seed 77 --check event-order --check determinism ";
    const ValidatorRun a = runValidator(arguments + VQ_MODULE);
    const ValidatorRun b = runValidator(arguments + VQ_MODULE);
    const auto first = verdicts(a), second = verdicts(b);
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [check, verdict] : first) EXPECT_EQ(verdict.message, second.at(check).message) << check;
}

TEST(Validator, ACheckNameNobodyKnowsIsAUsageFault) {
    const ValidatorRun run = runValidator(" --check no-such-check " + std::string(VQ_MODULE) + " 2>&1");
    EXPECT_NE(run.output.find("no check is named \"no-such-check\""), std::string::npos) << run.output;
    EXPECT_EQ(run.status, 2);
}

TEST(Validator, AFileThatIsNoModuleFailsItsExportsCheck) {
    const ValidatorRun run = runValidator(std::string(" ") + VQ_VALIDATE + " 2>&1");
    EXPECT_NE(run.output.find("fail  vq_validate  exports  "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("cannot load the module"), std::string::npos) << run.output;
    EXPECT_EQ(run.status, 1);
}
}  // namespace
