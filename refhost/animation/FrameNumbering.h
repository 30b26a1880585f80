#pragma once
// Frame ranges of the command line ("A-B[:STEP]") and numbered file names ("out/flyby.####.png").
#include <stdexcept>
#include <string>
#include <vector>

struct FrameRange {
    int first = 0;
    int last = 0;
    int step = 1;

    std::vector<int> Frames() const;  // first, first + step, ... up to last
};

// "A", "A-B" or "A-B:STEP" with 0 <= A <= B and STEP >= 1; throws std::invalid_argument saying
// what was expected.
FrameRange ParseFrameRange(const std::string& text);

// True when the file name (not its folder) holds a run of '#', the place of the frame number.
bool HasFrameNumber(const std::string& pattern);
// The last run of '#' in the file name replaced by the frame number, padded with zeros to the
// run's length (a longer number is written whole); a name without one is returned as it is.
std::string NumberedFile(const std::string& pattern, int frame);
