/*
 * Places user-pointer data in one streaming buffer. Each call appends after the last write at the
 * given alignment. It wraps to offset 0 with a discard when the data does not fit, and asks for a
 * buffer four times the request when the capacity is too small.
 */
#include "Direct3D/Legacy/Core/TvnUPRingBuffer.h"

TvnUPRingBuffer::Placement TvnUPRingBuffer::Place(uint64_t bytes, uint32_t alignment)
{
    Placement placement;
    if (alignment == 0)
        alignment = 1;
    // Four times the request must still be a 32-bit size.
    if (bytes == 0 || bytes > UINT32_MAX / 4)
        return placement;
    if (mCapacity < bytes)
    {
        placement.grow = true;
        placement.newCapacity = uint32_t(bytes * 4);
        mCapacity = placement.newCapacity;
        mWriteOffset = 0;
    }
    // Worked example: capacity 0 and a request of 100 bytes at alignment 16 grows the capacity to
    // 400 and gives offset 0 with a discard. The next 100 bytes round 100 up to 112; since 212 <
    // 400, they go at 112 without a discard.
    const uint64_t rounded = (uint64_t(mWriteOffset) + alignment - 1) / alignment * alignment;
    if (mWriteOffset != 0 && rounded + bytes < mCapacity)
        placement.offset = uint32_t(rounded);
    else
    {
        placement.offset = 0;
        placement.discard = true;
    }
    mWriteOffset = uint32_t(placement.offset + bytes);
    placement.valid = true;
    return placement;
}
