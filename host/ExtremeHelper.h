#pragma once
// The widest range a parameter of a value type can take.
#include <limits>
#include "host/Color.h"

struct ExtremeHelper {
    static void GetExtremes(double* lo, double* hi) {
        *lo = -std::numeric_limits<double>::max();
        *hi = std::numeric_limits<double>::max();
    }
    static void GetExtremes(int* lo, int* hi) {
        *lo = std::numeric_limits<int>::min();
        *hi = std::numeric_limits<int>::max();
    }
    static void GetExtremes(Color* lo, Color* hi) {
        double l, h;
        GetExtremes(&l, &h);
        *lo = Color(l);
        *hi = Color(h);
    }
};
