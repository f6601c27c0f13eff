#pragma once

#include <cstdint>

// The register range of one constant upload: registers first..last of a buffer of `registerCount` registers.
struct TvnConstantUploadRange
{
    uint32_t first = 0;
    uint32_t last = 0;
    bool empty = true;

    // The shader's used range limited to the registers the buffer holds (bytecode numbers reach 2047).
    static TvnConstantUploadRange Clamp(uint32_t first, uint32_t last, uint32_t registerCount);
    // Byte offset and size of the mapped part for `registerSize`-byte registers.
    uint32_t ByteOffset(uint32_t registerSize) const { return first * registerSize; }
    uint32_t ByteSize(uint32_t registerSize) const { return empty ? 0 : (last - first + 1) * registerSize; }
    // Size bound to the stage: the buffer up to and including the last register.
    uint32_t BoundSize(uint32_t registerSize) const { return empty ? 0 : (last + 1) * registerSize; }
};
