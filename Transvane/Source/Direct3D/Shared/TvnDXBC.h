#pragma once

#include "Direct3D/Shared/TvnD3DShaderOperand.h"

#include <cstddef>
#include <cstdint>

// One chunk of a DXBC container: its four-character code, its size and its data inside the reflection's copy.
struct TvnDXBCChunk
{
    uint32_t code;
    uint32_t size;
    const uint8_t* data;
};

// The data of a resource-definition chunk with its size. Reads outside the chunk give 0 or null.
struct TvnDXBCChunkResourceDefinition
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;

    bool Has(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    uint32_t U32(uint64_t offset) const;
    uint16_t U16(uint64_t offset) const;
    // The NUL-terminated text at `offset`, or null when its NUL is not inside the chunk.
    const char* String(uint64_t offset) const;
};

// A member entry of a structure type record.
struct TvnDXBCConstantBufferStructMemberType
{
    uint32_t nameOffset;
    uint32_t typeOffset;
    uint32_t offset;
};

namespace TvnDXBC
{
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Relative operands nest at most this deep.
constexpr unsigned kMaxOperandNesting = 4;

// The operand's length in tokens reading no more than `available` tokens; 0 when it does not end inside
// them or its relative operands nest too deep.
unsigned GetOperandSizeChecked(const unsigned int* tokens, size_t available, unsigned depth = 0);
} // namespace TvnDXBC

// The component selection of a shader-model 4/5 operand token.
class TvnDXBCShaderOperandSwizzle : public TvnD3DShaderOperandSwizzle
{
  public:
    TvnDXBCShaderOperandSwizzle() = default;
    explicit TvnDXBCShaderOperandSwizzle(unsigned int operandToken);
};

// One decoded operand.
class TvnDXBCShaderOperand : public TvnDXBCShaderOperandSwizzle
{
  public:
    TvnDXBCShaderOperand() = default;
    // Decodes the operand at `tokens`, reading no more than `available` tokens. An operand that does not
    // end inside them decodes to nothing beyond its first token and reports IsValid() false.
    TvnDXBCShaderOperand(const unsigned int* tokens, unsigned int available);

    bool IsValid() const { return mValid; }
    bool IsLiteral() const { return mType == 4 || mType == 5; }
    unsigned GetOperandSize(const unsigned int* tokens) const;
    bool IsIndexed(unsigned int dimension) const;
    int GetIndexImm32(int dimension) const;
    void SetIndexImm32(int value, int dimension);
    unsigned GetMinPrecision() const { return mMinPrecision == 1 ? 1 : 0; }

    unsigned GetHeaderLength() const { return mHeaderLength; }
    unsigned GetType() const { return mType; }
    unsigned GetModifier() const { return mModifier; }
    unsigned GetRawMinPrecision() const { return mMinPrecision; }
    unsigned GetIndexDimension() const { return mIndexDimension; }
    unsigned GetIndexRepresentation(unsigned dimension) const
    {
        return dimension < 3 && !IsLiteral() ? mImmediates.representation[dimension] : 0;
    }
    uint32_t GetImmediate32(unsigned i) const { return i < 4 ? mImmediates.values32[i] : 0; }
    uint64_t GetImmediate64(unsigned i) const { return i < 4 ? mImmediates.values64[i] : 0; }
    uint64_t GetIndexImmediate(unsigned dimension) const { return dimension < 3 ? mIndexImmediates[dimension] : 0; }
    const unsigned int* GetTokens() const { return mTokens; }

  private:
    unsigned mHeaderLength = 1;
    unsigned mType = 0;
    unsigned mModifier = 0;
    unsigned mMinPrecision = 0;
    unsigned mIndexDimension = 0;
    // An immediate operand has values and no index; any other operand has index representations.
    union
    {
        uint32_t values32[4];
        uint64_t values64[4];
        uint32_t representation[3];
    } mImmediates = {};
    uint64_t mIndexImmediates[3] = {};
    const unsigned int* mTokens = nullptr;
    bool mValid = false;
};
