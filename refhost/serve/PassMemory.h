#pragma once
// The memory a pass of the preview needs, so that a scene too large to render is refused with a
// message before anything is allocated, rather than ending the program when an allocation fails.
#include <cstdint>

#include "refhost/scene/Scene.h"

// Bytes of the full pass: the film's samples and positions, the image, and its PFM and PNG bytes
// as the render sends them and as the server holds them.
std::uint64_t PassMemoryBytes(const Scene& scene);

// What a pass may take: half the machine's memory (the server and the render's process share it).
std::uint64_t PassMemoryLimit();

// Throws SceneError naming the image's size and both amounts when the pass needs more than limit.
void CheckPassMemory(const Scene& scene, std::uint64_t limit = PassMemoryLimit());
