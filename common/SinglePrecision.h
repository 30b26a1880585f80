#pragma once
// Rounds to a 32-bit float. Where a distance or a profile value is held in single precision, an
// arithmetic that carries excess precision in registers (an x87 unit) would keep its extra bits
// on: there the value goes through memory. Without excess precision the conversion alone rounds,
// and the march's every step waits on it.
#include <cfloat>

inline float SinglePrecision(double x) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    return static_cast<float>(x);
#else
    volatile float rounded = static_cast<float>(x);
    return rounded;
#endif
}
