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

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// In the child: render, send, and end without running the parent's exit handlers or destructors.
[[noreturn]] void runChild(const std::function<std::string()>& render, int out) {
    int status = 0;
    std::string bytes;
    try {
        bytes = render();
    } catch (const std::exception& e) {
        bytes = e.what();
        status = kFailedStatus;
    } catch (...) {
        bytes = "the render failed";
        status = kFailedStatus;
    }
    writeAll(out, bytes);
    close(out);
    _exit(status);
}

// Reads what is there; false at the end of the child's output.
bool readSome(int fd, std::string* into) {
    char chunk[kChunk];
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

// The same on the calling thread, for builds that cannot fork.
ChildOutcome renderHere(const std::function<std::string()>& render, const std::atomic<bool>& abandon,
                        std::string* result) {
    try {
        *result = render();
    } catch (const std::exception& e) {
        *result = e.what();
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

ChildOutcome RenderInChild(const std::function<std::string()>& render, const std::atomic<bool>& abandon,
                           std::string* result) {
    if (!kForkable) return renderHere(render, abandon, result);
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
    close(pipeEnds[1]);
    const int in = pipeEnds[0];
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);
    result->clear();
    bool open = true, abandoned = false;
    while (open && !abandoned) {
        pollfd ready{in, POLLIN, 0};
        poll(&ready, 1, kPollMilliseconds);
        open = readSome(in, result);
        abandoned = abandon.load();
    }
    close(in);
    if (abandoned) kill(child, SIGKILL);
    const int status = awaitChild(child);
    if (abandoned) return ChildOutcome::Abandoned;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::Finished : ChildOutcome::Failed;
}
