// vq_validate: runs every plug-in type of the given modules through the host's and the root's
// protocol, each check in a child process of its own, and reports a line per check.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "validate/Checks.h"
#include "validate/Isolation.h"
#include "validate/ModuleUnderTest.h"
#include "validate/Report.h"

// GCC names the sanitizers by macros, clang by features.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VQ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VQ_SANITIZED 1
#endif
#endif

namespace {
#ifdef VQ_SANITIZED
// The sanitizers reserve more address space than any limit a check could set.
constexpr std::size_t kDefaultMemoryMegabytes = 0;
#else
constexpr std::size_t kDefaultMemoryMegabytes = 4096;
#endif

struct Options {
    std::vector<std::string> modules;
    bool json = false;
    std::uint64_t seed = 1;
    double timeout = 60;
    std::size_t memoryMegabytes = kDefaultMemoryMegabytes;
    std::vector<std::string> only;
    CheckSettings settings;
};

std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Run {
public:
    explicit Run(const Options& options) : options(options) {
        limits.seconds = options.timeout;
        limits.memoryBytes = options.memoryMegabytes * 1024 * 1024;
    }

    void Add(CheckLine line) {
        if (!options.json) PrintLine(std::cout, line);
        lines.push_back(std::move(line));
    }

    CheckResult Isolated(const std::function<CheckResult()>& body, double* seconds) {
        const auto start = std::chrono::steady_clock::now();
        CheckResult result = RunIsolated(body, limits);
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    }

    bool Wanted(const std::string& check) const {
        return options.only.empty() || std::find(options.only.begin(), options.only.end(), check) != options.only.end();
    }

    const Options& options;
    IsolationLimits limits;
    std::vector<CheckLine> lines;
    std::deque<ModuleUnderTest> modules;  // loaded for the life of the run
};

// Opens each module and checks its exports; the plug-in types of those that pass are listed.
std::vector<PluginUnderTest> openModules(Run& run) {
    std::vector<PluginUnderTest> plugins;
    for (const std::string& path : run.options.modules) {
        const std::string name = fileName(path);
        CheckLine line{name, name, "module", "exports", {}, 0};
        std::string error;
        if (!OpenModule(path, &run.modules.emplace_back(), &error)) {
            line.result = {Outcome::kFail, error};
            run.Add(line);
            continue;
        }
        const vqload::ModuleExports& exports = run.modules.back().exports;
        line.result = run.Isolated([&] { return CheckExports(exports); }, &line.seconds);
        run.Add(line);
        if (line.result.outcome != Outcome::kPass) continue;
        for (PluginUnderTest& p : ListPlugins(exports, name)) plugins.push_back(p);
    }
    std::vector<Plugin*> layers;
    for (const PluginUnderTest& p : plugins)
        if (p.kind == PlugKind::kSubAtmosphere) layers.push_back(p.factory);
    for (PluginUnderTest& p : plugins) p.subAtmosFactories = layers;
    return plugins;
}

void checkPlugins(Run& run, const std::vector<PluginUnderTest>& plugins) {
    const std::vector<Check> checks = AllChecks();
    for (const PluginUnderTest& plugin : plugins) {
        for (const Check& check : checks) {
            if (!check.appliesTo(plugin.kind) || !run.Wanted(check.name)) continue;
            CheckLine line{plugin.module, plugin.typeName, PlugKindName(plugin.kind), check.name, {}, 0};
            line.result = run.Isolated([&] { return check.run(plugin, run.options.settings); }, &line.seconds);
            run.Add(line);
        }
    }
}

int validate(int argc, char** argv) {
    Options options;
    CLI::App app{
        "Checks plug-in modules against the host's and the volumetrics root's contract; each check runs in "
        "a process of its own"};
    app.add_option("modules", options.modules, "module files to check")->required();
    app.add_flag("--json", options.json, "one JSON document instead of a line per check");
    app.add_option("--seed", options.seed, "seed of the random rays and parameters (default 1)");
    app.add_option("--timeout", options.timeout, "seconds one check may take (default 60)");
    app.add_option("--call-timeout", options.settings.callSeconds,
                   "seconds one Fog or SkyColors call may take (default 5)");
    app.add_option("--rays", options.settings.rays, "random rays per parameter set (default 48)");
    app.add_option("--memory", options.memoryMegabytes, "megabytes of address space a check may use (0: no limit)");
    app.add_option("--check", options.only, "run only the named checks (and the exports check)");
    CLI11_PARSE(app, argc, argv);
    options.settings.seed = options.seed;
    for (const std::string& name : options.only) {
        bool known = name == "exports";
        for (const Check& check : AllChecks()) known = known || name == check.name;
        if (!known) {
            std::cerr << "vq_validate: no check is named \"" << name << "\"\n";
            return 2;
        }
    }

    Run run(options);
    checkPlugins(run, openModules(run));
    if (options.json) PrintJson(std::cout, run.lines, options.seed);
    return AllPassed(run.lines) ? 0 : 1;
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
