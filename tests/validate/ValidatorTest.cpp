// vq_validate run as a program, as an author runs it: on our module, which must pass every check,
// and on small modules each with one deliberate fault, which must fail exactly the checks meant for
// that fault, with a message that says what to fix and a report that says where.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {
// Each test hands a command line to runValidator and gets back this pair: the exit status and all
// captured output. Tests that ask for --json parse the output, either through verdicts or
// directly, while the others search it as plain text. Nothing is shared between tests, so each run
// starts a new process.
struct ValidatorRun {
    // Stays -1 when the program could not be started or did not exit normally, so it never equals
    // the 0, 1 or 2 that the tests expect.
    int status = -1;
    std::string output;
};

// Runs the command through the shell and blocks until it ends. The arguments are pasted in
// unescaped, so a value with a space needs its own quotes, and a trailing 2>&1 works as a
// redirection.
ValidatorRun runValidator(const std::string& arguments) {
    ValidatorRun run;
    // What a sanitizer writes about a plug-in's fault goes to the test's log, not into the verdicts.
    const std::string command = std::string(VQ_VALIDATE) + " " + arguments;
    // The pipe carries standard output only; standard error stays with the test's own unless the
    // arguments redirect it.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    // The number of bytes read is passed to append, so a short last block adds no leftovers from
    // the buffer and zero bytes are kept.
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    // Reached only after end of output, so the program is not cut off while writing. pclose waits
    // for it and returns a wait status, not the exit code.
    const int status = pclose(pipe);
    // The exit code has meaning only after a normal exit: on Linux, exit code 2 arrives as 512 and
    // is decoded to 2 here.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The text fields of one entry in the report's checks array. The status is "pass", "fail" or
// "skip".
struct Verdict {
    std::string status;
    std::string message;
    std::string call;
    std::string ray;
    std::string parameterSet;
};

// Check name -> verdict, for one plug-in type of the module.
std::map<std::string, Verdict> verdicts(const ValidatorRun& run) {
    // The key is the check's name alone, so if several plug-in types report the same check, the
    // last entry in the report stays.
    std::map<std::string, Verdict> result;
    // Output that is not JSON, including none at all, makes parse throw, which fails the calling
    // test. The at calls below do the same for a missing key.
    const nlohmann::json document = nlohmann::json::parse(run.output);
    // An EXPECT, because the ASSERT macros return without a value and so do not compile in a
    // function that returns a map.
    EXPECT_EQ(document.at("schemaVersion"), 2);
    for (const nlohmann::json& c : document.at("checks"))
        result[c.at("check").get<std::string>()] = {c.at("status"), c.at("message"), c.at("call"), c.at("ray"),
                                                    c.at("parameterSet")};
    return result;
}

// Few rays and a short time limit: the faults show on the first rays that meet them.
const std::string kQuick = " --json --rays 16 --timeout 4 ";

// One row of the table below. The order of failingChecks matters: the message, call and ray are
// examined for the first check only, and that check also names the test.
struct FaultCase {
    const char* module;
    std::vector<const char*> failingChecks;  // empty: every check passes
    std::vector<const char*> messageParts;   // in the first failing check's message
    const char* call;                        // part of the first failing check's call, "" for any
    bool namesARay;                          // its report gives the ray's origin, direction and length
};

// The test's name in listings: the module file, not the bytes of the case.
void PrintTo(const FaultCase& c, std::ostream* out) {
    // Without a slash in the path, find_last_of gives npos, and adding 1 wraps it to 0, so the
    // whole string is printed.
    const std::string path = c.module;
    *out << path.substr(path.find_last_of('/') + 1);
}

bool contains(const std::vector<const char*>& names, const std::string& name) {
    // Comparing with a std::string compares the characters, not the addresses of the literals.
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

class FaultyLayerTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultyLayerTest, FailsExactlyItsChecksWithAMessageSayingWhatToFixAndWhere) {
    const FaultCase& c = GetParam();
    const ValidatorRun run = runValidator(kQuick + c.module);
    const std::map<std::string, Verdict> all = verdicts(run);
    // Guards the loop below, which would succeed without checking anything on an empty or cut-off
    // report.
    ASSERT_GT(all.size(), 10u) << run.output;
    for (const auto& [check, verdict] : all) {
        // The listed checks are judged in the next loop. For the rest anything but "pass" is a
        // failure, so a skipped check counts against the module too.
        if (contains(c.failingChecks, check)) continue;
        EXPECT_EQ(verdict.status, "pass") << check << ": " << verdict.message;
    }
    for (const char* check : c.failingChecks) {
        // Stops here with the check's name, where at would otherwise throw for a check that was
        // not reported.
        ASSERT_EQ(all.count(check), 1u) << check;
        EXPECT_EQ(all.at(check).status, "fail") << check << ": " << all.at(check).message;
    }
    // The sound module lists no failing checks, and front on an empty vector is undefined.
    if (!c.failingChecks.empty()) {
        const Verdict& v = all.at(c.failingChecks.front());
        for (const char* part : c.messageParts) EXPECT_NE(v.message.find(part), std::string::npos) << v.message;
        // An empty expected call is found at position 0 of any string, so it accepts every call.
        EXPECT_NE(v.call.find(c.call), std::string::npos) << v.call;
        if (c.namesARay) {
            for (const char* part : {"origin (", "direction (", "length "})
                EXPECT_NE(v.ray.find(part), std::string::npos) << v.ray;
            EXPECT_FALSE(v.parameterSet.empty());
        }
    }
    // Status 1 means that at least one check failed, and 0 that none did; usage faults give 2
    // instead.
    EXPECT_EQ(run.status, c.failingChecks.empty() ? 0 : 1);
}

// For a row with two failing checks, the message parts describe the first. In the crash row they
// must appear under rays-from-inside, while grazing-rays only has to fail.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyLayerTest,
    testing::Values(FaultCase{VQ_FAULTY_none, {}, {}, "", false},
                    FaultCase{VQ_FAULTY_stale_read,
                              {"stale-references"},
                              {"stale", "never read through the one in *state"},
                              "PrimaryStep after a nested light-visibility ray",
                              true},
                    // A light-visibility ray left live also changes what AddLight then acts on.
                    FaultCase{VQ_FAULTY_unended_light,
                              {"light-rays", "addlight-nesting"},
                              {"after a nested light-visibility ray", "RayEnd must end"},
                              "PrimaryStep",
                              true},
                    FaultCase{VQ_FAULTY_backwards,
                              {"event-order"},
                              {"m after one at", "events must come in non-decreasing distance"},
                              "PrimaryStep",
                              true},
                    FaultCase{VQ_FAULTY_hang,
                              {"zero-length-rays"},
                              {"no answer within the time limit", "zero length"},
                              "RayBegin on a ray of zero length",
                              true},
                    FaultCase{VQ_FAULTY_leak,
                              {"ray-allocations"},
                              {"blocks", "allocated after they had all ended", "RayEnd"},
                              "RayEnd",
                              false},
                    // A ray that starts on the ground, along it, is inside by rounding half the time.
                    FaultCase{VQ_FAULTY_crash,
                              {"rays-from-inside", "grazing-rays"},
                              {"RayBegin on a ray starting inside the layer", "never crash"},
                              "RayBegin",
                              true},
                    FaultCase{VQ_FAULTY_keeps_query,
                              {"ray-query", "addlight-nesting"},
                              {"read the RayQuery after RayBegin had returned", "keep no pointer to the query"},
                              "AddLight",
                              true},
                    FaultCase{VQ_FAULTY_grazing_nan,
                              {"surface-fields"},
                              {"a ray grazing a surface", "surfaceColour", "must stay finite"},
                              "AddLight",
                              true},
                    FaultCase{VQ_FAULTY_name,
                              {"identity"},
                              {"\"Ground haze\" differs from its factory's \"Ground Haze\""},
                              "identity",
                              false},
                    FaultCase{VQ_FAULTY_grows,
                              {"call-cost"},
                              {"parameter reads", "must not grow with the segment's length", "4 times"},
                              "RayBegin",
                              true},
                    FaultCase{VQ_FAULTY_publish,
                              {"threads"},
                              {"clones traced at once", "complete before any thread can see it", "ThreadSanitizer"},
                              "clones on many threads",
                              true},
                    FaultCase{
                        VQ_FAULTY_cursor, {"light-cursor"}, {"light list's cursor", "must not move"}, "AddLight", true},
                    FaultCase{VQ_FAULTY_update_leak,
                              {"lifecycle"},
                              {"Update(-1) twice", "released by the next Update"},
                              "Update(-1)",
                              false}),
    [](const testing::TestParamInfo<FaultCase>& info) {
        if (info.param.failingChecks.empty()) return std::string("SoundLayer");
        std::string id;
        // Test names may hold only letters, digits and underscores, so "stale-references" becomes
        // "stale_references". Names must also be unique, so no two rows may start with the same
        // failing check.
        for (const char* ch = info.param.failingChecks.front(); *ch; ++ch) id += *ch == '-' ? '_' : *ch;
        return id;
    });

TEST(Validator, OurModulePassesEveryCheckOfItsThreePlugInTypes) {
    const ValidatorRun run = runValidator(" --json --rays 24 --call-timeout 30 " + std::string(VQ_MODULE));
    // Read directly rather than through verdicts, which would keep only one entry where several
    // types share a check's name.
    const nlohmann::json document = nlohmann::json::parse(run.output);
    std::map<std::string, int> checksPerType;
    for (const nlohmann::json& c : document.at("checks")) {
        EXPECT_EQ(c.at("status"), "pass") << c.at("plugin") << " " << c.at("check") << ": " << c.at("message");
        // The first entry of a plug-in creates its key, so the size of the map is the number of
        // distinct plug-ins reported.
        checksPerType[c.at("plugin")] += 1;
    }
    EXPECT_EQ(checksPerType.size(), 4u);  // the module's exports and its three plug-in types
    EXPECT_EQ(run.status, 0);
}

TEST(Validator, WritesALinePerCheckWithStatusTypeCheckAndWhy) {
    const ValidatorRun run = runValidator(" --rays 8 --check stale-references " + std::string(VQ_FAULTY_stale_read));
    // The exports line appears although only stale-references was asked for. Columns are separated
    // by two spaces, which the searched text has to match.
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
    // With equal sizes, and at throwing for any name missing from the second run, the loop also
    // proves that both runs report the same checks.
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [check, verdict] : first) EXPECT_EQ(verdict.message, second.at(check).message) << check;
}

TEST(Validator, ACheckNameNobodyKnowsIsAUsageFault) {
    // Standard error is merged in so that the message is found whichever stream it is written to.
    const ValidatorRun run = runValidator(" --check no-such-check " + std::string(VQ_MODULE) + " 2>&1");
    EXPECT_NE(run.output.find("no check is named \"no-such-check\""), std::string::npos) << run.output;
    EXPECT_EQ(run.status, 2);
}

TEST(Validator, AHangOutsideAnyRayIsReportedOnceAndTheLaterChecksSayWhere) {
    const ValidatorRun run = runValidator(kQuick + VQ_FAULTY_frame_hang);
    const nlohmann::json document = nlohmann::json::parse(run.output);
    std::vector<std::string> statuses;
    for (const nlohmann::json& c : document.at("checks")) {
        // Leaves out the entries about the module itself, such as exports, which do not depend on
        // the hang.
        if (c.at("kind") != "sub-atmosphere") continue;
        statuses.push_back(c.at("status"));
        if (c.at("status") == "fail") {
            EXPECT_EQ(c.at("check"), "zero-length-rays");
            // The 4 s comes from --timeout in kQuick, so the two must change together.
            EXPECT_NE(c.at("message").get<std::string>().find("no answer within the time limit of 4 s in FrameBegin"),
                      std::string::npos)
                << c.at("message");
        }
        if (c.at("status") == "skip") {
            EXPECT_EQ(c.at("message"),
                      "not run: the plug-in hung in FrameBegin in the check zero-length-rays (reported there)");
        }
    }
    ASSERT_GT(statuses.size(), 10u);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "fail"), 1);
    // One entry fails and three are neither failed nor skipped: of 20 entries, 16 would have to be
    // skips. The cast keeps the subtraction and the comparison signed.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "skip"), static_cast<long>(statuses.size()) - 4);
    EXPECT_EQ(run.status, 1);
}

TEST(Validator, EveryUsageFaultExitsWithStatusTwo) {
    const std::string module = std::string(" ") + VQ_FAULTY_none;
    // Each entry spoils one thing, and the empty one leaves the module out. The module is the one
    // that passes its checks, so status 2 can only come from the arguments. "Diffuse=1,2" gives
    // two numbers to a colour.
    const std::vector<std::string> faults = {" --no-such-option" + module,
                                             " --rays many" + module,
                                             " --set Ground" + module,
                                             " --set =3" + module,
                                             " --set \"Diffuse=1,2\"" + module,
                                             "",
                                             " --type \"No such type\"" + module,
                                             " --check no-such-check" + module};
    for (const std::string& arguments : faults) {
        const ValidatorRun run = runValidator(arguments + " 2>&1");
        EXPECT_EQ(run.status, 2) << arguments << "\n" << run.output;
    }
}

TEST(Validator, ListsItsChecksAndTellsItsVersion) {
    const ValidatorRun list = runValidator(" --list-checks");
    EXPECT_EQ(list.status, 0);
    // The two spaces added to each name are the column gap, so a longer name that merely begins
    // with it does not match.
    for (const char* check : {"exports", "identity", "grazing-rays", "ray-query", "addlight-nesting", "light-cursor",
                              "call-cost", "threads", "fog-colours"})
        EXPECT_NE(list.output.find(std::string(check) + "  "), std::string::npos) << check << "\n" << list.output;
    const ValidatorRun version = runValidator(" --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.output.find("vq_validate 2.0 (plug-in interface 3.0, report schema 2)"), std::string::npos)
        << version.output;
}

TEST(Validator, ChecksOnePlugInTypeWhenAsked) {
    const ValidatorRun run = runValidator(" --json --check identity --type Surface " + std::string(VQ_MODULE));
    const nlohmann::json document = nlohmann::json::parse(run.output);
    std::vector<std::string> plugins;
    for (const nlohmann::json& c : document.at("checks")) plugins.push_back(c.at("plugin"));
    // The module's own entry comes first, under its file name, even when one type is asked for.
    // The outer parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(plugins, (std::vector<std::string>{"vq_fog_e6.so", "Surface"}));
    EXPECT_EQ(run.status, 0);
}

TEST(Validator, AFixedParameterHoldsInEverySetAndTheReportNamesIt) {
    const ValidatorRun run =
        runValidator(kQuick + "--check event-order --set \"Ground altitude=900\" " + VQ_FAULTY_backwards);
    // Copied, because at returns a reference into a temporary map that is gone after this
    // statement.
    const Verdict v = verdicts(run).at("event-order");
    EXPECT_EQ(v.status, "fail");
    // 900 is the upper end of the range the layer sets for this parameter, so the value is legal
    // and differs from its default of 500.
    EXPECT_EQ(v.parameterSet, "default parameters, Ground altitude = 900");
}

TEST(Validator, AFileThatIsNoModuleFailsItsExportsCheck) {
    // The validator's own executable serves as a file that exists but cannot be loaded as a
    // module. This counts as a failed check, status 1, not as a usage fault.
    const ValidatorRun run = runValidator(std::string(" ") + VQ_VALIDATE + " 2>&1");
    EXPECT_NE(run.output.find("fail  vq_validate  exports  "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("cannot load the module"), std::string::npos) << run.output;
    EXPECT_EQ(run.status, 1);
}
}  // namespace
