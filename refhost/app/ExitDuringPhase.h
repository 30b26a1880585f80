#pragma once
// A plug-in that calls exit() while the host renders would end the run with status 0 and no image,
// and the other render threads would meet the process's statics destroyed under them. While a
// phase is open, an exit() is reported on stderr as a failure naming the phase, and the process
// ends at once with kExitStatus.
#include <string>

class ExitDuringPhase {
public:
    static constexpr int kExitStatus = 1;

    explicit ExitDuringPhase(const std::string& phase);  // "render", "preview", "frame 12"
    ~ExitDuringPhase();
    ExitDuringPhase(const ExitDuringPhase&) = delete;
    ExitDuringPhase& operator=(const ExitDuringPhase&) = delete;
};

// work() with the phase open.
template <class Work>
auto InPhase(const std::string& phase, Work&& work) {
    const ExitDuringPhase open(phase);
    return work();
}
