/*
 * Draws a one-line progress bar on standard error and estimates the time left from the pace so
 * far. Show redraws the line in place as work advances, and Finish ends it with a newline. With a
 * sequence set, the estimate covers the sequence's frames instead of the current one.
 */
#include "refhost/render/Progress.h"

#include <cmath>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {
constexpr int kBarWidth = 40;
constexpr double kSecondsPerMinute = 60;
constexpr int kTimeLeftWidth = 31;  // "9999 min 59 s left (sequence)"
}  // namespace

std::string TimeLeftText(double seconds, long done, long total) {
    // 30 s for 3 of 12 leaves 30 * 9 / 3 = 90 s, "1 min 30 s left". done must not be zero; both
    // callers check first.
    const double left = seconds * static_cast<double>(total - done) / static_cast<double>(done);
    char text[32];
    if (left < kSecondsPerMinute)
        std::snprintf(text, sizeof text, "%.0f s left", left);
    else
        std::snprintf(text, sizeof text, "%.0f min %02.0f s left", std::floor(left / kSecondsPerMinute),
                      std::fmod(left, kSecondsPerMinute));
    return text;
}

std::string SequenceTimeLeftText(const SequenceProgress& sequence, double seconds, long done, long total) {
    const long scale = total > 0 ? total : 1;
    // Counts in tiles, each frame weighing `scale`: 2 frames before, 3 to render and 5 of 10 done
    // give 25 of 50.
    const long sequenceDone = static_cast<long>(sequence.renderedBefore) * scale + (total > 0 ? done : 0);
    const long sequenceTotal = static_cast<long>(sequence.renderedBefore + sequence.toRender) * scale;
    if (sequenceDone <= 0) return std::string();
    return TimeLeftText(seconds, sequenceDone, sequenceTotal) + " (sequence)";
}

bool ErrorStreamIsTerminal() { return isatty(fileno(stderr)) != 0; }

ProgressBar::ProgressBar(std::string label, bool enabled, std::optional<SequenceProgress> sequence)
    : label(std::move(label)),
      active(enabled && ErrorStreamIsTerminal()),
      start(std::chrono::steady_clock::now()),
      sequence(sequence) {
    // The parameter was moved from, so the suffix must go to the member.
    if (sequence)
        this->label += " (frame " + std::to_string(sequence->position) + " of " + std::to_string(sequence->count) + ")";
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Show(long done, long total) {
    if (!active || total <= 0) return;
    int permille = static_cast<int>(1000 * done / total);
    // Frequent calls redraw only when the permille changes; starting at -1 lets 0 be drawn.
    if (permille == lastPermille) return;
    lastPermille = permille;
    int filled = permille * kBarWidth / 1000;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    // Padded, so that a shorter estimate overwrites a longer one.
    std::string left = done > 0 && done < total ? TimeLeftText(seconds, done, total) : std::string();
    if (sequence) {
        const double sequenceSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sequence->start).count();
        left = SequenceTimeLeftText(*sequence, sequenceSeconds, done, total);
    }
    std::fprintf(stderr, "\r%s [%s] %5.1f%%  %6.1f s  %-*s", label.c_str(), bar.c_str(), permille / 10.0, seconds,
                 kTimeLeftWidth, left.c_str());
    std::fflush(stderr);
    drawn = true;
}

void ProgressBar::Finish() {
    if (drawn) {
        std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }
    // Clearing both flags makes the destructor's second call harmless and silences any later Show.
    drawn = false;
    active = false;
}
