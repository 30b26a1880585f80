/*
 * Maps one inaccessible page and routes SIGSEGV and SIGBUS through onFault, which tells faults in
 * that page from others by their address. A signal handler receives no object, so the page, the
 * verdict and the previous handlers are file-scope state, and two guards alive at once would
 * overwrite each other's. The destructor restores the old handlers before it unmaps the page.
 */
#include "validate/StaleGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "validate/Isolation.h"

namespace {
char* page = nullptr;
std::size_t pageSize = 0;
const char* verdict = nullptr;
struct sigaction previousSegv;
struct sigaction previousBus;

bool inPage(const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    const auto p = reinterpret_cast<std::uintptr_t>(page);
    return page && a >= p && a < p + pageSize;
}

void onFault(int sig, siginfo_t* info, void* context) {
    if (inPage(info->si_addr)) FailFromSignalHandler(verdict);
    // Any other fault is the plug-in's own crash: let it end the process as it would have.
    const struct sigaction& previous = sig == SIGSEGV ? previousSegv : previousBus;
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    // With the signal ignored, raise would do nothing and the faulting instruction would run
    // again, so SIG_IGN becomes the default action.
    signal(sig, previous.sa_handler == SIG_IGN ? SIG_DFL : previous.sa_handler);
    raise(sig);
}
}  // namespace

StaleGuard::StaleGuard(const char* message) {
    verdict = message;
    pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, pageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // If mapping fails, page stays null: inPage then matches no address and Reference returns
    // null.
    page = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    struct sigaction action {};
    action.sa_sigaction = onFault;
    // SA_NODEFER leaves the signal unblocked inside onFault, so its raise takes effect at once.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previousSegv);
    sigaction(SIGBUS, &action, &previousBus);
}

StaleGuard::~StaleGuard() {
    sigaction(SIGSEGV, &previousSegv, nullptr);
    sigaction(SIGBUS, &previousBus, nullptr);
    if (page) munmap(page, pageSize);
    page = nullptr;
}

SubAtmosRayState* StaleGuard::Reference() const { return reinterpret_cast<SubAtmosRayState*>(page); }
