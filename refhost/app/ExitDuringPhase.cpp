#include "refhost/app/ExitDuringPhase.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<bool> phaseOpen{false};
char phaseName[64];  // a fixed buffer: the report runs while the process is being torn down

void reportExitDuringPhase() {
    if (!phaseOpen.load()) return;
    std::fprintf(stderr, "vq_render: error: a plug-in ended the process with exit() during the %s\n", phaseName);
    std::fflush(stderr);
    std::_Exit(ExitDuringPhase::kExitStatus);  // no static destructors while render threads still run
}
}  // namespace

// Registered at the first phase, after everything the host set up before it: the report then
// runs before any of those objects' destructors.
ExitDuringPhase::ExitDuringPhase(const std::string& phase) {
    static const bool registered = std::atexit(reportExitDuringPhase) == 0;
    (void)registered;
    std::snprintf(phaseName, sizeof phaseName, "%s", phase.c_str());
    phaseOpen.store(true);
}

ExitDuringPhase::~ExitDuringPhase() { phaseOpen.store(false); }
