#pragma once
#include <string>
#include <utility>
#include <vector>
#include "host/ZarnApi.h"

// A colour curve: one piecewise-linear function of a double per channel, held at the first and
// last knots' values outside them. A channel without knots (as a new curve has) evaluates to 0.
// Knots are kept sorted by x; where two share an x, the curve jumps there to the later one.
class ZARN_API CurveHolder {
public:
    using Knots = std::vector<std::pair<double, double>>;  // (x, y), sorted by x

    CurveHolder(int kind, const char* name);

    double EvalRed(double x) const;
    double EvalGreen(double x) const;
    double EvalBlue(double x) const;

    void SetChannel(int channel, Knots knots);  // 0 red, 1 green, 2 blue
    const Knots& Channel(int channel) const { return channels[channel]; }

    int kind;
    std::string name;

private:
    Knots channels[3];
};
