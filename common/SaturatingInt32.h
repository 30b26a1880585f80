#pragma once
// Switches and counts that scenes store as doubles, read as int32: truncated toward zero. Values
// beyond the int32 range would make the plain conversion undefined, so they saturate; a NaN gives 0.
#include <cstdint>
#include <limits>

inline std::int32_t SaturatingInt32(double value) {
    if (!(value == value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}
