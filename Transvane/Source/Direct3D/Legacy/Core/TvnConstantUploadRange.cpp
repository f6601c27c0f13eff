/*
 * Limits a shader's used register range to the buffer's size. For example, first 10 and last 300
 * with 256 registers give 10..255. Nothing fitting gives an empty range.
 */
#include "Direct3D/Legacy/Core/TvnConstantUploadRange.h"

TvnConstantUploadRange TvnConstantUploadRange::Clamp(uint32_t first, uint32_t last, uint32_t registerCount)
{
    TvnConstantUploadRange range;
    if (registerCount == 0 || first > last || first >= registerCount)
        return range;
    range.first = first;
    range.last = last < registerCount ? last : registerCount - 1;
    range.empty = false;
    return range;
}
