/*
 * Reads DXBC data without stepping past its end. It offers bounds-checked readers over a
 * resource-definition chunk, a scan for operand length, and the decoding of one operand's tokens
 * into its type, modifier, swizzle, immediates and index values. The operand constructor first
 * asks GetOperandSizeChecked for the total length and stops after the first token when that gives
 * 0, so its later unchecked reads stay within that length.
 */
#include "Direct3D/Shared/TvnDXBC.h"

#include <cstring>

uint32_t TvnDXBCChunkResourceDefinition::U32(uint64_t offset) const
{
    // Has rejects both an offset past the end and a length that runs past it, so a read out of
    // range gives 0. memcpy works whatever the alignment of data + offset.
    if (!Has(offset, 4))
        return 0;
    uint32_t value;
    std::memcpy(&value, data + offset, 4);
    return value;
}

uint16_t TvnDXBCChunkResourceDefinition::U16(uint64_t offset) const
{
    if (!Has(offset, 2))
        return 0;
    uint16_t value;
    std::memcpy(&value, data + offset, 2);
    return value;
}

const char* TvnDXBCChunkResourceDefinition::String(uint64_t offset) const
{
    if (offset >= size)
        return nullptr;
    // Only the bytes left in the chunk are searched, so a name whose NUL lies beyond the chunk
    // gives null.
    const void* nul = std::memchr(data + offset, 0, size - offset);
    return nul ? reinterpret_cast<const char*>(data + offset) : nullptr;
}

unsigned TvnDXBC::GetOperandSizeChecked(const unsigned int* tokens, size_t available, unsigned depth)
{
    // An empty token range, or nesting deeper than kMaxOperandNesting, gives 0, which callers
    // treat as an operand that does not fit. The depth limit also bounds the recursion below.
    if (available == 0 || depth > kMaxOperandNesting)
        return 0;
    const unsigned token = tokens[0];
    size_t size = 1;
    // Extended operand tokens, each announced by bit 31 of the one before.
    for (unsigned previous = token; previous & 0x80000000u; previous = tokens[size - 1])
    {
        if (size >= available)
            return 0;
        ++size;
    }
    const unsigned type = (token >> 12) & 0xFF;
    const unsigned dimensions = (token >> 20) & 3;
    const unsigned components = token & 3;
    for (unsigned i = 0; i < dimensions; ++i)
    {
        // Each index dimension has a field starting at bit 22. A value of 0 adds one 32-bit
        // immediate, 1 adds a 64-bit immediate in two tokens, 2 adds only a nested relative
        // operand, and 3 adds one immediate plus a nested operand.
        const unsigned representation = (token >> (22 + 3 * i)) & 3;
        if (representation == 0 || representation == 3)
            size += 1;
        else if (representation == 1)
            size += 2;
        if (size > available)
            return 0;
        if (representation == 2 || representation == 3)
        {
            const unsigned nested = GetOperandSizeChecked(tokens + size, available - size, depth + 1);
            if (nested == 0)
                return 0;
            size += nested;
        }
    }
    // Types 4 and 5 carry their values inline, as 32-bit and 64-bit values. A four-component
    // literal of type 4 takes 1 + 4 = 5 tokens, and one of type 5 takes 1 + 8 = 9.
    if (type == 4 || type == 5)
    {
        const unsigned perComponent = type == 4 ? 1 : 2;
        size += components == 2 ? 4 * perComponent : components == 1 ? perComponent : 0;
    }
    return size <= available ? unsigned(size) : 0;
}

TvnDXBCShaderOperandSwizzle::TvnDXBCShaderOperandSwizzle(unsigned int token)
{
    const unsigned components = token & 3;
    if (components == 1)
    {
        mCount = 1;
        mSelectors[0] = kSelectorScalar;
        return;
    }
    if (components != 2)
        return;
    switch ((token >> 2) & 3)
    {
    case 0:
        for (uint32_t c = 0; c < 4; ++c)
            if (token & (1u << (4 + c)))
                AppendSelector(c);
        // In mask mode a mask of 0xF selects x, y, z and w in order, which is the identity.
        mIdentity = ((token >> 4) & 0xF) == 0xF;
        break;
    case 1:
        for (uint32_t c = 0; c < 4; ++c)
            AppendSelector((token >> (4 + 2 * c)) & 3);
        // In swizzle mode there are four 2-bit selectors; 0xE4 splits into 0, 1, 2 and 3, which is
        // the identity order.
        mIdentity = ((token >> 4) & 0xFF) == 0xE4;
        break;
    case 2:
    {
        // One component read as a scalar: whatever the width it is read at, every position holds it.
        const uint32_t selected = (token >> 4) & 3;
        AppendSelector(selected);
        for (uint32_t& selector : mSelectors)
            selector = selected;
        break;
    }
    default:
        break;
    }
}

TvnDXBCShaderOperand::TvnDXBCShaderOperand(const unsigned int* tokens, unsigned int available)
    : TvnDXBCShaderOperandSwizzle(available > 0 ? tokens[0] : 0), mTokens(tokens)
{
    if (available == 0)
        return;
    const unsigned size = TvnDXBC::GetOperandSizeChecked(tokens, available);
    const unsigned token = tokens[0];
    mType = (token >> 12) & 0xFF;
    // The type is set before this check, so a caller can still read it from an operand that does
    // not fit.
    if (size == 0)
        return;
    if (token & 0x80000000u)
    {
        mModifier = (tokens[1] >> 6) & 0xFF;
        mMinPrecision = (tokens[1] >> 14) & 7;
        mHeaderLength = 2;
    }
    // Tokens after the first extended one that themselves announce more.
    unsigned position = 1;
    for (unsigned previous = token; previous & 0x80000000u; previous = tokens[position - 1])
        ++position;
    mIndexDimension = (token >> 20) & 3;
    if (IsLiteral())
    {
        const unsigned components = token & 3;
        const unsigned count = components == 2 ? 4 : components == 1 ? 1 : 0;
        for (unsigned i = 0; i < count; ++i)
        {
            if (mType == 4)
                mImmediates.values32[i] = tokens[position + i];
            else
                mImmediates.values64[i] = uint64_t(tokens[position + 2 * i]) | uint64_t(tokens[position + 2 * i + 1]) << 32;
        }
        mValid = true;
        return;
    }
    for (unsigned i = 0; i < mIndexDimension; ++i)
        mImmediates.representation[i] = (token >> (22 + 3 * i)) & 3;
    for (unsigned i = 0; i < mIndexDimension; ++i)
    {
        const unsigned representation = mImmediates.representation[i];
        if (representation == 0 || representation == 3)
            mIndexImmediates[i] = tokens[position++];
        else if (representation == 1)
        {
            mIndexImmediates[i] = uint64_t(tokens[position]) | uint64_t(tokens[position + 1]) << 32;
            position += 2;
        }
        if (representation == 2 || representation == 3)
            position += TvnDXBC::GetOperandSizeChecked(tokens + position, size - position);
    }
    mValid = true;
}

unsigned TvnDXBCShaderOperand::GetOperandSize(const unsigned int* tokens) const
{
    return TvnDXBC::GetOperandSizeChecked(tokens, SIZE_MAX);
}

bool TvnDXBCShaderOperand::IsIndexed(unsigned int dimension) const
{
    const unsigned representation = GetIndexRepresentation(dimension);
    // Only representations 2 and 3 include a relative operand, so only they count as indexed. A
    // literal reads 0 here and is never indexed.
    return representation != 0 && representation != 1;
}

int TvnDXBCShaderOperand::GetIndexImm32(int dimension) const
{
    if (dimension < 0 || dimension > 2)
        return 0;
    const unsigned representation = GetIndexRepresentation(unsigned(dimension));
    return representation == 0 || representation == 3 ? int(uint32_t(mIndexImmediates[dimension])) : 0;
}

void TvnDXBCShaderOperand::SetIndexImm32(int value, int dimension)
{
    // Only a plain 32-bit immediate index, representation 0, is written. Other forms, and
    // dimensions outside 0 to 2, leave the operand unchanged.
    if (dimension < 0 || dimension > 2 || GetIndexRepresentation(unsigned(dimension)) != 0)
        return;
    mIndexImmediates[dimension] = uint32_t(value);
}
