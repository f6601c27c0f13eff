#pragma once

// Unaligned loads and stores and limits shared by the runtime's sources.

#include "granny_types.h"

#include <string.h>

namespace granny
{

// Type definitions nest at most this deep.
inline const int32 MaximumDefinitionDepth = 256;

inline void* LoadPointer(const uint8* at)
{
    void* value;
    memcpy(&value, at, sizeof(value));
    return value;
}
inline void StorePointer(uint8* at, const void* value)
{
    memcpy(at, &value, sizeof(value));
}
inline int32 LoadInt32(const uint8* at)
{
    int32 value;
    memcpy(&value, at, 4);
    return value;
}
inline real32 Dot4(const real32* a, const real32* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

} // namespace granny
