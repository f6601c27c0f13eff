#pragma once

// Constants and helpers shared by the two section decoders.

#include "granny_types.h"

namespace granny
{

inline const uint32 LongLengths[4] = {128, 192, 256, 512};
inline const uint32 LiteralCapacity = 256;
inline const uint32 LengthCapacity = 65;
inline const uint32 LowCapacity = 4;

inline uint32 Smaller(uint32 a, uint32 b)
{
    return a < b ? a : b;
}

} // namespace granny
