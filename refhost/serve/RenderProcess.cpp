/*
 * Runs a render in a forked child and carries its results back over a pipe. The child writes each
 * part as a frame; the parent's loop in RenderInChild polls, readSome gathers bytes in a buffer,
 * and takeFrames passes on whole frames, until the pipe ends or abandon is set. The child is then
 * reaped, after a kill if abandoned, and its exit status decides between finished and failed. A
 * SharedRenderWatch made before the fork lets both processes see the same RenderWatch. Sanitizer
 * builds render on the calling thread instead.
 */
#include "refhost/serve/RenderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kForkable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kForkable = false;
#else
constexpr bool kForkable = true;
#endif
#else
constexpr bool kForkable = true;
#endif

constexpr int kPollMilliseconds = 10;  // how soon an abandoned child is killed
constexpr std::size_t kChunk = 64 * 1024;
constexpr int kFailedStatus = 1;

// A pipe may take only part of the bytes, so writing goes on from where it stopped. An error other
// than an interruption drops the rest without a report.
void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// A part or the failure's message on the pipe: its kind, its size and a line's end, then its bytes.
constexpr char kPartFrame = 'P', kFailureFrame = 'F';

// "abc" as a part becomes "P3\nabc"; the size up front lets the bytes hold line ends of their own.
std::string framed(char kind, const std::string& bytes) { return kind + std::to_string(bytes.size()) + "\n" + bytes; }

// In the child: render, sending each part as it is finished, and end without running the parent's
// exit handlers or destructors.
[[noreturn]] void runChild(const std::function<void(const PartSender&)>& render, int out) {
    int status = 0;
    std::string message;
    try {
        render([out](const std::string& part) { writeAll(out, framed(kPartFrame, part)); });
    } catch (const std::exception& e) {
        message = e.what();
        status = kFailedStatus;
    } catch (...) {
        message = "the render failed";
        status = kFailedStatus;
    }
    if (status != 0) writeAll(out, framed(kFailureFrame, message));
    close(out);
    _exit(status);
}

// Reads what is there; false at the end of the child's output.
bool readSome(int fd, std::string* into) {
    char chunk[kChunk];
    // Drains the non-blocking pipe until it is empty (true) or closed (false); a read error other
    // than an interruption also counts as the end.
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            into->append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Hands on every frame that has come whole, and keeps the rest for the next read.
void takeFrames(std::string* pending, const PartSender& received, std::string* failure) {
    for (;;) {
        const std::size_t lineEnd = pending->find('\n');
        if (lineEnd == std::string::npos || lineEnd < 2) return;
        const std::size_t size = std::stoul(pending->substr(1, lineEnd - 1));
        // With "P3\nab" pending, the line ends at 2 and only 2 of the 3 bytes are there, so
        // everything stays until more arrives.
        if (pending->size() - lineEnd - 1 < size) return;
        const std::string bytes = pending->substr(lineEnd + 1, size);
        const char kind = (*pending)[0];
        pending->erase(0, lineEnd + 1 + size);
        if (kind == kFailureFrame)
            *failure = bytes;
        else
            received(bytes);
    }
}

// The same on the calling thread, for builds that cannot fork.
ChildOutcome renderHere(const std::function<void(const PartSender&)>& render, const std::atomic<bool>& abandon,
                        const PartSender& received, std::string* failure) {
    try {
        render(received);
    } catch (const std::exception& e) {
        *failure = e.what();
        // Nothing kills a render on this thread, so it has to stop by itself; an exception it
        // throws once abandon is set is not counted as a failure.
        return abandon.load() ? ChildOutcome::Abandoned : ChildOutcome::Failed;
    }
    return abandon.load() ? ChildOutcome::Abandoned : ChildOutcome::Finished;
}

int awaitChild(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

}  // namespace

SharedRenderWatch::SharedRenderWatch() {
    // MAP_SHARED keeps the child's writes visible to the parent; in ordinary memory each would
    // have its own copy after fork.
    void* memory = mmap(nullptr, sizeof(RenderWatch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::runtime_error(std::string("--serve: no shared memory: ") + std::strerror(errno));
    watch = new (memory) RenderWatch;
}

SharedRenderWatch::~SharedRenderWatch() {
    watch->~RenderWatch();
    munmap(watch, sizeof(RenderWatch));
}

bool RendersCanBeKilled() { return kForkable; }

ChildOutcome RenderInChild(const std::function<void(const PartSender&)>& render, const std::atomic<bool>& abandon,
                           const PartSender& received, std::string* failure) {
    failure->clear();
    if (!kForkable) return renderHere(render, abandon, received, failure);
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("--serve: no pipe for the render: ") + std::strerror(errno));
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        throw std::runtime_error(std::string("--serve: cannot start the render: ") + std::strerror(errno));
    }
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // a server that is killed leaves no render behind
        close(pipeEnds[0]);
        runChild(render, pipeEnds[1]);
    }
    // While the parent held a write end, read would never report the end and the loop would not
    // finish.
    close(pipeEnds[1]);
    const int in = pipeEnds[0];
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);
    std::string pending;
    bool open = true, abandoned = false;
    while (open && !abandoned) {
        pollfd ready{in, POLLIN, 0};
        poll(&ready, 1, kPollMilliseconds);
        open = readSome(in, &pending);
        abandoned = abandon.load();
        // Parts read in the same round as an abandon are dropped; at the pipe's end the last ones
        // are still taken.
        if (!abandoned) takeFrames(&pending, received, failure);
    }
    close(in);
    // Killed before the wait, which could otherwise last until the render ended by itself.
    if (abandoned) kill(child, SIGKILL);
    const int status = awaitChild(child);
    if (abandoned) return ChildOutcome::Abandoned;
    // A child ended by a signal sends no failure message, so Failed can come with failure empty.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::Finished : ChildOutcome::Failed;
}
