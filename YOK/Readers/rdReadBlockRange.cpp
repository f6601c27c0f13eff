/*
 * Narrows the offset and size to the 32-bit block interface and refuses values that do not fit; a
 * zero size only checks that the offset is inside the file.
 */
#include "Readers/rdReadBlockRange.h"

#include <cstdint>

namespace YOK
{

bool ReadBlockRange(IBlock& block, unsigned long offset, unsigned long size, void* buffer)
{
    if (offset > UINT32_MAX || size > UINT32_MAX)
        return false;
    if (size == 0)
        return BlockRangeInside(uint32_t(offset), 0, block.GetSize());
    return buffer != nullptr && block.Read(uint32_t(offset), buffer, uint32_t(size)) == nullptr;
}

} // namespace YOK
