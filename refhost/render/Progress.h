#pragma once
// A progress bar on the terminal: drawn on standard error only when it is a terminal.
#include <chrono>
#include <string>

class ProgressBar {
public:
    // enabled: false keeps the bar quiet whatever the terminal says.
    ProgressBar(std::string label, bool enabled);
    ~ProgressBar();

    void Show(long done, long total);
    void Finish();

private:
    std::string label;
    bool active;
    bool drawn = false;
    int lastPermille = -1;
    std::chrono::steady_clock::time_point start;
};

// True when standard error is a terminal.
bool ErrorStreamIsTerminal();

// The time left at the pace so far: "12 s left", "3 min 05 s left".
std::string TimeLeftText(double seconds, long done, long total);
