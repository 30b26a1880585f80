// Clones of a layer traced on many threads at once, each repetition in a fresh process of its own
// (so that whatever a module fills once per process is filled under the race again), every result
// compared with one clone traced alone.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "validate/Checks.h"
#include "validate/Isolation.h"
#include "validate/LayerHarness.h"

namespace {
bool isLayer(PlugKind kind) { return kind == PlugKind::kSubAtmosphere; }

// The summary given to the check list at the end spells this number out, so the two must change
// together.
constexpr int kThreads = 8;
// Repetitions per parameter set: at least kFewestRepetitions, and with the check's time deciding,
// as many as fit in its share up to kMostRepetitions.
constexpr int kFewestRepetitions = 6;
constexpr int kMostRepetitions = 48;
constexpr int kRaysPerFamily = 4;
constexpr int kExitFailed = 3;
// The width of a thread's row in Results. Rays index that row directly, so a list longer than this
// would write into the next thread's digests.
constexpr std::size_t kMostRays = 64;

// What a repetition's threads leave for the check: a digest per thread and ray, or a failure.
struct Results {
    // Set by a tracing thread that caught an exception. A null Clone leaves only the text below,
    // so the parent goes by the text and not by this flag.
    int failed;
    char failure[1024];
    // Each thread writes its own row and the parent reads only after the child has ended, so the
    // digests need no lock.
    RayDigest digests[kThreads][kMostRays];
};

std::vector<TestRay> raysWithoutTracing(RayMaker& maker, const CheckSettings& settings) {
    // No ray may reach the layer before the threads do: the surfaces are not looked for.
    std::vector<TestRay> rays;
    // Five times n rays result, as the random family gets a double share: 20 by default, and 40
    // for a setting of 100, which is cut to n = 8. Both stay below kMostRays; raising these counts
    // past it would drop rays from the end of the list.
    const int n = settings.rays > 0 ? std::min(settings.rays, kRaysPerFamily * 2) : kRaysPerFamily;
    // All four families are drawn before the filter looks at them, so leaving one out does not
    // change the rays of the others.
    for (const auto& family : {maker.Random(2 * n), maker.ToInfinity(n), maker.ZeroLength(n), maker.Grazing(n, {})})
        for (const TestRay& r : family)
            if (rays.size() < kMostRays && std::find(settings.leftOutFamilies.begin(), settings.leftOutFamilies.end(),
                                                     r.family) == settings.leftOutFamilies.end())
                rays.push_back(r);
    return rays;
}

// Runs one clone through a frame on a worker thread. Host and driver are built first, then the
// counter works as a starting gate: each thread takes one off and spins until it reaches zero, so
// the first calls into the module overlap as closely as possible. Exceptions must not leave the
// function, since one escaping a std::thread ends the whole process without its text.
void traceOnClone(Plugged* clone, const std::vector<TestRay>& rays, std::atomic<int>* waiting, RayDigest* out,
                  Results* results) {
    SilenceNotesOnThisThread();
    try {
        TestHost host;
        auto* layer = static_cast<SubAtmos*>(clone);
        LayerDriver driver(*layer, host, {});
        waiting->fetch_sub(1);
        while (waiting->load() > 0) {}
        double value = 0;
        layer->FrameBegin(host.Context(), &value);
        for (std::size_t i = 0; i < rays.size(); ++i) out[i] = driver.Trace(rays[i]);
        layer->FrameEnd();
    } catch (const std::exception& e) {
        results->failed = 1;
        // The copy stops one byte short, and that last byte is still zero from the parent's
        // memset, so a long message stays terminated.
        std::strncpy(results->failure, e.what(), sizeof results->failure - 1);
    }
}

// One repetition in a process of its own: clones of original, all threads released at once.
[[noreturn]] void repeat(SubAtmos& original, const std::vector<TestRay>& rays, Results* results) {
    // If the parent is killed while it waits, the kernel kills this child too, so no spinning
    // threads are left behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::unique_ptr<Plugged> clones[kThreads];
    // Clones are made one after another before any thread exists, so the race covers their frames
    // and rays and not the cloning.
    for (auto& clone : clones) {
        NoteCall("Clone");
        clone.reset(original.Clone(0, 0));
        if (!clone) {
            std::strcpy(results->failure, "Clone returned null: it must make a new object with the same values");
            _exit(kExitFailed);
        }
    }
    std::atomic<int> waiting(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    NoteCall("the rays of clones on many threads at once",
             "clones must share nothing that their rays write; what a module fills once for all its objects must be "
             "filled before it is published to other threads (a flag set after the table is complete, with release "
             "and acquire, or a function-local static)");
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(traceOnClone, clones[t].get(), std::cref(rays), &waiting, results->digests[t], results);
    // The threads use the clones, the ray list and the counter through pointers and references
    // into this process, so all must finish before it exits.
    for (std::thread& thread : threads) thread.join();
    // Leaves without running exit handlers or flushing stdio buffers, both of which were inherited
    // from the parent and are the parent's to deal with.
    _exit(results->failed ? kExitFailed : 0);
}

// Repetition and thread come in counted from 0 and are printed from 1; the ray keeps its index
// from 0. The notes are set again because the mismatch is found after the reference clone was
// traced, and the failure belongs to the earlier threaded call.
std::string raceMessage(int repetition, int thread, std::size_t i, const TestRay& ray) {
    NoteCall("the rays of clones on many threads at once");
    NoteRay(ray.family, DescribeRay(ray.query).c_str());
    return "in repetition " + std::to_string(repetition + 1) + ", thread " + std::to_string(thread + 1) + " of " +
           std::to_string(kThreads) + " gave different events for ray " + std::to_string(i) + " (" + ray.kind + ", " +
           DescribeRay(ray.query) +
           ") than one clone traced alone: clones traced at once must share nothing their rays write, and whatever "
           "the module fills once for all its objects must be complete before any thread can see it (ThreadSanitizer "
           "shows where: see the README on running the validator under it)";
}

// For each parameter set, forks one child per repetition, collects the digests it leaves in shared
// memory, and then traces a single clone in this process as the reference. Digests must match
// exactly, and the first difference ends the check.
CheckResult threads(const PluginUnderTest& plugin, const CheckSettings& settings) {
    int repetitionsRun = 0;
    std::size_t raysPerThread = 0;
    // The mapping is shared so that a child's writes reach the parent. Ordinary memory would be
    // copied at the fork and the child's results lost with it.
    void* shared = mmap(nullptr, sizeof(Results), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    Require(shared != MAP_FAILED, "the validator could not map memory for the threads' results");
    auto* results = static_cast<Results*>(shared);
    ForEachSet(settings, [&](const ParameterSet& set) {
        LiveLayer original = MakeLayer(plugin, set);
        std::vector<TestRay> rays;
        {
            TestHost host;
            // The generator starts from the same seed for each parameter set, so the sets are
            // compared on the same draws.
            RayMaker maker(settings.seed, host.PlanetRadius());
            rays = raysWithoutTracing(maker, settings);
        }
        raysPerThread = rays.size();
        std::vector<std::vector<RayDigest>> runs;
        const auto started = std::chrono::steady_clock::now();
        // An explicit ray count means exactly kFewestRepetitions; otherwise the time share may
        // extend the loop up to kMostRepetitions.
        const bool timed = settings.rays == 0;
        for (int r = 0; r < kFewestRepetitions || (timed && r < kMostRepetitions && MoreBatches(settings, r, started));
             ++r) {
            // Wipes the previous child's digests and failure text, which would otherwise pass for
            // results of this one. It has to happen before the fork.
            std::memset(shared, 0, sizeof(Results));
            // Set before the fork so that the child inherits it, and cleared in the parent once
            // the child is done.
            TestHost::SetRendering(true);
            // Output still buffered here would exist in both processes after the fork and could be
            // written twice.
            std::fflush(nullptr);
            const pid_t child = fork();
            Require(child >= 0, "the validator could not start a process for a repetition");
            if (child == 0) repeat(*original.layer, rays, results);
            int status = 0;
            waitpid(child, &status, 0);
            TestHost::SetRendering(false);
            // The order of the three tests matters: a crash explains missing digests best, then
            // the text a child left, and the bare exit status only when there is neither.
            Require(!WIFSIGNALED(status), "clones traced on " + std::to_string(kThreads) +
                                              " threads at once crashed (signal " + std::to_string(WTERMSIG(status)) +
                                              ") in repetition " + std::to_string(r + 1) +
                                              ": clones must share nothing that their rays write");
            if (results->failure[0]) throw CheckFailure(results->failure);
            Require(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                    "repetition " + std::to_string(r + 1) + " of clones on " + std::to_string(kThreads) +
                        " threads at once ended with exit status " + std::to_string(WEXITSTATUS(status)) +
                        " (under a sanitizer: its report, on the standard error, says where): clones traced at once "
                        "must share nothing their rays write");
            // Copies the digests out before the next repetition clears them. Rows are appended
            // thread by thread, so repetition r and thread t end up at index r * kThreads + t.
            for (int t = 0; t < kThreads; ++t)
                runs.emplace_back(results->digests[t], results->digests[t] + rays.size());
            repetitionsRun += 1;
        }
        // The reference comes last, so that nothing the module fills once was filled before the races.
        NoteCall("Clone");
        std::unique_ptr<Plugged> alone(original.layer->Clone(0, 0));
        Require(alone != nullptr, "Clone returned null: it must make a new object with the same values");
        TestHost host;
        auto* layer = static_cast<SubAtmos*>(alone.get());
        LayerDriver driver(*layer, host, {});
        BeginFrame(*layer, host);
        const std::vector<RayDigest> reference = TraceAll(driver, rays);
        EndFrame(*layer);
        // The index is split back into its parts for the message: run 19 is repetition 19 / 8 = 2
        // and thread 19 % 8 = 3, printed as repetition 3, thread 4.
        for (std::size_t run = 0; run < runs.size(); ++run)
            for (std::size_t i = 0; i < rays.size(); ++i)
                if (runs[run][i] != reference[i])
                    throw CheckFailure(
                        raceMessage(static_cast<int>(run / kThreads), static_cast<int>(run % kThreads), i, rays[i]));
    });
    munmap(shared, sizeof(Results));
    return {Outcome::kPass,
            std::to_string(repetitionsRun) + " repetitions, each in a fresh process, of " + std::to_string(kThreads) +
                " clones on " + std::to_string(kThreads) + " threads at once tracing " + std::to_string(raysPerThread) +
                " rays each gave the one-thread events, over " + ParameterSetCount() + " parameter sets"};
}
}  // namespace

void AddThreadsCheck(std::vector<Check>* checks) {
    checks->push_back({"threads", isLayer, threads,
                       "clones on 8 threads at once, repeated in fresh processes, give the one-thread events"});
}
