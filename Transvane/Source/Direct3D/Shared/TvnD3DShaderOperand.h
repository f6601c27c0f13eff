#pragma once

#include <cstdint>
#include <string>

// The components an operand selects: a count, up to four selectors (0-3 x, y, z, w; 4 the single component
// of a one-component operand; 5 none), whether the selection is the identity, and the mask of the
// components referenced.
class TvnD3DShaderOperandSwizzle
{
  public:
    static constexpr uint32_t kSelectorScalar = 4;
    static constexpr uint32_t kSelectorNone = 5;

    TvnD3DShaderOperandSwizzle() = default;
    // From a Direct3D 9 register token.
    TvnD3DShaderOperandSwizzle(unsigned int token, bool isDestination, bool scalar);
    virtual ~TvnD3DShaderOperandSwizzle() = default;
    TvnD3DShaderOperandSwizzle(const TvnD3DShaderOperandSwizzle&) = default;
    TvnD3DShaderOperandSwizzle& operator=(const TvnD3DShaderOperandSwizzle&) = default;

    // "." and the letters of `count` selectors from `start` (the own count when `count` is negative); empty
    // for the full identity and for no components.
    std::string GetString(int count, unsigned int start) const;
    // This swizzle seen through a destination mask.
    std::string GetStringFromOperandSwizzle(const TvnD3DShaderOperandSwizzle& mask) const;
    unsigned long GetComponent(unsigned long position) const;
    void ShiftSwizzle(unsigned char n);

    uint8_t GetCount() const { return mCount; }
    bool IsIdentity() const { return mIdentity; }
    uint8_t GetMask() const { return mMask; }

  protected:
    void AppendSelector(uint32_t selector);

    uint8_t mCount = 0;
    uint32_t mSelectors[4] = {kSelectorNone, kSelectorNone, kSelectorNone, kSelectorNone};
    bool mIdentity = false;
    uint8_t mMask = 0;
};
