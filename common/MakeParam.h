#pragma once
// Creates a host parameter with its default, name and display flag and stores it at its index in
// the owner's list (sized before by AllocParams). The owner's list owns it from then on.
#include "host/Param.h"
#include "host/ParamObj.h"

template <class T>
SParam<T>* MakeParam(ParamObj* owner, int index, const char* name, T value, int displayFlag) {
    auto* param = new SParam<T>(owner, value);
    // Into the list first: should naming it run out of memory, the owner still releases it.
    owner->params[index] = param;
    param->name = name;
    param->displayFlag = displayFlag;
    return param;
}
