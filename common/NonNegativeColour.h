#pragma once
// A colour with every negative channel raised to 0: a medium or a surface gives no negative light.
// A channel that is no number passes as it is.
#include "host/Color.h"

inline Color NonNegativeColour(Color c) {
    for (int i = 0; i < 3; ++i)
        if (c[i] < 0) c[i] = 0;
    return c;
}
