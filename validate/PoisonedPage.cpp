/*
 * Turns an access to a closed page into the check's verdict: the page is mapped without access,
 * and the fault handler looks the faulting address up in a table shared by all pages. The first
 * page installs the handlers, and the last one to go restores the earlier ones.
 */
#include "validate/PoisonedPage.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "validate/Isolation.h"

namespace {
constexpr int kMostPages = 4;

struct Watched {
    const char* page;
    const char* verdict;
};

Watched watched[kMostPages];
int watchedCount = 0;
struct sigaction previousSegv;
struct sigaction previousBus;

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

const char* verdictFor(const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    for (int i = 0; i < watchedCount; ++i) {
        const auto p = reinterpret_cast<std::uintptr_t>(watched[i].page);
        if (a >= p && a < p + pageSize()) return watched[i].verdict;
    }
    return nullptr;
}

void onFault(int sig, siginfo_t* info, void* context) {
    if (const char* verdict = verdictFor(info->si_addr)) FailFromSignalHandler(verdict);
    // Any other fault is the plug-in's own crash: let it end the process as it would have.
    const struct sigaction& previous = sig == SIGSEGV ? previousSegv : previousBus;
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    // Under SIG_IGN raise would do nothing, so the default action takes its place and ends the
    // process.
    signal(sig, previous.sa_handler == SIG_IGN ? SIG_DFL : previous.sa_handler);
    raise(sig);
}

void watch() {
    struct sigaction action {};
    action.sa_sigaction = onFault;
    // SA_NODEFER leaves the signal unblocked inside the handler, so the raise in onFault takes
    // effect at once.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previousSegv);
    sigaction(SIGBUS, &action, &previousBus);
}

void unwatch() {
    sigaction(SIGSEGV, &previousSegv, nullptr);
    sigaction(SIGBUS, &previousBus, nullptr);
}
}  // namespace

PoisonedPage::PoisonedPage(const char* verdict) {
    void* mapped = mmap(nullptr, pageSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED || watchedCount == kMostPages) return;
    page = static_cast<char*>(mapped);
    // Only the first page may call watch: a second call would save onFault as the previous
    // handler, and forwarding a fault would then call itself without end.
    if (watchedCount == 0) watch();
    watched[watchedCount++] = {page, verdict};
}

PoisonedPage::~PoisonedPage() {
    if (!page) return;
    // The last entry fills the gap, as the order of the table carries no meaning.
    for (int i = 0; i < watchedCount; ++i)
        if (watched[i].page == page) watched[i] = watched[--watchedCount];
    if (watchedCount == 0) unwatch();
    munmap(page, pageSize());
}

void PoisonedPage::Open() {
    if (page) mprotect(page, pageSize(), PROT_READ | PROT_WRITE);
}

void PoisonedPage::Close() {
    if (page) mprotect(page, pageSize(), PROT_NONE);
}
