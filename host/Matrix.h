#pragma once
#include "host/ZarnApi.h"

// 4 x 4 doubles, row-major, applied to column vectors (x, y, z, 1).
struct ZARN_API Matrix {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    // Inverts in place; a singular matrix is left unchanged and false is returned.
    bool Invert();
};
