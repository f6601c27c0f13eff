#pragma once

#include <cstdint>
#include <string>

// DXBC token values and translator hint bits shared by the translators and the reflection.

// Program types.
constexpr uint32_t kPixel = 0;
constexpr uint32_t kVertex = 1;
constexpr uint32_t kGeometry = 2;
constexpr uint32_t kHull = 3;
constexpr uint32_t kDomain = 4;
constexpr uint32_t kCompute = 5;

// The custom-data opcode.
constexpr uint32_t kCustomData = 53;

// Resource declaration operand types.
constexpr uint32_t kOperandResource = 7;
constexpr uint32_t kOperandNull = 13;
constexpr uint32_t kOperandRasterizer = 14;
constexpr uint32_t kOperandView = 30;

// Register operand types.
constexpr unsigned kTypeTemp = 0;
constexpr unsigned kTypeInput = 1;
constexpr unsigned kTypeOutput = 2;
constexpr unsigned kTypeIndexableTemp = 3;
constexpr unsigned kTypeImmediateConstantBuffer = 9;
constexpr unsigned kTypeInputControlPoint = 25;
constexpr unsigned kTypeOutputControlPoint = 26;
constexpr unsigned kTypeInputPatchConstant = 27;

// Resource return types.
constexpr uint32_t kReturnUNorm = 1, kReturnSNorm = 2, kReturnSInt = 3, kReturnUInt = 4, kReturnFloat = 5;

// GLSL translator hint bits.
constexpr unsigned kHintForceEarlyFragmentTests = 7;
constexpr unsigned kHintICBInBuffer = 10;
constexpr unsigned kHintQuadDiscard = 16;
constexpr unsigned kHintConstantBuffersAsStorage = 21;

// A 4-bit two's-complement field as an int.
inline int SignExtend4(uint32_t value)
{
    return int(value & 7) - int(value & 8);
}

// format with its first "%s" replaced by value.
inline std::string Substitute(const std::string& format, const std::string& value)
{
    const size_t at = format.find("%s");
    return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}
