#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "Direct3D/Legacy/Shared/TvnShaderLiteral.h"

// 3-bit texture type of a sampler.
enum eShaderTextureType : uint32_t
{
    kShaderTextureUnused = 0,
    kShaderTexture2D = 1,
    kShaderTextureVolume = 2,
    kShaderTextureCube = 3,
    kShaderTexture2DDepth = 4,
    kShaderTextureUnknown = 7,
};

// What a translated shader uses: varyings, samplers, constant ranges and per-register usage bytes.
class TvnShaderUsage
{
  public:
    static constexpr unsigned kRegisterTypes = 20;
    static constexpr uint64_t kAllSamplersUsed = 0x0000FFFFFFFFFFFFull;

    struct ConstantRange
    {
        int32_t first = 256;
        int32_t last = -1;
    };

    TvnShaderUsage();

    void SetUsageConstantFRange(int first, int last) { mFloatRange = {first, last}; }
    void SetUsageConstantIRange(int first, int last) { mIntegerRange = {first, last}; }
    void SetUsageConstantBRange(int first, int last) { mBooleanRange = {first, last}; }

    // Types above 19 are ignored; a vector grows with zeros to reach the index.
    void SetRegisterUsage(unsigned char type, unsigned long index, unsigned char value);
    unsigned char GetRegisterUsage(unsigned char type, unsigned long index) const;
    void SetRegisterReference(unsigned char type, unsigned long index, unsigned char value);
    unsigned char GetRegisterReference(unsigned char type, unsigned long index) const;
    size_t GetRegisterUsageCount(unsigned char type) const { return type < kRegisterTypes ? mRegisterUsage[type].size() : 0; }

    uint32_t mVaryingMask = 0;
    bool mWritesFog = false;
    uint64_t mSamplerMask = kAllSamplersUsed;
    uint64_t mSamplerTextureTypes = 0;
    ConstantRange mFloatRange;
    ConstantRange mIntegerRange;
    ConstantRange mBooleanRange;
    std::array<std::vector<uint8_t>, kRegisterTypes> mRegisterUsage;
    std::array<std::vector<uint8_t>, kRegisterTypes> mRegisterReferences;
    std::map<unsigned, TvnShaderLiteral> mLiteralOverlay;
};

// The texture-type field of a sampler in a 64-bit word (3 bits per sampler, sampler n at bit 3n).
unsigned long long TvnShader_SetTT(int sampler, eShaderTextureType type, unsigned long long word);
eShaderTextureType TvnShader_GetTT(int sampler, unsigned long long word);
