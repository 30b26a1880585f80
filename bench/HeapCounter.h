#pragma once
// Heap allocations made by the whole program so far, through any form of the global operator new.
#include <cstdint>

std::uint64_t HeapAllocations();
