// The GLSL helper functions the backend inserts verbatim.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

namespace TvnDXBCGLSLHelperTexts
{
// Offset and width are taken modulo 32, as the bytecode defines them, so no shift count reaches 32.
const char* const kFunctionBitfieldExtract = R"(uint bitfieldExtract(uint value, int offset, int bits)
{
	offset &= 31;
	bits &= 31;
	if (bits == 0)
		return 0u;
	return (value >> uint(offset)) & (0xFFFFFFFFu >> uint(32 - bits));
}

int bitfieldExtract(int value, int offset, int bits)
{
	offset &= 31;
	bits &= 31;
	if (bits == 0)
		return 0;
	return (value >> offset) & int(0xFFFFFFFFu >> uint(32 - bits));
}
)";

const char* const kFunctionBfe = R"(ivec4 bfe(ivec4 src0, ivec4 src1, ivec4 src2)
{
	return ivec4(bitfieldExtract(src0.x, src1.x, src2.x), bitfieldExtract(src0.y, src1.y, src2.y), bitfieldExtract(src0.z, src1.z, src2.z), bitfieldExtract(src0.w, src1.w, src2.w));
}
ivec3 bfe(ivec3 src0, ivec3 src1, ivec3 src2)
{
	return ivec3(bitfieldExtract(src0.x, src1.x, src2.x), bitfieldExtract(src0.y, src1.y, src2.y), bitfieldExtract(src0.z, src1.z, src2.z));
}
ivec2 bfe(ivec2 src0, ivec2 src1, ivec2 src2)
{
	return ivec2(bitfieldExtract(src0.x, src1.x, src2.x), bitfieldExtract(src0.y, src1.y, src2.y));
}
int bfe(int src0, int src1, int src2)
{
	return bitfieldExtract(src0, src1, src2);
}
uvec4 bfe(uvec4 src0, ivec4 src1, ivec4 src2)
{
	return uvec4(bitfieldExtract(src0.x, src1.x, src2.x), bitfieldExtract(src0.y, src1.y, src2.y), bitfieldExtract(src0.z, src1.z, src2.z), bitfieldExtract(src0.w, src1.w, src2.w));
}
uvec3 bfe(uvec3 src0, ivec3 src1, ivec3 src2)
{
	return uvec3(bitfieldExtract(src0.x, src1.x, src2.x), bitfieldExtract(src0.y, src1.y, src2.y), bitfieldExtract(src0.z, src1.z, src2.z));
}
uvec2 bfe(uvec2 src0, ivec2 src1, ivec2 src2)
{
	return uvec2(bitfieldExtract(src0.x, src1.x, src2.x), bitfieldExtract(src0.y, src1.y, src2.y));
}
uint bfe(uint src0, int src1, int src2)
{
	return bitfieldExtract(src0, src1, src2);
}
)";

const char* const kFunctionBitfieldInsert = R"(#define bitfieldInsert bitfieldInsert_m
uint bitfieldInsert(uint value, uint insert, int offset, int bits)
{
	offset &= 31;
	bits &= 31;
	if (bits == 0)
		return value;
	uint insertMask = 0xFFFFFFFFu >> (32u - uint(bits));
	uint valueMask = ~(insertMask << uint(offset));
	return (value & valueMask) | ((insert & insertMask) << uint(offset));
}

int bitfieldInsert(int value, int insert, int offset, int bits)
{
	return int(bitfieldInsert(uint(value), uint(insert), offset, bits));
}
)";

const char* const kFunctionBfi = R"(ivec4 bfi(ivec4 src0, ivec4 src1, ivec4 src2, ivec4 src3)
{
	return ivec4(bitfieldInsert(src0.x, src1.x, src2.x, src3.x), bitfieldInsert(src0.y, src1.y, src2.y, src3.y), bitfieldInsert(src0.z, src1.z, src2.z, src3.z), bitfieldInsert(src0.w, src1.w, src2.w, src3.w));
}
ivec3 bfi(ivec3 src0, ivec3 src1, ivec3 src2, ivec3 src3)
{
	return ivec3(bitfieldInsert(src0.x, src1.x, src2.x, src3.x), bitfieldInsert(src0.y, src1.y, src2.y, src3.y), bitfieldInsert(src0.z, src1.z, src2.z, src3.z));
}
ivec2 bfi(ivec2 src0, ivec2 src1, ivec2 src2, ivec2 src3)
{
	return ivec2(bitfieldInsert(src0.x, src1.x, src2.x, src3.x), bitfieldInsert(src0.y, src1.y, src2.y, src3.y));
}
int bfi(int src0, int src1, int src2, int src3)
{
	return bitfieldInsert(src0, src1, src2, src3);
}
)";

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
} // namespace TvnDXBCGLSLHelperTexts
