#pragma once
// One step of regula falsi on a bracket [dA, dB] whose field is fA >= 0 at dA and fB < 0 at dB,
// with the fraction damped into [0.05, 0.95] of the bracket, so that the new point never lands on
// either end and a bracket whose field bends cannot stall at one end.
constexpr double kRegulaFalsiDamping = 0.9;
constexpr double kRegulaFalsiMargin = 0.05;

inline double DampedRegulaFalsi(double dA, double fA, double dB, double fB) {
    return dA + (dB - dA) * (kRegulaFalsiDamping * fA / (fA - fB) + kRegulaFalsiMargin);
}
