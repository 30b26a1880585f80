// Scene files for vq_render, mutated with their structure in view (numbers pushed to range ends
// and beyond, expressions swapped for hostile ones, parameters added and removed, layers and
// lights duplicated), each rendered by vq_render as a process with a time and a memory limit, at
// a small size on two threads, preview included (an animation over its first frames).
//
// A finding, reported with abort(): an exit status other than 0 (rendered) or 1 (refused), a
// run over the time limit, a sanitizer report in vq_render (its exit status kSanitizerStatus),
// or an image left behind by a run that failed (an animation's frames finished before the
// failing one excepted).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// Connects libFuzzer to an external renderer through two entry points. LLVMFuzzerCustomMutator
// parses the input as JSON, applies a few mutateScene steps to the tree and writes it back as
// text; input that does not parse goes to libFuzzer's own byte mutator, declared here.
// LLVMFuzzerTestOneInput empties a directory private to this process, writes the scene there, lets
// runHost start and time the renderer, and judges the exit status and the files left. Runs share
// that directory, the outcomes counters that libFuzzer reads as coverage, and a peak memory record
// in the current directory. A verdict against the renderer goes through finding(), which does not
// return, so any bookkeeping has to come before it.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Must differ from 0 and 1, the two statuses accepted as normal, and stay below 128, where runHost
// puts deaths by signal; otherwise a sanitizer report could not be told from them.
constexpr int kSanitizerStatus = 86;
constexpr int kSecondsPerRun = 60;    // a tiny render; over it is a hang
constexpr int kMemoryLimitMb = 2048;  // vq_render's resident memory; over it is a runaway allocation
const char* const kImageSize[] = {"--width", "6", "--height", "4"};
// An animation renders its first frames only: however many more it asks for is work, not a hang.
constexpr int kFramesPerRun = 3;
constexpr double kLastFrameNumber = 999999;  // the largest a scene may give; above it is refused

// Kept as text and converted with strtod where used. 1e300 still fits a double, but its square
// does not.
const char* const kNumbers[] = {"0",     "-1",    "1",   "0.01", "1e-300", "1e10",    "1e15",   "1e50",
                                "-1e50", "1e300", "100", "-5",   "0.5",    "6371000", "1000000"};
// These go into the scene as JSON strings. They cover division by zero, a root with no real value,
// huge and tiny magnitudes, negative results and a pole at altitude 0.5.
const char* const kExpressions[] = {"x/-5",
                                    "altitude - 1",
                                    "sqrt(-1)",
                                    "1/0",
                                    "-1/0",
                                    "1e50",
                                    "altitude*1e60",
                                    "fbm(x/500, y/500, z/500, 4)",
                                    "sin(x)",
                                    "-altitude",
                                    "0",
                                    "-1",
                                    "1e-30",
                                    "x*y*z",
                                    "1/(altitude-0.5)",
                                    "ridged(x/900, y/900, z/900, 5)*1e9"};
const char* const kFogParameters[] = {"Lower altitude",
                                      "Higher altitude",
                                      "Density",
                                      "Absorbance",
                                      "Reemission",
                                      "Emission",
                                      "Shadows/Density",
                                      "Shadows/Absorbance",
                                      "Scale(m)",
                                      "Shading mode",
                                      "Shading step",
                                      "Minimal step size",
                                      "Step scale",
                                      "Maximal step size",
                                      "Minimal sample size",
                                      "Sample size scale",
                                      "Stop when transparency is below",
                                      "Step size function(important for speed)",
                                      "Caching",
                                      "Cacher sample scale",
                                      "Maximal cacher sample size",
                                      "Preview quality(%)",
                                      "Scale of radial atmos",
                                      "Glare",
                                      "Flare",
                                      "Active?",
                                      "Refinement",
                                      "Max. refinement steps",
                                      "MaterialGraph",
                                      "Film effects",
                                      "Exposure",
                                      "Gamma"};
const char* const kRootParameters[] = {"Preview quality(%)",     "Shadows",   "Traced shadows", "Ambient", "Detail",
                                       "Lowest detail distance", "Max. steps"};
const char* const kSurfaceParameters[] = {"Lower altitude", "Higher altitude",  "Shape",     "Diffuse",
                                          "Min step size",  "Refinement steps", "Precision", "Adaptive",
                                          "Reliability",    "Step scale"};

// Taking the array by reference lets N be deduced, so a list can grow without a length to update.
// The list cannot be empty, as C++ has no arrays of size zero and rng() % N needs N above 0.
template <class T, std::size_t N>
const T& pick(std::minstd_rand& rng, const T (&list)[N]) {
    return list[rng() % N];
}

// Draws one of four shapes: an expression, a listed number, a three-element array that mixes
// numbers with an expression, or a plain fraction. The fraction runs from -1000/7 to 999/7; a draw
// of 1700 gives 700/7 = 100.
json hostileValue(std::minstd_rand& rng) {
    switch (rng() % 4) {
        case 0: return json(pick(rng, kExpressions));
        case 1: return json(std::strtod(pick(rng, kNumbers), nullptr));
        case 2: return json::array({std::strtod(pick(rng, kNumbers), nullptr), 0.5, json(pick(rng, kExpressions))});
        default: return json(static_cast<double>(static_cast<int>(rng() % 2000) - 1000) / 7.0);
    }
}

// Walks the tree parent first, so the root is in the list too. The pointers lead into the scene
// itself and hold only until a container above them is changed.
void collect(json& node, std::vector<json*>* all) {
    all->push_back(&node);
    if (node.is_object() || node.is_array())
        for (auto& child : node) collect(child, all);
}

// Picks evenly among the nodes that satisfy the predicate, wherever they sit in the tree, or
// returns null when none does. The caller may edit the scene through the result, but must draw a
// new node after each structural change.
json* randomNode(json& scene, std::minstd_rand& rng, bool (*wanted)(const json&)) {
    std::vector<json*> all;
    collect(scene, &all);
    std::vector<json*> matching;
    for (json* n : all)
        if (wanted(*n)) matching.push_back(n);
    return matching.empty() ? nullptr : matching[rng() % matching.size()];
}

// Adds a parameter the plug-in knows (or sets it again) with a hostile value.
void addParameter(json& plug, std::minstd_rand& rng) {
    const std::string type = plug.value("type", "");
    // A plug of any other type, or with no type at all, gets a name from the fog list.
    const char* name = type == "Volumetrics" ? pick(rng, kRootParameters)
                       : type == "Surface"   ? pick(rng, kSurfaceParameters)
                                             : pick(rng, kFogParameters);
    // A missing "parameters" entry needs no check: operator[] creates it as null, and the second
    // operator[] turns that null into an object.
    plug["parameters"][name] = hostileValue(rng);
}

// Returns the atmosphere itself or, on about half of the draws when it has sub-atmospheres, one of
// those. The result is null or an object, which addParameter relies on when it indexes by key.
json* randomPlug(json& scene, std::minstd_rand& rng) {
    // The checks run from left to right, so operator[] is reached only for a key that exists; on a
    // missing key it would add a null entry to the scene.
    if (!scene.is_object() || !scene.contains("atmosphere") || !scene["atmosphere"].is_object()) return nullptr;
    json& atmosphere = scene["atmosphere"];
    if (atmosphere.contains("subAtmospheres") && atmosphere["subAtmospheres"].is_array() &&
        !atmosphere["subAtmospheres"].empty() && rng() % 2) {
        json& subs = atmosphere["subAtmospheres"];
        json& sub = subs[rng() % subs.size()];
        return sub.is_object() ? &sub : nullptr;
    }
    return &atmosphere;
}

// Applies one mutation in place. Numbers and added parameters take two of the nine cases each, the
// other kinds one each. When the scene has no node of the wanted kind it stays as it was, so a
// call may change nothing.
void mutateScene(json& scene, std::minstd_rand& rng) {
    switch (rng() % 9) {
        case 0:
        case 1:
            if (json* n = randomNode(scene, rng, [](const json& j) { return j.is_number(); })) {
                const double v = n->get<double>();
                switch (rng() % 4) {
                    case 0: *n = std::strtod(pick(rng, kNumbers), nullptr); break;
                    case 1: *n = -v; break;
                    // The exponent runs from -6 to 6: for v = 2 a draw of 9 gives 2 * 10^3 = 2000.
                    // Repeated scaling can overflow to infinity, which dump() writes as null.
                    case 2: *n = v * std::pow(10.0, static_cast<int>(rng() % 13) - 6); break;
                    default: *n = json(pick(rng, kExpressions)); break;
                }
            }
            break;
        case 2:
            if (json* n = randomNode(scene, rng, [](const json& j) { return j.is_string(); })) {
                const std::string text = n->get<std::string>();
                // A string counts as an expression if it holds x, y, z or an opening parenthesis.
                // That leaves "Surface" or "sun" alone, but also "altitude - 1", while "VQ
                // Volumetric Fog (4e)" qualifies by its parenthesis. Wrapping keeps the old text
                // as one operand: "x+1" can become "(x+1) * -1".
                if (text.find_first_of("xyz(") != std::string::npos && rng() % 2)
                    *n = "(" + text + ")" + (rng() % 2 ? " * " : " - ") + pick(rng, kExpressions);
                else if (text.find_first_of("xyz(") != std::string::npos)
                    *n = pick(rng, kExpressions);
            }
            break;
        case 3:
        case 4:
            if (json* plug = randomPlug(scene, rng)) addParameter(*plug, rng);
            break;
        case 5:
            // The root qualifies as well, so a whole top-level section such as the atmosphere can
            // go. Empty containers are left out because rng() % n->size() would divide by zero.
            if (json* n = randomNode(scene, rng,
                                     [](const json& j) { return (j.is_object() || j.is_array()) && !j.empty(); })) {
                if (n->is_array())
                    n->erase(rng() % n->size());
                else {
                    auto it = n->begin();
                    std::advance(it, static_cast<long>(rng() % n->size()));
                    // The type stays because other mutations choose by it: without it a Surface
                    // layer would be given fog parameters by addParameter, and a light would no
                    // longer be recognised.
                    if (it.key() != "type") n->erase(it);
                }
            }
            break;
        case 6:
            // Copies a random element to the end of a list whose first element is an object. Lists
            // of eight or more are not extended, so repeated mutation cannot grow a list without
            // end.
            if (json* n = randomNode(scene, rng,
                                     [](const json& j) { return j.is_array() && !j.empty() && j[0].is_object(); }))
                if (n->size() < 8) n->push_back((*n)[rng() % n->size()]);
            break;
        case 7:
            if (scene.is_object() && scene.contains("atmosphere") && scene["atmosphere"].is_object()) {
                json& a = scene["atmosphere"];
                // Swaps the two forms of atmosphere: a Volumetrics root becomes a single fog plug
                // with no parameters, and anything else becomes a Volumetrics root over one to
                // three Surface layers. The previous atmosphere is dropped whole.
                if (a.value("type", "") == "Volumetrics") {
                    a = json{{"type", "VQ Volumetric Fog (4e)"}, {"parameters", json::object()}};
                } else {
                    json layers = json::array();
                    for (int i = 1 + static_cast<int>(rng() % 3); i > 0; --i)
                        layers.push_back({{"type", "Surface"}, {"parameters", {{"Shape", pick(rng, kExpressions)}}}});
                    a = json{{"type", "Volumetrics"}, {"subAtmospheres", layers}};
                }
            }
            break;
        default:
            // The predicate accepts any object with a string type, layers and plugs included;
            // those that are not lights are then left unchanged. A light gets a new kind, a
            // position and a direction together, whichever of them its kind uses.
            if (json* n = randomNode(scene, rng, [](const json& j) {
                    return j.is_object() && j.contains("type") && j["type"].is_string();
                })) {
                const std::string t = (*n)["type"];
                if (t == "sun" || t == "point" || t == "spot") {
                    const char* kinds[] = {"sun", "point", "spot"};
                    (*n)["type"] = kinds[rng() % 3];
                    (*n)["position"] = json::array({0, 0, std::strtod(pick(rng, kNumbers), nullptr)});
                    (*n)["direction"] = json::array({1, 0.5, 0.3});
                }
            }
            break;
    }
}

// A private directory for the runs of this process.
const fs::path& workDirectory() {
    // Set up once per process, on the first call. The process id in the name keeps parallel
    // fuzzing processes apart, and remove_all clears what an earlier process with the same id may
    // have left.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vq_fuzz_scenes_" + std::to_string(::getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A file that cannot be opened gives an empty string, as an empty file does.
std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// vq_render's own code is not seen by libFuzzer's coverage; what it answered is: the exit status
// and the kind of its message (digits and quoted values left out) mark an input as new, so that
// inputs reaching other checks and other failures stay in the corpus.
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t outcomes[4096];

// Reduces the first 160 bytes of the message to its kind: bad value "12" at 7 becomes bad value "
// at, since the flag is already cleared when the closing quote is tested. Messages that differ
// only in digits or quoted values thus share a counter.
void noteOutcome(int status, const std::string& errors) {
    std::string kind;
    bool quoted = false;
    for (char c : errors.substr(0, 160)) {
        if (c == '"') quoted = !quoted;
        if (!quoted && !std::isdigit(static_cast<unsigned char>(c))) kind += c;
    }
    // A status of -1 converts to the largest size_t and the sum wraps, which is well defined for
    // unsigned values. Different kinds may still fall on the same one of the 4096 counters.
    const std::size_t at = (std::hash<std::string>()(kind) * 31 + static_cast<std::size_t>(status)) % sizeof outcomes;
    // Stops at 255, because a wrap to 0 would look like an outcome that was not reached.
    if (outcomes[at] < 255) ++outcomes[at];
}

// Ends the process with abort(), which libFuzzer takes as a crash of the current input. The
// message is cut to 8000 characters and flushed first, since abort() need not flush streams.
[[noreturn]] void finding(const std::string& what, const fs::path& errors) {
    std::stringstream text;
    text << slurp(errors);
    std::fprintf(stderr, "\n==== scene fuzzer finding: %s\n---- vq_render's standard error:\n%s\n", what.c_str(),
                 text.str().substr(0, 8000).c_str());
    std::fflush(stderr);
    std::abort();
}

// A variable that is set but empty counts as unset.
std::string environmentValue(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// The largest resident memory of one vq_render run, kept in the working directory across the
// processes of a run (libFuzzer's -fork): scenes-peak-memory.txt holds it in kilobytes and
// scenes-peak-memory.json its scene; each new peak is reported.
void notePeak(long kilobytes, const fs::path& scene) {
    static const char* const kPeakFile = "scenes-peak-memory.txt";
    // Without a file from an earlier run the read fails and the peak stays 0, so the first run
    // with any measured memory sets the record.
    long peak = 0;
    std::ifstream(kPeakFile) >> peak;
    if (kilobytes <= peak) return;
    std::ofstream(kPeakFile) << kilobytes << "\n";
    // Collects a copy error instead of letting copy_file throw, so a failed copy does not end the
    // fuzzing.
    std::error_code ignored;
    fs::copy_file(scene, "scenes-peak-memory.json", fs::copy_options::overwrite_existing, ignored);
    std::fprintf(stderr, "scene fuzzer: peak memory of vq_render %.1f MB (scenes-peak-memory.json)\n",
                 kilobytes / 1024.0);
}

// Runs vq_render; returns its exit status, or -1 when it ran over the time limit and was killed.
int runHost(const fs::path& dir, const fs::path& errors) {
    const std::string render = environmentValue("VQ_FUZZ_RENDER", VQ_RENDER_PATH);
    const std::string module = environmentValue("VQ_FUZZ_MODULE", VQ_MODULE_PATH);
    // The output name fixes what isFinishedFrame looks for: the same name with digits in place of
    // ####. A change to one needs the same change in the other.
    std::vector<std::string> args = {render,
                                     "--module",
                                     module,
                                     "--scene",
                                     (dir / "scene.json").string(),
                                     "--preview",
                                     (dir / "preview.png").string(),
                                     "--output",
                                     (dir / "image.####.png").string(),
                                     "--threads",
                                     "2",
                                     "--no-progress",
                                     "--quiet"};
    for (const char* a : kImageSize) args.push_back(a);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not grow or change from here until
    // posix_spawn has returned. The closing null marks the end of the list.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // abort_on_error=0 makes AddressSanitizer exit with the chosen status instead of raising
    // SIGABRT, which runHost would return as 128 + 6 = 134. The options have an effect only in a
    // vq_render built with sanitizers.
    const std::string limits = "hard_rss_limit_mb=" + std::to_string(kMemoryLimitMb) +
                               ":exitcode=" + std::to_string(kSanitizerStatus) + ":detect_leaks=1:abort_on_error=0";
    std::vector<std::string> env = {
        "ASAN_OPTIONS=" + limits,
        "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=" + std::to_string(kSanitizerStatus),
        "LSAN_OPTIONS=exitcode=" + std::to_string(kSanitizerStatus)};
    // Passes on the rest of the environment but drops inherited sanitizer options, which would
    // otherwise stand beside the ones set above as duplicates. strncmp gives nonzero for a
    // different name, so an entry is kept only if it differs from all three.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) && std::strncmp(*e, "UBSAN_OPTIONS=", 14) &&
            std::strncmp(*e, "LSAN_OPTIONS=", 13))
            env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    // O_TRUNC removes the previous run's messages, which would otherwise mix into this run's
    // outcome and report.
    posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child works inside dir, so files it writes under relative names land where the check for
    // leftovers sees them. A relative path in VQ_FUZZ_RENDER would be looked up from there too.
    posix_spawn_file_actions_addchdir_np(&files, dir.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    // posix_spawn returns the error number itself and does not set errno. A renderer that cannot
    // be started says nothing about the scene, so this exits with 2 and does not go through
    // finding().
    if (spawned != 0) {
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(spawned));
        std::exit(2);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSecondsPerRun);
    int status = 0;
    struct rusage usage {};
    // WNOHANG makes wait4 return 0 while the child still runs, which leaves room to check the
    // deadline between polls. Once the child has ended, the same call fills in its status and
    // resource usage.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // This wait blocks until the killed child is gone: it leaves no zombie behind and
            // fills usage, so the memory peak of a run that timed out is recorded as well.
            wait4(pid, &status, 0, &usage);
            notePeak(usage.ru_maxrss, dir / "scene.json");
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    notePeak(usage.ru_maxrss, dir / "scene.json");
    // A segmentation fault, signal 11, becomes 139. Values from 129 up cannot be mistaken for 0, 1
    // or kSanitizerStatus, so a death by signal ends up as a finding.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// The frames of an animation that were complete before a later frame failed stay, as they would
// for --resume; any other image of a failed run must be gone.
bool isFinishedFrame(const std::string& name) {
    const std::string prefix = "image.", suffix = ".png";
    // The length test comes first and demands at least one character between prefix and suffix, 11
    // in all; it also keeps the subtraction of unsigned sizes from wrapping. "image.0001.png"
    // passes, "image.png" does not.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// The scene as vq_render reads it: an animation of more than kFramesPerRun valid frames shortened
// to its first ones (a frame range the host must refuse is left as it is, and so is every other
// text, byte for byte).
std::string sceneToRender(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    json scene = json::parse(text, nullptr, false);
    // Text that is not a JSON object still goes to vq_render, so its handling of malformed scenes
    // is tested too.
    if (scene.is_discarded() || !scene.is_object()) return text;
    const auto animation = scene.find("animation");
    if (animation == scene.end() || !animation->is_object()) return text;
    const auto frames = animation->find("frames");
    if (frames == animation->end() || !frames->is_array() || frames->size() != 2 || !(*frames)[0].is_number() ||
        !(*frames)[1].is_number())
        return text;
    const double first = (*frames)[0].get<double>(), last = (*frames)[1].get<double>();
    // Both ends must be whole numbers, the first not negative and the last within the limit. A
    // range such as 0 to 1000000 fails here and reaches vq_render unshortened.
    const bool valid = first >= 0 && first == std::floor(first) && last == std::floor(last) && last <= kLastFrameNumber;
    // With frames 10 to 200 the difference is 190, so the last becomes 10 + 2 = 12 and three
    // frames remain. Frames 10 to 12 differ by 2 and stay as they are, as does a reversed range,
    // whose difference is negative.
    if (!valid || last - first < kFramesPerRun) return text;
    (*frames)[1] = first + (kFramesPerRun - 1);
    return scene.dump(2);
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    json scene = json::parse(data, data + size, nullptr, false);
    // All choices come from the seed libFuzzer passes in, so the same input and seed give the same
    // mutation.
    std::minstd_rand rng(seed);
    // About one parsed scene in 16 is mutated as raw bytes as well, which can produce broken JSON
    // that the structural mutations do not.
    if (scene.is_discarded() || rng() % 16 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    for (int i = 1 + static_cast<int>(rng() % 6); i > 0; --i) mutateScene(scene, rng);
    const std::string text = scene.dump(2);
    // A result that does not fit the buffer is discarded: data has not been touched yet, so
    // returning the old size hands back the input as it was.
    if (text.size() > maxSize) return size;
    std::memcpy(data, text.data(), text.size());
    return text.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& dir = workDirectory();
    // Emptied before the run, not after it, so every file found later comes from this run, and the
    // files of a finding stay on disk.
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    const std::string scene = sceneToRender(data, size);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before vq_render reads it.
    std::ofstream(dir / "scene.json", std::ios::binary).write(scene.data(), static_cast<std::streamsize>(scene.size()));
    // Lies beside the directory, not in it, so it is not taken for a file that a failed run left
    // behind.
    const fs::path errors = dir.parent_path() / (dir.filename().string() + ".stderr");
    const int status = runHost(dir, errors);
    // Has to come before the checks below, as finding() does not return.
    noteOutcome(status, slurp(errors));
    if (status == -1) finding("vq_render ran over " + std::to_string(kSecondsPerRun) + " s", errors);
    // Tested before the general status check, which would also match this value but report it only
    // as an unexpected number.
    if (status == kSanitizerStatus) finding("a sanitizer report (or the memory limit) in vq_render", errors);
    if (status != 0 && status != 1) finding("vq_render exited with status " + std::to_string(status), errors);
    // A refused or failed run may leave the scene, files with log.txt in their name and numbered
    // frames. A leftover preview.png is a finding, since isFinishedFrame does not accept that
    // name.
    if (status == 1)
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name != "scene.json" && name.find("log.txt") == std::string::npos && !isFinishedFrame(name))
                finding("a failed run left " + name + " behind", errors);
        }
    return 0;
}
