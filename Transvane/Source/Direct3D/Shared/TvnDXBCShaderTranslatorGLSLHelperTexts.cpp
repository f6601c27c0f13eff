// The GLSL helper functions the backend inserts verbatim.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

namespace TvnDXBCGLSLHelperTexts
{
// Offset and width are taken modulo 32, as the bytecode defines them, so no shift count reaches 32; a field
// that runs past bit 31 ends there. The signed form extends the field's top bit. Our own names: OpenGL ES 3.10
// and desktop GLSL 4.00 have built-ins of the plain names, which a shader may not redefine.
const char* const kFunctionBitfieldExtract = R"(uint tvn_bitfieldExtract(uint value, int offset, int bits)
{
	offset &= 31;
	bits &= 31;
	if (bits == 0)
		return 0u;
	if (offset + bits < 32)
		return (value << uint(32 - offset - bits)) >> uint(32 - bits);
	return value >> uint(offset);
}

int tvn_bitfieldExtract(int value, int offset, int bits)
{
	offset &= 31;
	bits &= 31;
	if (bits == 0)
		return 0;
	if (offset + bits < 32)
		return (value << uint(32 - offset - bits)) >> uint(32 - bits);
	return value >> uint(offset);
}
)";

// The same through the built-in where the field fits, which leaves the built-in no undefined case.
const char* const kFunctionBitfieldExtractBuiltIn = R"(uint tvn_bitfieldExtract(uint value, int offset, int bits)
{
	offset &= 31;
	bits &= 31;
	if (bits == 0)
		return 0u;
	if (offset + bits < 32)
		return bitfieldExtract(value, offset, bits);
	return value >> uint(offset);
}

int tvn_bitfieldExtract(int value, int offset, int bits)
{
	offset &= 31;
	bits &= 31;
	if (bits == 0)
		return 0;
	if (offset + bits < 32)
		return bitfieldExtract(value, offset, bits);
	return value >> uint(offset);
}
)";

// Each component extracts its own field: src0 gives the value, src1 the offset and src2 the width,
// passed straight to tvn_bitfieldExtract. One of the two extract texts above must therefore come
// first in the shader, since GLSL needs a function declared before it is called. Signed overloads
// sign-extend and unsigned ones fill with zeros. With offset 4 and width 4, uint 0xF0 gives 0xF,
// while int 0xF0 shifts up to 0xF0000000 and shifts back arithmetically to -1.
const char* const kFunctionBfe = R"(ivec4 bfe(ivec4 src0, ivec4 src1, ivec4 src2)
{
	return ivec4(tvn_bitfieldExtract(src0.x, src1.x, src2.x), tvn_bitfieldExtract(src0.y, src1.y, src2.y), tvn_bitfieldExtract(src0.z, src1.z, src2.z), tvn_bitfieldExtract(src0.w, src1.w, src2.w));
}
ivec3 bfe(ivec3 src0, ivec3 src1, ivec3 src2)
{
	return ivec3(tvn_bitfieldExtract(src0.x, src1.x, src2.x), tvn_bitfieldExtract(src0.y, src1.y, src2.y), tvn_bitfieldExtract(src0.z, src1.z, src2.z));
}
ivec2 bfe(ivec2 src0, ivec2 src1, ivec2 src2)
{
	return ivec2(tvn_bitfieldExtract(src0.x, src1.x, src2.x), tvn_bitfieldExtract(src0.y, src1.y, src2.y));
}
int bfe(int src0, int src1, int src2)
{
	return tvn_bitfieldExtract(src0, src1, src2);
}
uvec4 bfe(uvec4 src0, ivec4 src1, ivec4 src2)
{
	return uvec4(tvn_bitfieldExtract(src0.x, src1.x, src2.x), tvn_bitfieldExtract(src0.y, src1.y, src2.y), tvn_bitfieldExtract(src0.z, src1.z, src2.z), tvn_bitfieldExtract(src0.w, src1.w, src2.w));
}
uvec3 bfe(uvec3 src0, ivec3 src1, ivec3 src2)
{
	return uvec3(tvn_bitfieldExtract(src0.x, src1.x, src2.x), tvn_bitfieldExtract(src0.y, src1.y, src2.y), tvn_bitfieldExtract(src0.z, src1.z, src2.z));
}
uvec2 bfe(uvec2 src0, ivec2 src1, ivec2 src2)
{
	return uvec2(tvn_bitfieldExtract(src0.x, src1.x, src2.x), tvn_bitfieldExtract(src0.y, src1.y, src2.y));
}
uint bfe(uint src0, int src1, int src2)
{
	return tvn_bitfieldExtract(src0, src1, src2);
}
)";

// A mask of bits low ones clears that many bits at offset in value, and the masked insert is ORed
// in at the same place. Bits shifted above 31 are lost, so a field running past the top is cut
// short. Width 0 returns value unchanged, and widths 1..31 keep 32 - bits within 1..31. Example:
// value 0xFFFFFFFF, insert 5, offset 4, width 4 gives insertMask 0xF, valueMask 0xFFFFFF0F and
// result 0xFFFFFF5F. The int form reuses the uint one because int and uint constructors keep the
// bit pattern.
const char* const kFunctionBitfieldInsert = R"(uint tvn_bitfieldInsert(uint value, uint insert, int offset, int bits)
{
	offset &= 31;
	bits &= 31;
	if (bits == 0)
		return value;
	uint insertMask = 0xFFFFFFFFu >> (32u - uint(bits));
	uint valueMask = ~(insertMask << uint(offset));
	return (value & valueMask) | ((insert & insertMask) << uint(offset));
}

int tvn_bitfieldInsert(int value, int insert, int offset, int bits)
{
	return int(tvn_bitfieldInsert(uint(value), uint(insert), offset, bits));
}
)";

// Component-wise insert: src0 is the value, src1 the bits to insert, src2 the offset and src3 the
// width. Each lane goes to the int tvn_bitfieldInsert, so the insert text must be placed ahead of
// this one. Every overload here takes and returns int lanes only.
const char* const kFunctionBfi = R"(ivec4 bfi(ivec4 src0, ivec4 src1, ivec4 src2, ivec4 src3)
{
	return ivec4(tvn_bitfieldInsert(src0.x, src1.x, src2.x, src3.x), tvn_bitfieldInsert(src0.y, src1.y, src2.y, src3.y), tvn_bitfieldInsert(src0.z, src1.z, src2.z, src3.z), tvn_bitfieldInsert(src0.w, src1.w, src2.w, src3.w));
}
ivec3 bfi(ivec3 src0, ivec3 src1, ivec3 src2, ivec3 src3)
{
	return ivec3(tvn_bitfieldInsert(src0.x, src1.x, src2.x, src3.x), tvn_bitfieldInsert(src0.y, src1.y, src2.y, src3.y), tvn_bitfieldInsert(src0.z, src1.z, src2.z, src3.z));
}
ivec2 bfi(ivec2 src0, ivec2 src1, ivec2 src2, ivec2 src3)
{
	return ivec2(tvn_bitfieldInsert(src0.x, src1.x, src2.x, src3.x), tvn_bitfieldInsert(src0.y, src1.y, src2.y, src3.y));
}
int bfi(int src0, int src1, int src2, int src3)
{
	return tvn_bitfieldInsert(src0, src1, src2, src3);
}
)";

// The float overloads clamp to [0, 1]. The int and uint overloads treat their argument as the raw
// bits of a float: they reinterpret it, clamp it and reinterpret it back, so a float held in an
// integer register saturates with no numeric conversion. Example: int 0x40000000, the bits of 2.0,
// clamps to 1.0 and returns 0x3F800000; int 0 stays 0.
const char* const kFunctionSaturate = R"(float saturate(float rhs) { return clamp(rhs, 0.0, 1.0); }
vec2 saturate(vec2 rhs) { return clamp(rhs, 0.0, 1.0); }
vec3 saturate(vec3 rhs) { return clamp(rhs, 0.0, 1.0); }
vec4 saturate(vec4 rhs) { return clamp(rhs, 0.0, 1.0); }
int saturate(int rhs) { return floatBitsToInt(clamp(intBitsToFloat(rhs), 0.0, 1.0)); }
ivec2 saturate(ivec2 rhs) { return floatBitsToInt(clamp(intBitsToFloat(rhs), 0.0, 1.0)); }
ivec3 saturate(ivec3 rhs) { return floatBitsToInt(clamp(intBitsToFloat(rhs), 0.0, 1.0)); }
ivec4 saturate(ivec4 rhs) { return floatBitsToInt(clamp(intBitsToFloat(rhs), 0.0, 1.0)); }
uint saturate(uint rhs) { return floatBitsToUint(clamp(uintBitsToFloat(rhs), 0.0, 1.0)); }
uvec2 saturate(uvec2 rhs) { return floatBitsToUint(clamp(uintBitsToFloat(rhs), 0.0, 1.0)); }
uvec3 saturate(uvec3 rhs) { return floatBitsToUint(clamp(uintBitsToFloat(rhs), 0.0, 1.0)); }
uvec4 saturate(uvec4 rhs) { return floatBitsToUint(clamp(uintBitsToFloat(rhs), 0.0, 1.0)); }
)";

// The reciprocal; a float numerator keeps every float type valid, OpenGL ES included.
const char* const kFunctionRcp = "#define rcp(x) (1.0/(x))\n";

// Selection is per lane: a nonzero src0 lane takes src1 and a zero lane takes src2. Vectors start
// from a copy of src2 and overwrite only the selected lanes, one branch per lane. Example:
// movc(uvec2(0u, 5u), uvec2(1u, 2u), uvec2(3u, 4u)) gives (3, 2). Only unsigned overloads are
// defined.
const char* const kFunctionMovc = R"(uint movc(uint src0, uint src1, uint src2)
{
	if (src0 != 0u)
		return src1;
	return src2;
}
uvec2 movc(uvec2 src0, uvec2 src1, uvec2 src2)
{
	uvec2 result = src2;
	if (src0.x != 0u)
		result.x = src1.x;
	if (src0.y != 0u)
		result.y = src1.y;
	return result;
}
uvec3 movc(uvec3 src0, uvec3 src1, uvec3 src2)
{
	uvec3 result = src2;
	if (src0.x != 0u)
		result.x = src1.x;
	if (src0.y != 0u)
		result.y = src1.y;
	if (src0.z != 0u)
		result.z = src1.z;
	return result;
}
uvec4 movc(uvec4 src0, uvec4 src1, uvec4 src2)
{
	uvec4 result = src2;
	if (src0.x != 0u)
		result.x = src1.x;
	if (src0.y != 0u)
		result.y = src1.y;
	if (src0.z != 0u)
		result.z = src1.z;
	if (src0.w != 0u)
		result.w = src1.w;
	return result;
}
)";

// Gives the same selection as the branching version, without branches. mix with a boolean selector
// returns its second argument where the selector is true, and notEqual builds that selector lane
// by lane from src0 != 0. Both texts define the same signatures, so a shader can contain only one
// of them.
const char* const kFunctionMovcMix = R"(uint movc(uint src0, uint src1, uint src2)
{
	return mix(src2, src1, src0 != 0u);
}
uvec2 movc(uvec2 src0, uvec2 src1, uvec2 src2)
{
	return mix(src2, src1, notEqual(src0, uvec2(0u)));
}
uvec3 movc(uvec3 src0, uvec3 src1, uvec3 src2)
{
	return mix(src2, src1, notEqual(src0, uvec3(0u)));
}
uvec4 movc(uvec4 src0, uvec4 src1, uvec4 src2)
{
	return mix(src2, src1, notEqual(src0, uvec4(0u)));
}
)";

// findMSB numbers bits from bit 0; this returns the distance from bit 31 instead and passes -1
// through when findMSB finds no bit. Examples: 1u gives 31, 0x80000000u gives 0 and 0u gives -1.
// For a negative int, findMSB reports the highest zero bit, so int -2 (0xFFFFFFFE) gives 31 - 0 =
// 31 and int -1 gives -1. The vector forms apply the scalar form to each lane and return ivec in
// every case.
const char* const kFunctionFindMSBRev = R"(int findMSB_rev(uint value)
{
	int bit = findMSB(value);
	return bit >= 0 ? 31 - bit : bit;
}
int findMSB_rev(int value)
{
	int bit = findMSB(value);
	return bit >= 0 ? 31 - bit : bit;
}
ivec2 findMSB_rev(uvec2 value)
{
	return ivec2(findMSB_rev(value.x), findMSB_rev(value.y));
}
ivec3 findMSB_rev(uvec3 value)
{
	return ivec3(findMSB_rev(value.x), findMSB_rev(value.y), findMSB_rev(value.z));
}
ivec4 findMSB_rev(uvec4 value)
{
	return ivec4(findMSB_rev(value.x), findMSB_rev(value.y), findMSB_rev(value.z), findMSB_rev(value.w));
}
ivec2 findMSB_rev(ivec2 value)
{
	return ivec2(findMSB_rev(value.x), findMSB_rev(value.y));
}
ivec3 findMSB_rev(ivec3 value)
{
	return ivec3(findMSB_rev(value.x), findMSB_rev(value.y), findMSB_rev(value.z));
}
ivec4 findMSB_rev(ivec4 value)
{
	return ivec4(findMSB_rev(value.x), findMSB_rev(value.y), findMSB_rev(value.z), findMSB_rev(value.w));
}
)";

// Half to float: zero and denormals become signed zero, exponent 31 becomes 255 (infinity and NaN).
const char* const kFunctionF16ToF32 = R"(float unpackfp16(in uint fp16)
{
	uint sign = (fp16 & 0x8000u) << 16;
	uint exponent = (fp16 >> 10) & 0x1Fu;
	uint mantissa = fp16 & 0x3FFu;
	if (exponent == 0u)
		return uintBitsToFloat(sign);
	if (exponent == 31u)
		return uintBitsToFloat(sign | 0x7F800000u | (mantissa << 13));
	return uintBitsToFloat(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}
float f16tof32(uint value)
{
	return unpackfp16(value);
}
vec2 f16tof32(uvec2 value)
{
	return vec2(unpackfp16(value.x), unpackfp16(value.y));
}
vec3 f16tof32(uvec3 value)
{
	return vec3(unpackfp16(value.x), unpackfp16(value.y), unpackfp16(value.z));
}
vec4 f16tof32(uvec4 value)
{
	return vec4(unpackfp16(value.x), unpackfp16(value.y), unpackfp16(value.z), unpackfp16(value.w));
}
)";

// Float to half, rounding to nearest even: results below the smallest normal half become signed zero,
// results above the largest become infinity, and NaN stays NaN.
const char* const kFunctionF32ToF16 = R"(uint packfp32(in float fp32)
{
	uint bits = floatBitsToUint(fp32);
	uint sign = (bits >> 16) & 0x8000u;
	uint exponent = (bits >> 23) & 0xFFu;
	uint mantissa = bits & 0x7FFFFFu;
	if (exponent == 255u)
		return sign | 0x7C00u | (mantissa != 0u ? 0x200u : 0u);
	int halfExponent = int(exponent) - 112;
	if (halfExponent <= 0)
		return sign;
	uint rounded = mantissa + 0xFFFu + ((mantissa >> 13) & 1u);
	if ((rounded & 0x800000u) != 0u)
	{
		rounded = 0u;
		halfExponent += 1;
	}
	if (halfExponent >= 31)
		return sign | 0x7C00u;
	return sign | (uint(halfExponent) << 10) | (rounded >> 13);
}
uint f32tof16(float value)
{
	return packfp32(value);
}
uvec2 f32tof16(vec2 value)
{
	return uvec2(packfp32(value.x), packfp32(value.y));
}
uvec3 f32tof16(vec3 value)
{
	return uvec3(packfp32(value.x), packfp32(value.y), packfp32(value.z));
}
uvec4 f32tof16(vec4 value)
{
	return uvec4(packfp32(value.x), packfp32(value.y), packfp32(value.z), packfp32(value.w));
}
)";

// Per lane, a nonzero src0 writes src2 to dest0 and src1 to dest1; a zero src0 writes src1 to
// dest0 and src2 to dest1. Both outputs are written on either path, so every lane of both out
// vectors gets a value. Example: src0 1, src1 7, src2 9 gives dest0 9 and dest1 7. The vector
// forms pass single lanes of their out vectors to the scalar form.
const char* const kFunctionSwapc = R"(void swapc(out uint dest0, out uint dest1, in uint src0, in uint src1, in uint src2)
{
	if (src0 != 0u)
	{
		dest1 = src1;
		dest0 = src2;
	}
	else
	{
		dest0 = src1;
		dest1 = src2;
	}
}
void swapc(out uvec2 dest0, out uvec2 dest1, in uvec2 src0, in uvec2 src1, in uvec2 src2)
{
	swapc(dest0.x, dest1.x, src0.x, src1.x, src2.x);
	swapc(dest0.y, dest1.y, src0.y, src1.y, src2.y);
}
void swapc(out uvec3 dest0, out uvec3 dest1, in uvec3 src0, in uvec3 src1, in uvec3 src2)
{
	swapc(dest0.x, dest1.x, src0.x, src1.x, src2.x);
	swapc(dest0.y, dest1.y, src0.y, src1.y, src2.y);
	swapc(dest0.z, dest1.z, src0.z, src1.z, src2.z);
}
void swapc(out uvec4 dest0, out uvec4 dest1, in uvec4 src0, in uvec4 src1, in uvec4 src2)
{
	swapc(dest0.x, dest1.x, src0.x, src1.x, src2.x);
	swapc(dest0.y, dest1.y, src0.y, src1.y, src2.y);
	swapc(dest0.z, dest1.z, src0.z, src1.z, src2.z);
	swapc(dest0.w, dest1.w, src0.w, src1.w, src2.w);
}
)";

// The invocation discards only when all four lanes of its aligned group of four subgroup lanes are
// either marked discarded or helper invocations; otherwise it returns and the lane keeps running.
// base clears the low two bits of the lane index, so lane 6 checks lanes 4 to 7. The function
// reads a bool named discarded, which the shader must declare before this text, and it relies on
// the subgroup ballot built-ins.
const char* const kFunctionQuadDiscard = R"(void quadDiscard()
{
	uvec4 ballot = subgroupBallot(discarded || gl_HelperInvocation);
	uint base = gl_SubgroupInvocationID & ~3u;
	if (subgroupBallotBitExtract(ballot, base) && subgroupBallotBitExtract(ballot, base + 1u) &&
		subgroupBallotBitExtract(ballot, base + 2u) && subgroupBallotBitExtract(ballot, base + 3u))
		discard;
}
)";

// Unsigned division; a zero divisor gives all ones for the quotient and the remainder.
const char* const kFunctionUDiv = R"(uint udivQuotient(uint a, uint b)
{
	return b == 0u ? 0xFFFFFFFFu : a / b;
}
uint udivRemainder(uint a, uint b)
{
	return b == 0u ? 0xFFFFFFFFu : a % b;
}
uvec2 udivQuotient(uvec2 a, uvec2 b)
{
	return uvec2(udivQuotient(a.x, b.x), udivQuotient(a.y, b.y));
}
uvec3 udivQuotient(uvec3 a, uvec3 b)
{
	return uvec3(udivQuotient(a.x, b.x), udivQuotient(a.y, b.y), udivQuotient(a.z, b.z));
}
uvec4 udivQuotient(uvec4 a, uvec4 b)
{
	return uvec4(udivQuotient(a.x, b.x), udivQuotient(a.y, b.y), udivQuotient(a.z, b.z), udivQuotient(a.w, b.w));
}
uvec2 udivRemainder(uvec2 a, uvec2 b)
{
	return uvec2(udivRemainder(a.x, b.x), udivRemainder(a.y, b.y));
}
uvec3 udivRemainder(uvec3 a, uvec3 b)
{
	return uvec3(udivRemainder(a.x, b.x), udivRemainder(a.y, b.y), udivRemainder(a.z, b.z));
}
uvec4 udivRemainder(uvec4 a, uvec4 b)
{
	return uvec4(udivRemainder(a.x, b.x), udivRemainder(a.y, b.y), udivRemainder(a.z, b.z), udivRemainder(a.w, b.w));
}
)";
} // namespace TvnDXBCGLSLHelperTexts
