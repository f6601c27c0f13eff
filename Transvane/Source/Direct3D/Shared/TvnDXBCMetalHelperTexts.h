#pragma once

// Fixed Metal source texts of the generated programs. The translator inserts each by its text, so one text
// appears once per program whichever handler asks for it first.
namespace TvnDXBCMetalHelperTexts
{
// TvnVector<T, N> and TvnVectorTraits<T> over float, uint and int of one to four components.
extern const char* const kVectorHelpers;
// TvnWidenSample(v): a value widened to four components, missing ones 0 and w 1.
extern const char* const kFunctionWidenSample;
// extract_bits for devices without the native bit-field functions.
extern const char* const kFunctionExtractBits;
// Cube-map arrays kept as 2D texture arrays of six faces per cube: TvnCubemap(texture).
extern const char* const kTextureCubemapWorkaround;
// vodir_lod(uv, texture): the level-of-detail query.
extern const char* const kFuncLod;
// unpack_uint10a2_to_uint4 and pack_uint4_to_uint10a2.
extern const char* const kFunctionPackingRGB10A2Uint;
// GetSamplePosition(count, index) over the standard two, four and eight sample patterns.
extern const char* const kGetStandardSamplePosition;
// div(a, b): a zero divisor gives a large value with the dividend's sign.
extern const char* const kFunctionDiv;
// div(a, b) with infinities and NaN for a zero divisor.
extern const char* const kFunctionDivWithInf;
extern const char* const kFunctionRcp;
// fmin and fmax of a float and a half.
extern const char* const kFunctionFminHalf;
extern const char* const kFunctionFmaxHalf;
// swapc(cond, a, b) into swapc_result.
extern const char* const kFuncSwapc;
// convert_half_to_float(ushort_as_half(...)) kept from folding.
extern const char* const kFunctionConvertHalfToFloat;
} // namespace TvnDXBCMetalHelperTexts
