#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// IEEE 754 half-precision conversions for the 16-bit float pixel formats.
namespace HalfFloat
{

inline float ToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0)
    {
        const float value = std::ldexp(float(mantissa), -24);
        return sign ? -value : value;
    }
    const uint32_t bits = exponent == 31 ? sign | 0x7F800000u | (mantissa << 13)
                                         : sign | ((exponent + 112) << 23) | (mantissa << 13);
    return std::bit_cast<float>(bits);
}

// Rounds to the nearest half, ties to even; too large gives infinity.
inline uint16_t FromFloat(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u)
        return uint16_t(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0u));
    if (magnitude >= 0x477FF000u)
        return uint16_t(sign | 0x7C00u);
    if (magnitude < 0x38800000u) // below the smallest normal half: a multiple of 2^-24
        return uint16_t(sign | uint16_t(std::nearbyint(std::bit_cast<float>(magnitude) * 16777216.0f)));
    uint32_t half = (((magnitude >> 23) - 112) << 10) | ((magnitude & 0x7FFFFFu) >> 13);
    const uint32_t rest = magnitude & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;
    return uint16_t(sign | half);
}

} // namespace HalfFloat
