/*
 * Parses frame ranges such as 1-10:4 and puts frame numbers into file names. A malformed range
 * ends in std::invalid_argument with the whole text quoted, while a file name without '#' is no
 * error and comes back unchanged.
 */
#include "refhost/animation/FrameNumbering.h"

#include <cerrno>
#include <cstdlib>

namespace {

constexpr long kMaxFrame = 999999;

long readFrame(const std::string& text, const std::string& whole) {
    char* end = nullptr;
    errno = 0;
    // A sign is refused here because strtol would accept it; -1 marks that case and empty text.
    const long value = text.empty() || text[0] == '-' || text[0] == '+' ? -1 : std::strtol(text.c_str(), &end, 10);
    // The test for a negative value must come first: end is still null when strtol was not called.
    // errno catches overflow, and *end catches trailing text as in "12x".
    if (value < 0 || errno != 0 || *end != '\0' || value > kMaxFrame)
        throw std::invalid_argument("expected frames A-B[:STEP] of whole numbers from 0 to " +
                                    std::to_string(kMaxFrame) + ", found \"" + whole + "\"");
    return value;
}

// The span of the last run of '#' in the file name; npos when there is none.
std::size_t numberRun(const std::string& pattern, std::size_t* length) {
    const std::size_t slash = pattern.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t last = pattern.find_last_of('#');
    // A '#' in a directory name doesn't count.
    if (last == std::string::npos || last < nameStart) return std::string::npos;
    std::size_t first = last;
    while (first > nameStart && pattern[first - 1] == '#') --first;
    *length = last - first + 1;
    return first;
}

}  // namespace

std::vector<int> FrameRange::Frames() const {
    std::vector<int> frames;
    // 1-10:4 gives 1, 5 and 9; the last frame appears only when a step lands on it.
    for (long f = first; f <= last; f += step) frames.push_back(static_cast<int>(f));
    return frames;
}

FrameRange ParseFrameRange(const std::string& text) {
    std::string span = text, step;
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        span = text.substr(0, colon);
        step = text.substr(colon + 1);
    }
    const std::size_t dash = span.find('-');
    FrameRange range;
    // With no dash, substr takes the whole span, and a single number becomes a range of one frame.
    range.first = static_cast<int>(readFrame(span.substr(0, dash), text));
    range.last = dash == std::string::npos ? range.first : static_cast<int>(readFrame(span.substr(dash + 1), text));
    if (colon != std::string::npos) range.step = static_cast<int>(readFrame(step, text));
    if (range.last < range.first)
        throw std::invalid_argument("the last frame comes before the first in \"" + text + "\"");
    if (range.step < 1) throw std::invalid_argument("expected a step of 1 or more in \"" + text + "\"");
    return range;
}

bool HasFrameNumber(const std::string& pattern) {
    std::size_t length = 0;
    return numberRun(pattern, &length) != std::string::npos;
}

std::string NumberedFile(const std::string& pattern, int frame) {
    std::size_t length = 0;
    const std::size_t at = numberRun(pattern, &length);
    if (at == std::string::npos) return pattern;
    std::string number = std::to_string(frame);
    // The run of '#' is a minimum width: "f###.png" gives f007.png for frame 7 and f1234.png for
    // frame 1234.
    if (number.size() < length) number.insert(0, length - number.size(), '0');
    return pattern.substr(0, at) + number + pattern.substr(at + length);
}
