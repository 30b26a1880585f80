#pragma once
// What a render of a scene holds at its peak in the host's own buffers, for --check: the image and
// the film, which keeps every traced sample's colour and position until the frame is resolved
// (the window widened by the filter's reach). The plug-ins' own memory is not counted.
#include <cstdint>

#include "refhost/scene/Scene.h"

struct MemoryEstimate {
    std::uint64_t imageBytes = 0;
    std::uint64_t filmBytes = 0;

    std::uint64_t Total() const { return imageBytes + filmBytes; }
};

MemoryEstimate EstimateRenderMemory(const Scene& scene);
