/*
 * Evaluates three independent curves, one per colour channel, from knots of position and value.
 * SetChannel sorts the knots as it stores them, and evaluation relies on that order.
 */
#include "host/CurveHolder.h"

#include <algorithm>

namespace {
// Piecewise-linear through the knots, held at the end values outside them; no knots give 0.
double evaluate(const CurveHolder::Knots& knots, double x) {
    if (knots.empty()) return 0.0;
    // Written as a negation so that a NaN position also returns here, with the first value.
    if (!(x > knots.front().first)) return knots.front().second;
    if (!(x < knots.back().first)) return knots.back().second;
    // The first knot strictly beyond x, so the division below is never by zero, even where knots
    // share a position. For knots (0, 1) and (10, 3), x = 2.5 gives t = 0.25 and the value 1.5.
    const auto above =
        std::upper_bound(knots.begin(), knots.end(), x, [](double v, const auto& knot) { return v < knot.first; });
    const auto below = above - 1;
    const double t = (x - below->first) / (above->first - below->first);
    return below->second + t * (above->second - below->second);
}
}  // namespace

CurveHolder::CurveHolder(int kind_, const char* name_) : kind(kind_), name(name_ ? name_ : "") {}

double CurveHolder::EvalRed(double x) const { return evaluate(channels[0], x); }
double CurveHolder::EvalGreen(double x) const { return evaluate(channels[1], x); }
double CurveHolder::EvalBlue(double x) const { return evaluate(channels[2], x); }

void CurveHolder::SetChannel(int channel, Knots knots) {
    if (channel < 0 || channel > 2) return;
    // Stable, so knots at one position keep their given order and form a step.
    std::stable_sort(knots.begin(), knots.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    channels[channel] = std::move(knots);
}
