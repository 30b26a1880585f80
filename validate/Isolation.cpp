/*
 * Forks a child for one check body, waits for it under a deadline and turns what comes back into a
 * CheckResult. Results travel two ways: the child writes its outcome into a pipe, while the call,
 * hint and setting it last noted, and a verdict left by a signal handler, sit in memory both
 * processes share and so outlive a crash. RunIsolated clears that memory before it forks, the
 * child fills it, and the parent reads it once the child has been reaped. There is one such block
 * per process, so runs must not overlap.
 */
#include "validate/Isolation.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Shared between the child and its parent: the call in progress, and a verdict the child may
// leave from a signal handler.
struct SharedNotes {
    char call[512];
    char hint[512];
    char setting[256];
    char verdict[1024];
    // Set after verdict has been filled in, so the parent takes the text only when the handler got
    // that far.
    int verdictSet;
};

SharedNotes* notes = nullptr;

constexpr int kExitReported = 0;

// Cuts text that is too long and ends it with a zero; a null from gives an empty string. With size
// 4, "abcdef" becomes "abc". It uses no heap and no library call, so FailFromSignalHandler can use
// it as well.
void copyInto(char* to, std::size_t size, const char* from) {
    std::size_t n = 0;
    for (; from && from[n] && n + 1 < size; ++n) to[n] = from[n];
    to[n] = '\0';
}

// Maps the notes on first use and keeps them for later runs. The mapping has to exist before the
// fork and be MAP_SHARED: ordinary memory would be copied, and the parent would not see what the
// child writes.
SharedNotes* sharedNotes() {
    if (!notes) {
        void* page = mmap(nullptr, sizeof(SharedNotes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        notes = page == MAP_FAILED ? nullptr : static_cast<SharedNotes*>(page);
    }
    return notes;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The child: runs the body and sends "<outcome letter><message>" to the parent.
[[noreturn]] void runChild(const std::function<CheckResult()>& body, const IsolationLimits& limits, int fd) {
    if (limits.memoryBytes > 0) {
        rlimit limit{limits.memoryBytes, limits.memoryBytes};
        setrlimit(RLIMIT_AS, &limit);
    }
    CheckResult result;
    try {
        result = body();
    } catch (const CheckFailure& failure) {
        result = {Outcome::kFail, failure.what()};
    } catch (const CheckSkipped& skipped) {
        result = {Outcome::kSkip, skipped.what()};
    } catch (const std::bad_alloc&) {
        result = {Outcome::kFail, std::string("ran out of memory during ") + notes->call +
                                      ": the plug-in must keep its memory within bounds"};
    } catch (const std::exception& e) {
        result = {Outcome::kFail, std::string("an exception (") + e.what() + ") left " + notes->call +
                                      ": a plug-in call must not throw into the host"};
    } catch (...) {
        result = {Outcome::kFail,
                  std::string("an exception left ") + notes->call + ": a plug-in call must not throw into the host"};
    }
    const char letter = result.outcome == Outcome::kPass ? 'P' : result.outcome == Outcome::kFail ? 'F' : 'S';
    writeAll(fd, std::string(1, letter) + result.message);
    // The message carries no length; closing the pipe is what tells readUntil that it is complete.
    close(fd);
    // No exit handlers: what the plug-in left behind is the check's business, not the process's.
    _exit(kExitReported);
}

std::string describeCall() {
    std::string text = notes->call[0] ? notes->call : "the check's set-up";
    if (notes->setting[0]) text += std::string(", with ") + notes->setting;
    return text;
}

std::string withHint(const std::string& text) {
    if (!notes->hint[0]) return text;
    return text + ": " + notes->hint;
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
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond counts as expired, since the cast cuts it to 0. The time
        // left is worked out afresh each round, so a child that sends bit by bit does not extend
        // its deadline.
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file also comes when the child crashes, because its end of the pipe closes with
        // it; verdictOf tells the cases apart by the exit status.
        if (n <= 0) return true;
        text->append(buffer, static_cast<std::size_t>(n));
    }
}

// A verdict from the signal handler goes first, since that child ends with status 1 and not
// through runChild. A sent message counts only together with exit status 0: "Ftoo slow" becomes a
// failure with the message "too slow". A crash or an early exit inside the plug-in is a failure
// told with the last noted call.
CheckResult verdictOf(int status, const std::string& sent) {
    if (notes->verdictSet) return {Outcome::kFail, notes->verdict};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitReported && !sent.empty()) {
        const Outcome outcome = sent[0] == 'P' ? Outcome::kPass : sent[0] == 'F' ? Outcome::kFail : Outcome::kSkip;
        return {outcome, sent.substr(1)};
    }
    if (WIFSIGNALED(status))
        return {Outcome::kFail, withHint("crashed (" + signalName(WTERMSIG(status)) + ") in " + describeCall())};
    return {Outcome::kFail, withHint("the process ended (exit status " + std::to_string(WEXITSTATUS(status)) + ") in " +
                                     describeCall())};
}
}  // namespace

void NoteCall(const char* call, const char* hint) {
    if (!notes) return;
    copyInto(notes->call, sizeof notes->call, call);
    // The hint is replaced even by an empty one, so that it does not stay behind for a later call
    // it does not fit.
    copyInto(notes->hint, sizeof notes->hint, hint);
}

void NoteSetting(const std::string& setting) {
    if (notes) copyInto(notes->setting, sizeof notes->setting, setting.c_str());
}

void FailFromSignalHandler(const char* message) {
    if (notes) {
        copyInto(notes->verdict, sizeof notes->verdict, message);
        notes->verdictSet = 1;
    }
    _exit(kExitReported + 1);
}

CheckResult RunIsolated(const std::function<CheckResult()>& body, const IsolationLimits& limits) {
    if (!sharedNotes()) return {Outcome::kFail, "the validator could not map memory to watch the check"};
    std::memset(notes, 0, sizeof *notes);
    int fds[2];
    if (pipe(fds) != 0) return {Outcome::kFail, "the validator could not open a pipe to the check"};
    // Output still in the buffers would be copied into the child and could be written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return {Outcome::kFail, "the validator could not start a process for the check"};
    }
    if (child == 0) {
        close(fds[0]);
        runChild(body, limits, fds[1]);
    }
    // The parent's copy of the write end must go, or the read would not see end of file when the
    // child ends.
    close(fds[1]);
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::duration<double>(limits.seconds);
    std::string sent;
    const bool finished =
        readUntil(fds[0], std::chrono::time_point_cast<std::chrono::steady_clock::duration>(deadline), &sent);
    close(fds[0]);
    int status = 0;
    if (!finished) {
        // Killed and reaped before the message is built, so the notes no longer change and no
        // zombie is left.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", limits.seconds);
        return {Outcome::kFail,
                withHint(std::string("no answer within the time limit of ") + seconds + " s in " + describeCall())};
    }
    waitpid(child, &status, 0);
    return verdictOf(status, sent);
}
