#pragma once
// How the stand-in reads a colour as a scalar: the mean of its channels, and a grey exactly as its
// channel (the mean of three equal doubles need not give the value back).
#include "host/Color.h"

inline double ColorToScalar(const Color& c) {
    if (c.red == c.green && c.green == c.blue) return c.red;
    return (c.red + c.green + c.blue) / 3.0;
}
