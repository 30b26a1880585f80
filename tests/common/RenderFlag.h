#pragma once
#include "host/Core.h"

// Sets the Core's render flag for a scope and puts the previous value back.
class RenderFlag {
public:
    explicit RenderFlag(unsigned char rendering = 1) : saved(globalCore->isRendering) {
        globalCore->isRendering = rendering;
    }
    ~RenderFlag() { globalCore->isRendering = saved; }
    RenderFlag(const RenderFlag&) = delete;
    RenderFlag& operator=(const RenderFlag&) = delete;

private:
    unsigned char saved;
};
