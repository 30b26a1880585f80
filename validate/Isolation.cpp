/*
 * Runs a check's body in a forked child and turns whatever becomes of that child into a result.
 * The child records what it is doing in memory shared with the parent, and sends its verdict as
 * JSON through a pipe. The parent reads until the pipe closes or the deadline passes, then reaps
 * the child. A verdict left by a signal handler comes first, then the one sent; failing both, the
 * parent writes one from the last notes.
 */
#include "validate/Isolation.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace {
// One complete set of notes.
struct Notes {
    char call[256];
    char hint[512];
    char setting[256];
    char family[32];
    char ray[256];
};

// Shared between the child and its parent: two sets of notes, of which the child rewrites the one
// not published and then publishes it, so that the parent never reads one half-written; and a
// verdict the child may leave from a signal handler.
struct SharedNotes {
    Notes slots[2];
    std::atomic<int> published;
    char verdict[1024];
    std::atomic<int> verdictSet;
};
static_assert(std::atomic<int>::is_always_lock_free, "notes shared with a signal handler and another process");

// Null until the first RunIsolated maps it, and until then the Note functions do nothing. Later
// runs reuse the same mapping.
SharedNotes* notes = nullptr;
thread_local bool silenced = false;

constexpr int kExitReported = 0;

// Cuts text that is too long and always ends it with a zero; null gives an empty string. It
// neither allocates nor locks, so a signal handler can use it.
void copyInto(char* to, std::size_t size, const char* from) {
    std::size_t n = 0;
    for (; from && from[n] && n + 1 < size; ++n) to[n] = from[n];
    to[n] = '\0';
}

SharedNotes* sharedNotes() {
    if (!notes) {
        // The mapping must be shared: with a private one, what the child writes after the fork
        // would stay in its own copy and the parent would see no notes.
        void* page = mmap(nullptr, sizeof(SharedNotes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        notes = page == MAP_FAILED ? nullptr : static_cast<SharedNotes*>(page);
    }
    return notes;
}

// Needs the notes mapped. The acquire pairs with the release in publish, so the slot's text is
// visible once its index is.
const Notes& current() { return notes->slots[notes->published.load(std::memory_order_acquire)]; }

// Copies the published notes into the other slot, lets edit change it, and publishes it.
template <class Edit>
void publish(Edit edit) {
    if (!notes || silenced) return;
    // With slot 0 published, the edit goes to slot 1 and the index then becomes 1. This holds for
    // one writer at a time: two threads publishing at once would edit the same slot, so extra
    // threads call SilenceNotesOnThisThread.
    const int next = 1 - notes->published.load(std::memory_order_relaxed);
    // Starting from the published notes keeps the fields the edit leaves alone: a new ray does not
    // erase the call or the setting.
    std::memcpy(&notes->slots[next], &notes->slots[1 - next], sizeof(Notes));
    edit(notes->slots[next]);
    notes->published.store(next, std::memory_order_release);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from where it stopped.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Where the child was when a check's body reported its failure.
void addPlace(CheckResult* result) {
    const Notes& n = current();
    result->call = n.call;
    result->ray = n.ray;
    result->parameterSet = n.setting;
}

std::string encode(const CheckResult& r) {
    const char* outcome = r.outcome == Outcome::kPass ? "P" : r.outcome == Outcome::kFail ? "F" : "S";
    return nlohmann::json{
        {"outcome", outcome}, {"message", r.message}, {"call", r.call}, {"ray", r.ray}, {"set", r.parameterSet}}
        .dump();
}

bool decode(const std::string& text, CheckResult* r) {
    // With exceptions off, text that is empty or cut short gives a discarded value, and verdictOf
    // then treats the child as having died.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    const std::string outcome = j.value("outcome", "F");
    r->outcome = outcome == "P" ? Outcome::kPass : outcome == "S" ? Outcome::kSkip : Outcome::kFail;
    r->message = j.value("message", "");
    r->call = j.value("call", "");
    r->ray = j.value("ray", "");
    r->parameterSet = j.value("set", "");
    return true;
}

// The child: runs the body and sends its verdict to the parent.
[[noreturn]] void runChild(const std::function<CheckResult()>& body, const IsolationLimits& limits, int fd) {
    // Set in the child, so the parent keeps its own limits; 0 means no limit. Once the address
    // space is used up, malloc returns null and operator new throws the bad_alloc caught below.
    if (limits.memoryBytes > 0) {
        rlimit limit{limits.memoryBytes, limits.memoryBytes};
        setrlimit(RLIMIT_AS, &limit);
    }
    CheckResult result;
    // The order of the handlers matters: CheckFailure, CheckSkipped and bad_alloc all derive from
    // std::exception, whose handler would otherwise blame the plug-in for throwing.
    try {
        result = body();
    } catch (const CheckFailure& failure) {
        result = {Outcome::kFail, failure.what()};
        addPlace(&result);
    } catch (const CheckSkipped& skipped) {
        result = {Outcome::kSkip, skipped.what()};
    } catch (const std::bad_alloc&) {
        result = {Outcome::kFail, std::string("ran out of memory during ") + current().call +
                                      ": the plug-in must keep its memory within bounds"};
        addPlace(&result);
    } catch (const std::exception& e) {
        result = {Outcome::kFail, std::string("an exception (") + e.what() + ") left " + current().call +
                                      ": a plug-in call must not throw into the host"};
        addPlace(&result);
    } catch (...) {
        result = {Outcome::kFail,
                  std::string("an exception left ") + current().call + ": a plug-in call must not throw into the host"};
        addPlace(&result);
    }
    writeAll(fd, encode(result));
    close(fd);
    // No exit handlers: what the plug-in left behind is the check's business, not the process's.
    _exit(kExitReported);
}

std::string describeCall() { return current().call[0] ? current().call : "the check's set-up"; }

// A failure the parent concludes for a child it saw end: the published notes say where.
CheckResult diedIn(const std::string& what) {
    // A crash in RenderEnd with no ray or hint noted reads "crashed (SIGSEGV, an invalid memory
    // access) in RenderEnd"; a ray follows in brackets and a hint after a colon.
    const Notes& n = current();
    CheckResult r{Outcome::kFail, what + " in " + describeCall()};
    if (n.ray[0]) r.message += " (" + std::string(n.ray) + ")";
    if (n.hint[0]) r.message += ": " + std::string(n.hint);
    r.call = describeCall();
    r.ray = n.ray;
    r.parameterSet = n.setting;
    return r;
}

std::string signalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV, an invalid memory access";
        case SIGBUS: return "SIGBUS, an invalid memory access";
        case SIGFPE: return "SIGFPE, an arithmetic fault";
        case SIGILL: return "SIGILL, an illegal instruction";
        case SIGABRT: return "SIGABRT, an abort";
        default: return std::string("signal ") + std::to_string(sig);
    }
}

// Reads what the child sends until it closes the pipe or the deadline passes.
bool readUntil(int fd, std::chrono::steady_clock::time_point deadline, std::string* text) {
    char buffer[4096];
    for (;;) {
        // Worked out anew each round, so that interrupted calls and partial data do not extend the
        // deadline. Less than a millisecond left rounds down to 0 and counts as passed.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 means the write end is closed. A crashed child closes it too, so true says
        // only that the child stopped sending, perhaps having sent nothing.
        if (n <= 0) return true;
        text->append(buffer, static_cast<std::size_t>(n));
    }
}

IsolatedResult verdictOf(int status, const std::string& sent) {
    IsolatedResult r;
    if (notes->verdictSet.load()) {
        r.result = {Outcome::kFail, notes->verdict};
        addPlace(&r.result);
        return r;
    }
    // Status 0 alone is not enough: a plug-in that calls exit(0) sends no verdict, so decode fails
    // and the result is "the process ended (exit status 0)".
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitReported && decode(sent, &r.result)) return r;
    r.childDied = true;
    r.family = current().family;
    if (WIFSIGNALED(status))
        r.result = diedIn("crashed (" + signalName(WTERMSIG(status)) + ")");
    else
        r.result = diedIn("the process ended (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
    return r;
}
}  // namespace

void NoteCall(const char* call, const char* hint) {
    // Call and hint change together, so a hint from an earlier call cannot be shown with this one.
    publish([&](Notes& n) {
        copyInto(n.call, sizeof n.call, call);
        copyInto(n.hint, sizeof n.hint, hint);
    });
}

void NoteSetting(const std::string& setting) {
    publish([&](Notes& n) { copyInto(n.setting, sizeof n.setting, setting.c_str()); });
}

void NoteRay(const char* family, const char* description) {
    publish([&](Notes& n) {
        copyInto(n.family, sizeof n.family, family);
        copyInto(n.ray, sizeof n.ray, description);
    });
}

void SilenceNotesOnThisThread() { silenced = true; }

void FailFromSignalHandler(const char* message) {
    if (notes) {
        copyInto(notes->verdict, sizeof notes->verdict, message);
        // Set only after the message is complete, since the parent takes the text as the verdict
        // once it sees the flag.
        notes->verdictSet.store(1);
    }
    _exit(kExitReported + 1);
}

IsolatedResult RunIsolated(const std::function<CheckResult()>& body, const IsolationLimits& limits) {
    IsolatedResult failed;
    if (!sharedNotes()) {
        failed.result = {Outcome::kFail, "the validator could not map memory to watch the check"};
        return failed;
    }
    // Clears the previous check's notes and verdict flag, which would otherwise be read as this
    // child's.
    std::memset(static_cast<void*>(notes), 0, sizeof *notes);
    int fds[2];
    if (pipe(fds) != 0) {
        failed.result = {Outcome::kFail, "the validator could not open a pipe to the check"};
        return failed;
    }
    // The child inherits a copy of the stdio buffers; text still in them could be written twice if
    // the child flushed them.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        failed.result = {Outcome::kFail, "the validator could not start a process for the check"};
        return failed;
    }
    if (child == 0) {
        close(fds[0]);
        runChild(body, limits, fds[1]);
    }
    // The parent must give up its own write end, or the read would never see the pipe close and
    // each check would run to its deadline.
    close(fds[1]);
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::duration<double>(limits.seconds);
    std::string sent;
    const bool finished =
        readUntil(fds[0], std::chrono::time_point_cast<std::chrono::steady_clock::duration>(deadline), &sent);
    close(fds[0]);
    int status = 0;
    if (!finished) {
        // SIGKILL cannot be caught or ignored, so even a stuck child ends. Waiting for it reaps
        // the process and means the notes read below no longer change.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", limits.seconds);
        failed.childDied = true;
        failed.hung = true;
        failed.family = current().family;
        failed.result = diedIn(std::string("no answer within the time limit of ") + seconds + " s");
        return failed;
    }
    waitpid(child, &status, 0);
    return verdictOf(status, sent);
}
