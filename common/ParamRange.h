#pragma once
// The range a plug-in gives one of its parameters. The host clamps a constant written to the
// parameter but not what a function connected to it gives, so a value the plug-in mirrors and
// steps with is held to the same range when it is read: a function running below the range would
// otherwise make a step vanish or turn back. Inside the range the value is read as it is.
#include <cmath>

#include "host/FunContext.h"
#include "host/Param.h"

struct ParamRange {
    double minimum;
    double maximum;

    // v within the range; a NaN, which no range holds, leaves the value kept so far.
    double Hold(double v, double kept) const {
        if (std::isnan(v)) return kept;
        return v < minimum ? minimum : (v > maximum ? maximum : v);
    }
};

template <class T>
SParam<T>* WithRange(SParam<T>* param, const ParamRange& range) {
    param->SetRange(static_cast<T>(range.minimum), static_cast<T>(range.maximum));
    return param;
}

// The parameter's value held to its range; kept stands in for a NaN.
inline double ReadHeld(Param* param, FunContext* ctx, const ParamRange& range, double kept) {
    return range.Hold(param->GetDouble(ctx), kept);
}
