/*
 * Converts between 32-bit and 16-bit IEEE floats by moving sign, exponent and mantissa bits. The
 * exponent is rebased by 112, the difference of the two biases, and the 13 dropped mantissa bits
 * are rounded to nearest with ties away from zero.
 */
#include "granny_float16.h"

#include <string.h>

#include "granny_log.h"

namespace granny
{

real16 Real32ToReal16(real32 value)
{
    uint32 bits;
    memcpy(&bits, &value, 4);
    uint32 sign = (bits >> 16) & 0x8000u;
    uint32 exponent = (bits >> 23) & 0xFFu;
    uint32 mantissa = bits & 0x7FFFFFu;
    if (exponent >= 143)
    {
        uint32 result = sign | 0x7C00u;
        if (exponent == 255 && mantissa != 0)
            result |= (mantissa >> 13) ? (mantissa >> 13) : 1u;
        return real16(result);
    }
    if (exponent >= 113)
    {
        uint32 rounded = mantissa + 0x1000u;
        // Rounding carried out of the mantissa: the mantissa becomes zero and the exponent rises
        // by one, reaching infinity from exponent 142.
        if (rounded & 0x800000u)
            return real16(sign | ((exponent - 111) << 10));
        return real16(sign | (rounded >> 13) | ((exponent - 112) << 10));
    }
    if (exponent >= 102)
        return real16(sign | ((((mantissa | 0x800000u) >> (113 - exponent)) + 0x1000u) >> 13));
    return real16(sign);
}

void Real16ToReal32(real16 value, real32* result)
{
    GrannyCheck(result, DataTypeLogMessage);
    uint32 sign = uint32(value & 0x8000u) << 16;
    uint32 exponent = (value >> 10) & 0x1Fu;
    uint32 mantissa = value & 0x3FFu;
    uint32 bits;
    if (exponent == 31)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else if (exponent > 0)
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    else if (mantissa == 0)
        bits = sign;
    else
    {
        // Subnormal: M * 2^-24, normalised.
        int32 shift = 0;
        while (!(mantissa & 0x400u))
        {
            mantissa <<= 1;
            ++shift;
        }
        mantissa &= 0x3FFu;
        bits = sign | (uint32(113 - shift) << 23) | (mantissa << 13);
    }
    memcpy(result, &bits, 4);
}

} // namespace granny
