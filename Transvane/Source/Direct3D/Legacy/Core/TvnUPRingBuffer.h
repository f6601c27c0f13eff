#pragma once

#include <cstdint>

// Placement of user-pointer vertex and index data in the core's streaming buffer: appends without overwrite,
// wraps to 0 with a discard, and asks for a buffer of four times the request when it does not fit.
class TvnUPRingBuffer
{
  public:
    struct Placement
    {
        uint32_t offset = 0;
        bool discard = false;      // lock with D3DLOCK_DISCARD, else D3DLOCK_NOOVERWRITE
        bool grow = false;         // a new buffer of `newCapacity` bytes replaces the old one first
        uint32_t newCapacity = 0;
        bool valid = false;        // false when the request cannot be represented
    };

    // `alignment` is the stride or the index size (0 is taken as 1).
    Placement Place(uint64_t bytes, uint32_t alignment);
    uint32_t GetCapacity() const { return mCapacity; }
    uint32_t GetWriteOffset() const { return mWriteOffset; }

  private:
    uint32_t mCapacity = 0;
    uint32_t mWriteOffset = 0;
};
