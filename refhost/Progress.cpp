/*
 * Draws a one-line progress bar on stderr and redraws it in place as work advances. It appears
 * only if the caller enables it and stderr is a terminal, so redirected output stays free of it.
 * Finish ends the line and switches the bar off, after which Show draws nothing.
 */
#include "refhost/Progress.h"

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
}

bool ErrorStreamIsTerminal() { return isatty(fileno(stderr)) != 0; }

ProgressBar::ProgressBar(std::string label, bool enabled)
    : label(std::move(label)), active(enabled && ErrorStreamIsTerminal()), start(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Show(long done, long total) {
    if (!active || total <= 0) return;
    int permille = static_cast<int>(1000 * done / total);
    // Redraws only when the tenth of a percent changes: 333 of 1000 gives permille 333, 13 filled
    // cells and 33.3%.
    if (permille == lastPermille) return;
    lastPermille = permille;
    int filled = permille * kBarWidth / 1000;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stderr, "\r%s [%s] %5.1f%%  %6.1f s", label.c_str(), bar.c_str(), permille / 10.0, seconds);
    std::fflush(stderr);
    drawn = true;
}

void ProgressBar::Finish() {
    if (drawn) {
        std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }
    drawn = false;
    active = false;
}
