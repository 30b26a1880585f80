#pragma once
// Rounds to a 32-bit float through memory. Where a distance or a profile value is held in single
// precision, an x87 unit (32-bit Windows) would otherwise carry its extra bits on in registers.
inline float SinglePrecision(double x) {
    volatile float rounded = static_cast<float>(x);
    return rounded;
}
