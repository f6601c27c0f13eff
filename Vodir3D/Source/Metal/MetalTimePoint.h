#pragma once

#include <cstdint>

// The moment of one resource access in the command stream: the command buffer and the access position. Of two
// time points the later is the one with the greater position.
struct MetalTimePoint
{
    uint64_t commandBufferId = 0;
    uint64_t accessPosition = 0;

    bool operator==(const MetalTimePoint&) const = default;
};
