#pragma once

// Small helpers shared by the integer geometry: wrapping 32-bit arithmetic (the stored results are 32-bit,
// but signed overflow must not be undefined behaviour) and float-to-int conversions that saturate instead of
// trapping.

#include <cmath>
#include <cstdint>
#include <limits>

namespace YOK
{

inline int32_t WrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t WrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t WrapMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Truncates toward zero; NaN gives 0 and values beyond the int range saturate.
template <class F> inline int32_t TruncToInt(F v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<F>(2147483647.0))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<F>(-2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

template <class F> inline uint32_t TruncToUInt(F v)
{
    if (std::isnan(v) || v <= static_cast<F>(0))
        return 0;
    if (v >= static_cast<F>(4294967295.0))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

inline uint32_t AbsU(int32_t v)
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

} // namespace YOK
