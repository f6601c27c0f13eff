#pragma once

// Reads fuzz bytes as script-call arguments: bytes past the end read 0.

#include <cstddef>
#include <cstdint>

struct LuaFuzzReader
{
    const uint8_t* data;
    size_t size;
    int smallRange; // small numbers fall in [-50, smallRange - 50)
    size_t at = 0;

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Mostly small numbers, sometimes the extremes.
    int Int()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | Byte();
        switch (v & 3)
        {
        case 0: return int(v >> 2) % smallRange - 50;
        case 1: return int(v);
        default: return int(v >> 20);
        }
    }
};
