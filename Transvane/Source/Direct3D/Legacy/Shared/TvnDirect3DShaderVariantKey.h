#pragma once

#include <array>
#include <cstdint>

// The draw state that changes a translated shader: sampler texture types (3 bits per sampler) and a flags
// word. Setters do not clear a cached hash: a key is filled completely before it is hashed.
class TvnShaderVariantKey
{
  public:
    static constexpr uint64_t kInitialSamplerTypes = 0x0000FFFFFFFFFFFFull;
    static constexpr uint64_t kInitialFlags = 0x0E000000ull; // alpha test D3DCMP_ALWAYS

    void SetBGRA(unsigned input, bool on) { SetBit(input < 16, input, on); }
    bool GetBGRA(unsigned input) const { return GetBit(input < 16, input); }
    void SetFog(unsigned mode) { mFlags = (mFlags & ~(3ull << 16)) | (uint64_t(mode & 3) << 16); }
    unsigned GetFog() const { return unsigned(mFlags >> 16) & 3; }
    void SetClip(unsigned plane, bool on) { SetBit(plane < 6, 18 + plane, on); }
    bool GetClip(unsigned plane) const { return GetBit(plane < 6, 18 + plane); }
    bool HaveClipPlanes() const { return (mFlags & (0x3Full << 18)) != 0; }
    void SetFlatShading(bool on) { SetBit(true, 24, on); }
    bool GetFlatShading() const { return GetBit(true, 24); }
    // D3DCMPFUNC 1-8, stored minus one.
    void SetAlphaTestComparison(unsigned func) { mFlags = (mFlags & ~(7ull << 25)) | (uint64_t((func - 1) & 7) << 25); }
    unsigned GetAlphaTestComparison() const { return unsigned((mFlags >> 25) & 7) + 1; }
    void SetBGRxSample(unsigned sampler, bool on) { SetBit(sampler < 16, 28 + sampler, on); }
    bool GetBGRxSample(unsigned sampler) const { return GetBit(sampler < 16, 28 + sampler); }
    void SetUsesSamplerStateLODBias(bool on) { SetBit(true, 45, on); }
    bool GetUsesSamplerStateLODBias() const { return GetBit(true, 45); }

    // XXH64 (seed 0) of the sampler-types word and the flags word, little-endian.
    uint64_t CalculateHash() const;
    // The hash, computed and cached on first use.
    uint64_t GetHash();
    std::array<uint8_t, 16> GetHashedBytes() const;

    uint64_t mHash = 0;
    uint8_t mHashValid = 0;
    uint64_t mSamplerTypes = kInitialSamplerTypes;
    uint64_t mFlags = kInitialFlags;

  private:
    void SetBit(bool inRange, unsigned bit, bool on)
    {
        if (!inRange)
            return;
        mFlags = on ? mFlags | (1ull << bit) : mFlags & ~(1ull << bit);
    }
    bool GetBit(bool inRange, unsigned bit) const { return inRange && ((mFlags >> bit) & 1) != 0; }
};
