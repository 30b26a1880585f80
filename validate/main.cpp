// vq_validate: runs every plug-in type of the given modules through the host's and the root's
// protocol, each check in a child process of its own, and reports a line per check.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "validate/Checks.h"
#include "validate/Isolation.h"
#include "validate/ModuleUnderTest.h"
#include "validate/ParameterSets.h"
#include "validate/Report.h"

// GCC names the sanitizers by macros, clang by features.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VQ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Asked in a nested condition because a compiler without __has_feature could not parse the call,
// even behind a defined test on the same line.
#define VQ_SANITIZED 1
#endif
#endif

namespace {
#ifdef VQ_SANITIZED
// The sanitizers reserve more address space than any limit a check could set.
constexpr std::size_t kDefaultMemoryMegabytes = 0;
#else
// Counted in megabytes and multiplied by 1024 * 1024 in Run::Isolated, so this is 4 GiB.
constexpr std::size_t kDefaultMemoryMegabytes = 4096;
#endif

constexpr const char* kVersion = "2.0";
constexpr const char* kInterfaceVersion = "3.0";
// Exit statuses for scripts: 0 when all passed, 1 when the report does not pass or main caught an
// exception, 2 when the command line was wrong.
constexpr int kChecksFailed = 1;
constexpr int kUsageFault = 2;

// The parser writes straight into these fields, so their initial values are the defaults. Seed and
// assignments take effect only after validateOptions has carried them into settings. An empty only
// or types list means no restriction.
struct Options {
    std::vector<std::string> modules;
    bool json = false;
    bool listChecks = false;
    std::uint64_t seed = 1;
    double timeout = 60;
    double budget = 900;
    std::size_t memoryMegabytes = kDefaultMemoryMegabytes;
    std::vector<std::string> only;
    std::vector<std::string> types;
    std::vector<std::string> assignments;
    CheckSettings settings;
};

// A type of its own lets validate answer a wrong command line with kUsageFault, while other
// exceptions pass on to main.
class UsageFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Turns "a/b/x.so" into "x.so"; a path without a slash comes back whole.
std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The state one run shares between its steps: the report lines in order, the moment the budget
// counts from, and the loaded modules. It keeps only a reference to the options, which must
// therefore outlive it.
class Run {
public:
    explicit Run(const Options& options) : options(options), started(std::chrono::steady_clock::now()) {}

    void Add(CheckLine line) {
        // Text lines appear as soon as a check ends; for JSON they are only collected, because the
        // output has to be one document.
        if (!options.json) PrintLine(std::cout, line);
        lines.push_back(std::move(line));
    }

    // The check's verdict, or a skip once the run's budget is spent; a check gets at most what is left.
    IsolatedResult Isolated(const std::function<CheckResult()>& body, double* seconds) {
        const double left = options.budget - secondsSince(started);
        if (left <= 0) {
            // The caller's seconds are not written on this path, so a skipped check reports the 0
            // its line began with.
            IsolatedResult skipped;
            skipped.result = {Outcome::kSkip,
                              "not run: the run's time budget (--budget " + number(options.budget) + " s) was spent"};
            return skipped;
        }
        IsolationLimits limits;
        // With a timeout of 60 s and a budget of 900 s, a check starting after 870 s gets 30 s.
        limits.seconds = std::min(options.timeout, left);
        limits.memoryBytes = options.memoryMegabytes * 1024 * 1024;
        const auto start = std::chrono::steady_clock::now();
        IsolatedResult result = RunIsolated(body, limits);
        *seconds = secondsSince(start);
        return result;
    }

    bool Wanted(const std::string& check) const {
        return options.only.empty() || std::find(options.only.begin(), options.only.end(), check) != options.only.end();
    }

    bool WantedType(const std::string& type) const {
        return options.types.empty() ||
               std::find(options.types.begin(), options.types.end(), type) != options.types.end();
    }

    // Prints 900 as "900", where std::to_string would give "900.000000".
    static std::string number(double v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", v);
        return buffer;
    }

    const Options& options;
    std::chrono::steady_clock::time_point started;
    std::vector<CheckLine> lines;
    // A deque, because adding a module at its end leaves references to the earlier ones valid; a
    // vector could move them.
    std::deque<ModuleUnderTest> modules;  // loaded for the life of the run
};

// Opens each module and checks its exports; the plug-in types of those that pass are listed.
std::vector<PluginUnderTest> openModules(Run& run) {
    std::vector<PluginUnderTest> plugins;
    for (const std::string& path : run.options.modules) {
        const std::string name = fileName(path);
        CheckLine line{name, name, "module", "exports", {}, 0};
        std::string error;
        // The entry is added before the module is opened and stays there if that fails, so the
        // last entry's exports are used only past this test.
        if (!OpenModule(path, &run.modules.emplace_back(), &error)) {
            line.result = {Outcome::kFail, error};
            run.Add(line);
            continue;
        }
        const vqload::ModuleExports& exports = run.modules.back().exports;
        line.result = run.Isolated([&] { return CheckExports(exports); }, &line.seconds).result;
        run.Add(line);
        // The plug-ins are listed in this process, outside the isolation, so that is done only for
        // exports that passed there. A skip for a spent budget also counts as not passing.
        if (line.result.outcome != Outcome::kPass) continue;
        for (PluginUnderTest& p : ListPlugins(exports, name)) plugins.push_back(p);
    }
    // Done in a second pass because the list is complete only once all modules have been read: a
    // plug-in of the first module must also get the layers of the last.
    std::vector<Plugin*> layers;
    for (const PluginUnderTest& p : plugins)
        if (p.kind == PlugKind::kSubAtmosphere) layers.push_back(p.factory);
    for (PluginUnderTest& p : plugins) p.subAtmosFactories = layers;
    return plugins;
}

// Type names are known only after the modules were opened, so this cannot be part of
// validateOptions. Without it, a single misspelt name would filter out all plug-ins and nothing
// would be checked.
void requireTypesFound(const Options& options, const std::vector<PluginUnderTest>& plugins) {
    for (const std::string& type : options.types) {
        bool found = false;
        for (const PluginUnderTest& p : plugins) found = found || p.typeName == type;
        if (!found) throw UsageFault("no plug-in type named \"" + type + "\" in the modules given");
    }
}

void checkPlugins(Run& run, const std::vector<PluginUnderTest>& plugins) {
    const std::vector<Check> checks = AllChecks();
    for (const PluginUnderTest& plugin : plugins) {
        if (!run.WantedType(plugin.typeName)) continue;
        // A copy for each plug-in, so that ray families left out after one plug-in's crash are
        // still sent to the next.
        CheckSettings settings = run.options.settings;
        std::string hungIn;  // a hang outside any ray: every later check would wait for it again
        for (const Check& check : checks) {
            if (!check.appliesTo(plugin.kind) || !run.Wanted(check.name)) continue;
            CheckLine line{plugin.module, plugin.typeName, PlugKindName(plugin.kind), check.name, {}, 0};
            // Skipped checks still get a line, so the report shows what was not covered and where
            // the cause is.
            if (!hungIn.empty()) {
                line.result = {Outcome::kSkip, "not run: the plug-in hung in " + hungIn + " (reported there)"};
                run.Add(line);
                continue;
            }
            const IsolatedResult r = run.Isolated([&] { return check.run(plugin, settings); }, &line.seconds);
            line.result = r.result;
            run.Add(line);
            // A hang inside a known ray family costs only that family, which is left out below
            // while later checks go on. A hang with no family noted stops this plug-in's remaining
            // checks, each of which could otherwise use up its whole timeout.
            if (r.hung && r.family.empty()) hungIn = r.result.call + " in the check " + check.name;
            // A family the plug-in crashed or hung on is reported here, and left out of its later checks.
            if (r.childDied && !r.family.empty() &&
                std::find(settings.leftOutFamilies.begin(), settings.leftOutFamilies.end(), r.family) ==
                    settings.leftOutFamilies.end())
                settings.leftOutFamilies.push_back(r.family);
        }
    }
}

void listChecks() {
    // The exports check is run by openModules and is not part of AllChecks, so its line is written
    // out here.
    std::cout << "exports  the module  Version 3.0, an about text, a factory for every index below NumPlugs\n";
    for (const Check& check : AllChecks()) {
        // The wording is worked out by asking about two kinds, and the order matters: a check for
        // every type also accepts sub-atmospheres and must be caught first. Whatever accepts
        // neither kind is called an atmosphere check, so a new plug-in kind needs a branch here.
        const char* kinds = check.appliesTo(PlugKind::kOther)           ? "every type"
                            : check.appliesTo(PlugKind::kSubAtmosphere) ? "sub-atmospheres"
                                                                        : "atmospheres";
        std::cout << check.name << "  " << kinds << "  " << check.summary << "\n";
    }
}

// Finds mistakes that need no module loaded, before any check has run, and completes the settings
// the checks receive.
void validateOptions(Options& options) {
    options.settings.seed = options.seed;
    for (const std::string& name : options.only) {
        // Accepted by hand since AllChecks does not hold it. With only this name given, the
        // exports lines are the whole report, as Wanted turns down the others.
        bool known = name == "exports";
        for (const Check& check : AllChecks()) known = known || name == check.name;
        if (!known) throw UsageFault("no check is named \"" + name + "\" (--list-checks lists them)");
    }
    for (const std::string& assignment : options.assignments) {
        FixedParameter fixed;
        if (!ParseFixedParameter(assignment, &fixed))
            throw UsageFault("--set \"" + assignment + "\": give NAME=VALUE, a number or r,g,b for a colour");
        options.settings.fixed.push_back(fixed);
    }
    if (options.modules.empty()) throw UsageFault("no module file given");
}

int validate(int argc, char** argv) {
    Options options;
    CLI::App app{
        "Checks plug-in modules against the host's and the volumetrics root's contract; each check runs in "
        "a process of its own"};
    app.add_option("modules", options.modules, "module files to check");
    app.add_flag("--json", options.json, "one JSON document instead of a line per check");
    app.add_flag("--list-checks", options.listChecks, "list the checks, the plug-in types they apply to, and exit");
    app.set_version_flag("--version", std::string("vq_validate ") + kVersion + " (plug-in interface " +
                                          kInterfaceVersion + ", report schema " +
                                          std::to_string(kReportSchemaVersion) + ")");
    app.add_option("--seed", options.seed, "seed of the random rays and parameters (default 1)");
    app.add_option("--timeout", options.timeout, "seconds one check may take (default 60)");
    app.add_option("--budget", options.budget,
                   "seconds the whole run may take; later checks are skipped (default 900)");
    app.add_option("--call-timeout", options.settings.callSeconds,
                   "seconds one Fog or SkyColors call may take (default 5)");
    app.add_option("--rays", options.settings.rays,
                   "rays per family and parameter set, one batch (default: batches for about --ray-seconds)");
    app.add_option("--ray-seconds", options.settings.raySeconds,
                   "seconds of rays per check when --rays is not given (default 1)");
    app.add_option("--memory", options.memoryMegabytes, "megabytes of address space a check may use (0: no limit)");
    // Without allow_extra_args(false), an option that fills a vector takes all the plain arguments
    // after it: in "--check threads a.so" the module would be read as a second check name.
    // Repeating the option still adds values.
    app.add_option("--check", options.only, "run only the named checks (and the exports check)")
        ->allow_extra_args(false);
    app.add_option("--type", options.types, "check only the plug-in type of this name (repeatable)")
        ->allow_extra_args(false);
    app.add_option("--set", options.assignments,
                   "fix a parameter in every parameter set: NAME=VALUE, a number or r,g,b (repeatable)")
        ->allow_extra_args(false);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The parser signals help and version by exceptions too; exit prints their text and
        // returns 0 for them. Its various error codes are reduced to kUsageFault.
        const int status = app.exit(e);
        return status == 0 ? 0 : kUsageFault;
    }
    // Comes before validateOptions, which would insist on a module file that listing the checks
    // does not need.
    if (options.listChecks) {
        listChecks();
        return 0;
    }
    try {
        validateOptions(options);
        // The budget's clock starts here, so opening the modules counts against it as well as the
        // checks.
        Run run(options);
        const std::vector<PluginUnderTest> plugins = openModules(run);
        requireTypesFound(options, plugins);
        checkPlugins(run, plugins);
        if (options.json) PrintJson(std::cout, run.lines, {options.seed, kVersion, secondsSince(run.started)});
        return AllPassed(run.lines) ? 0 : kChecksFailed;
    } catch (const UsageFault& fault) {
        std::cerr << "vq_validate: " << fault.what() << "\n";
        return kUsageFault;
    }
}
}  // namespace

// A fault of the validator itself (not of a module: those are lines of their checks) ends the run
// with its text, never as a pass.
int main(int argc, char** argv) {
    try {
        return validate(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "vq_validate: " << e.what() << "\n";
        return 1;
    }
}
