// The quaternion decoders of the 15-bit and 7-bit formats and their tables.
#include <math.h>

#include "granny_curve.h"

namespace granny
{

namespace
{
// √2 in single precision; the rows are scales and offsets in multiples of it, so Row0 maps u from
// 0 to 1 onto R·u − R/2, that is from −0.7071 to 0.7071.
constexpr real32 R = 1.41421354f;

// Flips both parts, so a negated row maps the same u onto the mirrored range: negated Row0 gives
// 0.7071 at u = 0 and −0.7071 at u = 1.
constexpr quaternion_scale_offset Negated(quaternion_scale_offset row)
{
    return {-row.Scale, -row.Offset};
}

constexpr quaternion_scale_offset Row0 = {R, -R / 2};
constexpr quaternion_scale_offset Row1 = {R / 2, -R / 4};
constexpr quaternion_scale_offset Row2 = {R / 4, -3 * R / 8};
constexpr quaternion_scale_offset Row3 = {R / 4, -R / 8};
constexpr quaternion_scale_offset Row4 = {R / 4, R / 8};
constexpr quaternion_scale_offset Row5 = {R / 8, -R / 8};
constexpr quaternion_scale_offset Row6 = {R / 8, -R / 16};
constexpr quaternion_scale_offset Row7 = {R / 8, 0.0f};

// Decodes three values (each with its top bit a flag) into a unit quaternion.
template <typename T>
void DecodeQuaternion(uint16 entries, const T* words, real32 unitScale, uint32 topBit, real32* result)
{
    uint32 w0 = words[0], w1 = words[1], w2 = words[2];
    // The top bits of the second and third words together name the component that is not stored:
    // second set and third clear gives 2.
    int32 omitted = int32(((w1 & topBit) ? 2 : 0) + ((w2 & topBit) ? 1 : 0));
    real32 scale[4], offset[4];
    for (int32 c = 0; c < 4; ++c)
    {
        // Component c takes its row from the c-th four-bit group of entries, lowest group first:
        // entries 0x8210 gives rows 0, 1, 2 and 8.
        const quaternion_scale_offset& row = QuaternionCurveScaleOffsetTable[(entries >> (4 * c)) & 15];
        scale[c] = row.Scale * unitScale;
        offset[c] = row.Offset;
    }
    uint32 mask = topBit - 1;
    uint32 values[3] = {w0 & mask, w1 & mask, w2 & mask};
    real32 squares = 0.0f;
    for (int32 n = 0; n < 3; ++n)
    {
        // The stored values fill the other three components in cyclic order after the omitted one:
        // with omitted 2 they land in components 3, 0 and 1.
        int32 c = (omitted + 1 + n) & 3;
        // ByteToFloatTable[i] equals i, so the 16-bit case rebuilds the 15-bit value as its high
        // seven bits times 256 plus its low byte.
        real32 u = sizeof(T) == 2 ? ByteToFloatTable[(values[n] >> 8) & 127] * 256.0f + ByteToFloatTable[values[n] & 255]
                                  : ByteToFloatTable[values[n] & 127];
        result[c] = offset[c] + scale[c] * u;
        squares += result[c] * result[c];
    }
    // Quantisation can push the three values past unit length: no negative square root.
    real32 remainder = 1.0f - squares;
    real32 last = sqrtf(remainder > 0.0f ? remainder : 0.0f);
    // The first word's top bit carries the sign of the rebuilt component, whose magnitude comes
    // from the other three.
    result[omitted] = (w0 & topBit) ? -last : last;
}
} // namespace

// Entries 8 to 15 negate entries 0 to 7, so the top bit of a four-bit index flips the sign of the
// mapped range.
const quaternion_scale_offset QuaternionCurveScaleOffsetTable[16] = {
    Row0, Row1, Row2, Row3, Row4, Row5, Row6, Row7,
    Negated(Row0), Negated(Row1), Negated(Row2), Negated(Row3),
    Negated(Row4), Negated(Row5), Negated(Row6), Negated(Row7),
};

const real32 ByteToFloatTable[256] = {
#define GRANNY_B4(n) real32(n), real32(n + 1), real32(n + 2), real32(n + 3)
#define GRANNY_B16(n) GRANNY_B4(n), GRANNY_B4(n + 4), GRANNY_B4(n + 8), GRANNY_B4(n + 12)
    GRANNY_B16(0),   GRANNY_B16(16),  GRANNY_B16(32),  GRANNY_B16(48),  GRANNY_B16(64),  GRANNY_B16(80),
    GRANNY_B16(96),  GRANNY_B16(112), GRANNY_B16(128), GRANNY_B16(144), GRANNY_B16(160), GRANNY_B16(176),
    GRANNY_B16(192), GRANNY_B16(208), GRANNY_B16(224), GRANNY_B16(240),
#undef GRANNY_B16
#undef GRANNY_B4
};

// Values are 15 bits under a flag in bit 15, so a raw 32767 becomes 1 before the row's scale is
// applied.
void DecodeQuaternion15(uint16 scaleOffsetTableEntries, const uint16* words, real32* result)
{
    DecodeQuaternion(scaleOffsetTableEntries, words, 1.0f / 32767.0f, 0x8000u, result);
}

void DecodeQuaternion7(uint16 scaleOffsetTableEntries, const uint8* words, real32* result)
{
    DecodeQuaternion(scaleOffsetTableEntries, words, 1.0f / 127.0f, 0x80u, result);
}

} // namespace granny
