#pragma once

#include <xxhash.h>
#include <zlib.h>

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
    // CRC-32 of the bytes (zlib's polynomial), continuing from `crc` (0 to start).
    static uint32_t GetCRC32(const void* data, size_t size, uint32_t crc = 0)
    {
        const auto* bytes = static_cast<const Bytef*>(data);
        uLong value = crc;
        while (size > 0)
        {
            const uInt chunk = size > 0x40000000u ? 0x40000000u : uInt(size);
            value = crc32(value, bytes, chunk);
            bytes += chunk;
            size -= chunk;
        }
        return uint32_t(value);
    }
};
