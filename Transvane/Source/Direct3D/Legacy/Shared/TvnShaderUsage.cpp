/*
 * Stores a translated shader's per-register usage and reference bytes in one growable byte vector
 * per register type, and packs sampler texture types into a 64-bit word at three bits each. Reads
 * past a vector's end return 0 without growing it, so only the setters change sizes.
 */
#include "Direct3D/Legacy/Shared/TvnShaderUsage.h"

namespace
{
// Starting length of each register type's usage vector; the reference vectors start empty.
constexpr size_t kInitialUsageLengths[TvnShaderUsage::kRegisterTypes] = {32, 16, 256, 16, 3, 2, 16, 16, 4, 1,
                                                                         16, 1,  1,   1,  16, 1, 16, 2, 1, 1};

// Grows with zeros to index + 1 when needed: setting index 40 of a 32-byte vector leaves it 41
// bytes long, with bytes 32-39 zero.
void SetByte(std::vector<uint8_t>& bytes, unsigned long index, unsigned char value)
{
    if (bytes.size() < size_t(index) + 1)
        bytes.resize(size_t(index) + 1, 0);
    bytes[index] = value;
}

unsigned char GetByte(const std::vector<uint8_t>& bytes, unsigned long index)
{
    return index < bytes.size() ? bytes[index] : 0;
}
} // namespace

// Only the usage vectors get initial lengths, and these are what GetRegisterUsageCount reports
// before any write.
TvnShaderUsage::TvnShaderUsage()
{
    for (unsigned type = 0; type < kRegisterTypes; ++type)
        mRegisterUsage[type].assign(kInitialUsageLengths[type], 0);
}

// Types of 20 and above are ignored, as in every accessor here.
void TvnShaderUsage::SetRegisterUsage(unsigned char type, unsigned long index, unsigned char value)
{
    if (type < kRegisterTypes)
        SetByte(mRegisterUsage[type], index, value);
}

unsigned char TvnShaderUsage::GetRegisterUsage(unsigned char type, unsigned long index) const
{
    return type < kRegisterTypes ? GetByte(mRegisterUsage[type], index) : 0;
}

void TvnShaderUsage::SetRegisterReference(unsigned char type, unsigned long index, unsigned char value)
{
    if (type < kRegisterTypes)
        SetByte(mRegisterReferences[type], index, value);
}

unsigned char TvnShaderUsage::GetRegisterReference(unsigned char type, unsigned long index) const
{
    return type < kRegisterTypes ? GetByte(mRegisterReferences[type], index) : 0;
}

// Clears the sampler's 3-bit field and writes the type's low 3 bits. Sampler 2 uses bits 6-8, so
// writing type 3 into a zero word gives 3 << 6 = 0xC0.
unsigned long long TvnShader_SetTT(int sampler, eShaderTextureType type, unsigned long long word)
{
    const unsigned shift = (unsigned(sampler) * 3u) % 64;
    return (word & ~(7ull << shift)) | ((uint64_t(type) & 7) << shift);
}

// Reads back the field that TvnShader_SetTT writes, at a shift of 3 times the sampler.
eShaderTextureType TvnShader_GetTT(int sampler, unsigned long long word)
{
    const unsigned shift = (unsigned(sampler) * 3u) % 64;
    return eShaderTextureType((word >> shift) & 7);
}
