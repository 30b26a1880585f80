#pragma once
// What a render holds at its peak, estimated before anything is allocated, and the memory the
// process may take: a render that cannot fit is refused with both numbers in its message.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "refhost/scene/Scene.h"

struct MemoryEstimate {
    std::uint64_t image = 0;          // the frame's pixels (double RGB)
    std::uint64_t tilesInFlight = 0;  // the samples of the tiles being traced, one per thread
    std::uint64_t clones = 0;         // the plug-in clones alive at once (one per thread and the anchor)
    std::uint64_t imageFile = 0;      // the largest output's encoding, held while it is written
    std::uint64_t program = 0;        // the program, the module and their libraries

    std::uint64_t Total() const { return image + tilesInFlight + clones + imageFile + program; }
};

// A render of the scene (its size, sampling, crop and atmosphere) on `threads` threads, writing
// the given image files (by extension; .exr in half or float, `exrFloat`).
MemoryEstimate EstimateRenderMemory(const Scene& scene, int threads, const std::vector<std::string>& outputs,
                                    bool exrFloat = false);
// --serve holds a coarse and a full image and their PFM and PNG encodings besides the render, and
// the coarse pass's anchor clone while the full render runs.
MemoryEstimate EstimateServeMemory(const Scene& scene, int threads);

struct MemoryLimit {
    std::uint64_t bytes = 0;
    std::string source;  // what sets it: "available memory", "--max-memory", ...
};

// The least of the memory available now, the process's address-space and data limits, its
// control group's limit and `requested` (--max-memory), whichever are known.
MemoryLimit CurrentMemoryLimit(std::optional<std::uint64_t> requested);

// "1.3 GiB", "640 MiB", "12 KiB".
std::string MemoryText(std::uint64_t bytes);
// "about 1.3 GiB (image 47 MiB, tiles in flight 39 MiB, ...)".
std::string DescribeEstimate(const MemoryEstimate& estimate);

// Throws std::runtime_error naming `what`, the estimate and the limit when the estimate exceeds it.
void RefuseUnlessItFits(const MemoryEstimate& estimate, const MemoryLimit& limit, const std::string& what);
