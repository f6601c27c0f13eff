/*
 * Converts between warmer records and Direct3D 9 shader variants. EncodeKey packs a variant key
 * into the 16 bytes stored beside the bytecode. Read turns a stored class name, bytecode and key
 * back into a record by checking, in order, the class name, the key bytes, the bytecode size and
 * version token, and finally a bounded walk to the end token. Any failed check returns false and
 * may leave out partly filled.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DWarmerRecord.h"

#include "Direct3D/Legacy/Shared/TvnShaderBytecode.h"

#include <cstring>

namespace
{
// Byte 0 is least significant: the loop starts at byte 7 and shifts each earlier byte in below it,
// so 01 00 00 00 00 00 00 00 reads as 1.
uint64_t ReadLE64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// Inverse of ReadLE64: byte i gets bits 8i to 8i+7.
void WriteLE64(uint64_t value, uint8_t* bytes)
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}
} // namespace

const char* TvnDirect3DWarmerRecord::ClassOf(Vodir3D::ShaderType stage)
{
    switch (stage)
    {
    case Vodir3D::ShaderType::Vertex: return "d3d9.vs";
    case Vodir3D::ShaderType::Pixel: return "d3d9.ps";
    default: return "d3d9.unknown";
    }
}

std::array<uint8_t, TvnDirect3DWarmerRecord::kVariantSize> TvnDirect3DWarmerRecord::EncodeKey(
    const TvnShaderVariantKey& key)
{
    std::array<uint8_t, kVariantSize> bytes{};
    WriteLE64(key.mSamplerTypes, bytes.data());
    WriteLE64(key.mFlags, bytes.data() + 8);
    return bytes;
}

// Flags word layout read here: bits 0-15 BGRA per input, 16-17 fog, 18-23 clip planes, 24 flat
// shading, 25-27 alpha-test comparison minus one (field 0 gives comparison 1, field 7 gives 8),
// 28-43 BGRx sampling per sampler, 45 LOD bias.
bool TvnDirect3DWarmerRecord::DecodeKey(const uint8_t* bytes, size_t size, TvnShaderVariantKey& key)
{
    if (bytes == nullptr || size != kVariantSize)
        return false;
    // Starting from a default key means any field the flags word does not carry takes its default
    // rather than a value left in key.
    key = TvnShaderVariantKey();
    key.mSamplerTypes = ReadLE64(bytes);
    const uint64_t flags = ReadLE64(bytes + 8);
    auto bit = [flags](unsigned n) { return (flags >> n & 1) != 0; };
    for (unsigned input = 0; input < 16; ++input)
        key.SetBGRA(input, bit(input));
    key.SetFog(unsigned(flags >> 16) & 3);
    for (unsigned plane = 0; plane < 6; ++plane)
        key.SetClip(plane, bit(18 + plane));
    key.SetFlatShading(bit(24));
    key.SetAlphaTestComparison(unsigned((flags >> 25) & 7) + 1);
    for (unsigned sampler = 0; sampler < 16; ++sampler)
        key.SetBGRxSample(sampler, bit(28 + sampler));
    key.SetUsesSamplerStateLODBias(bit(45));
    return true;
}

bool TvnDirect3DWarmerRecord::Read(const std::string& className, const uint8_t* bytecode, size_t bytecodeSize,
                                   const uint8_t* variant, size_t variantSize, TvnDirect3DWarmerRecord& out)
{
    if (className == "d3d9.vs")
        out.stage = Vodir3D::ShaderType::Vertex;
    else if (className == "d3d9.ps")
        out.stage = Vodir3D::ShaderType::Pixel;
    else
        return false;
    if (!DecodeKey(variant, variantSize, out.key))
        return false;
    // At least a version token and an end token, in whole 32-bit words.
    if (bytecode == nullptr || bytecodeSize < 8 || bytecodeSize % 4 != 0)
        return false;
    out.tokens.resize(bytecodeSize / 4);
    std::memcpy(out.tokens.data(), bytecode, bytecodeSize);
    const unsigned int version = out.tokens[0];
    // The version token must be a shader's, and its pixel-shader test must agree with the stage
    // the class name gave.
    if (!TvnShaderIsBinaryShader(version) || TvnShaderIsBinaryPixelShader(version) != (out.stage == Vodir3D::ShaderType::Pixel))
        return false;
    // The walk to the end token reads only words inside the record.
    const size_t size = TvnGetShaderSize(out.tokens.data(), bytecodeSize);
    if (size == 0 || size > bytecodeSize)
        return false;
    // Drops any words after the end token, so tokens ends exactly on it.
    out.tokens.resize(size / 4);
    return out.tokens.back() == kTvnOpEnd;
}
