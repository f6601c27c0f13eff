#pragma once

#include <cstdint>

// The value rounded up to a multiple of the alignment; unchanged for an alignment of 0 or 1.
inline uint64_t RoundUp(uint64_t value, uint64_t alignment)
{
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}
