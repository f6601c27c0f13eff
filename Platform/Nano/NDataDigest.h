#pragma once

#include <xxhash.h>

#include <cstddef>
#include <cstdint>

// Fast non-cryptographic digests of raw bytes, for hash keys that live only as long as the process.
class NDataDigest
{
  public:
    // 64-bit xxHash of the bytes.
    static uint64_t GetRuntime64(const void* data, size_t size, uint64_t seed = 0)
    {
        return XXH64(data, size, seed);
    }
    static uint64_t GetRuntime(const void* data, size_t size, uint64_t seed = 0)
    {
        return GetRuntime64(data, size, seed);
    }
};
