#pragma once
// A progress bar on the terminal: drawn on standard error only when it is a terminal.
#include <chrono>
#include <optional>
#include <string>

// Where a frame stands in the sequence being rendered: the bar then shows "frame i of N" and the
// time left for the whole sequence, at the pace of the frames this run has rendered so far.
struct SequenceProgress {
    int position = 1;                             // of the frame among the selected frames, from 1
    int count = 1;                                // selected frames
    int renderedBefore = 0;                       // frames this run rendered before this one
    int toRender = 1;                             // frames this run still renders, this one included
    std::chrono::steady_clock::time_point start;  // of the first frame this run rendered
};

class ProgressBar {
public:
    // enabled: false keeps the bar quiet whatever the terminal says.
    ProgressBar(std::string label, bool enabled, std::optional<SequenceProgress> sequence = std::nullopt);
    ~ProgressBar();

    void Show(long done, long total);
    void Finish();

private:
    std::string label;
    bool active;
    bool drawn = false;
    int lastPermille = -1;
    std::chrono::steady_clock::time_point start;
    std::optional<SequenceProgress> sequence;
};

// True when standard error is a terminal.
bool ErrorStreamIsTerminal();

// The time left at the pace so far: "12 s left", "3 min 05 s left".
std::string TimeLeftText(double seconds, long done, long total);
// The time left for the sequence when the current frame is `done` of `total` tiles along.
std::string SequenceTimeLeftText(const SequenceProgress& sequence, double seconds, long done, long total);
