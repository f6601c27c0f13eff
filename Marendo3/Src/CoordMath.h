#pragma once

// Saturating helpers for map coordinates and heights worked out in 64 bits.

#include "crPoint.h"

#include <algorithm>
#include <cstdint>

namespace ZEK
{

// A 64-bit intermediate brought back into the 32-bit coordinate range.
inline int32_t Clamp32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The mean of two heights; unset when either is.
inline int32_t MeanZ(int32_t a, int32_t b)
{
    return a == YOK::kUnsetZ || b == YOK::kUnsetZ ? YOK::kUnsetZ : Clamp32((int64_t(a) + b) / 2);
}

} // namespace ZEK
