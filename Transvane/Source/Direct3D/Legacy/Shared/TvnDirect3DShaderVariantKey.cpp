/*
 * Hashes a variant key: GetHashedBytes lays out the sampler-type word, then the flags word, lowest
 * byte first, CalculateHash digests those 16 bytes with seed 0, and GetHash caches it.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"

#include "NDataDigest.h"

std::array<uint8_t, 16> TvnShaderVariantKey::GetHashedBytes() const
{
    std::array<uint8_t, 16> bytes;
    for (unsigned i = 0; i < 8; ++i)
    {
        bytes[i] = uint8_t(mSamplerTypes >> (8 * i));
        bytes[8 + i] = uint8_t(mFlags >> (8 * i));
    }
    return bytes;
}

uint64_t TvnShaderVariantKey::CalculateHash() const
{
    const std::array<uint8_t, 16> bytes = GetHashedBytes();
    return NDataDigest::GetRuntime64(bytes.data(), bytes.size(), 0);
}

uint64_t TvnShaderVariantKey::GetHash()
{
    if (!mHashValid)
    {
        mHash = CalculateHash();
        mHashValid = 1;
    }
    return mHash;
}
