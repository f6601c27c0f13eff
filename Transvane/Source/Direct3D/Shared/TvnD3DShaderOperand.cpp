/*
 * Decodes the component selection of a Direct3D 9 register token into up to four selectors and a
 * mask of referenced components. It prints the selection as a swizzle suffix such as ".xy", and
 * leaves the suffix out where it would be the identity.
 */
#include "Direct3D/Shared/TvnD3DShaderOperand.h"

namespace
{
char SelectorLetter(uint32_t selector)
{
    static const char kLetters[] = "xyzw";
    return selector < 4 ? kLetters[selector] : '?';
}
} // namespace

void TvnD3DShaderOperandSwizzle::AppendSelector(uint32_t selector)
{
    // Selectors past the fourth are dropped, and only x to w (0-3) enter the mask.
    if (mCount < 4)
        mSelectors[mCount++] = selector;
    if (selector < 4)
        mMask |= uint8_t(1u << selector);
}

TvnD3DShaderOperandSwizzle::TvnD3DShaderOperandSwizzle(unsigned int token, bool isDestination, bool scalar)
{
    if (isDestination && scalar)
    {
        AppendSelector(0);
        return;
    }
    if (isDestination)
    {
        // A destination token carries a write mask in bits 16-19, and each set bit adds its
        // component: 0x3 there gives .xy, and 0xF is the identity.
        for (uint32_t c = 0; c < 4; ++c)
            if (token & (1u << (16 + c)))
                AppendSelector(c);
        mIdentity = ((token >> 16) & 0xF) == 0xF;
        return;
    }
    // A source token carries four 2-bit selectors from bit 16; 0xE4 (binary 11 10 01 00) reads x,
    // y, z, w in order, which is the identity.
    for (uint32_t c = 0; c < 4; ++c)
        AppendSelector((token >> (16 + 2 * c)) & 3);
    mIdentity = ((token >> 16) & 0xFF) == 0xE4;
}

std::string TvnD3DShaderOperandSwizzle::GetString(int count, unsigned int start) const
{
    const unsigned n = count < 0 ? mCount : unsigned(count);
    if (n == 0 || (n == 4 && start == 0 && mIdentity))
        return {};
    std::string text = ".";
    for (unsigned i = 0; i < n; ++i)
        text += SelectorLetter(GetComponent(start + i));
    return text;
}

std::string TvnD3DShaderOperandSwizzle::GetStringFromOperandSwizzle(const TvnD3DShaderOperandSwizzle& mask) const
{
    // Each letter is this swizzle's selector at a position the mask names: a source .wzyx seen
    // through mask .xz gives .wy.
    if (mIdentity && mask.mIdentity)
        return {};
    // A one-component source through a one-component mask prints its own single selector, whatever
    // component the mask writes.
    if (mCount == 1 && mask.mCount == 1)
        return std::string(".") + SelectorLetter(mSelectors[0]);
    if (mask.mCount == 0)
        return {};
    std::string text = ".";
    for (unsigned k = 0; k < mask.mCount; ++k)
        text += SelectorLetter(GetComponent(mask.mSelectors[k]));
    return text;
}

unsigned long TvnD3DShaderOperandSwizzle::GetComponent(unsigned long position) const
{
    return position < 4 ? mSelectors[position] : kSelectorNone;
}

void TvnD3DShaderOperandSwizzle::ShiftSwizzle(unsigned char n)
{
    // The scalar and none markers keep their values; the mask moves down by the same count as the
    // selectors.
    for (uint32_t& selector : mSelectors)
        if (selector >= n && selector != kSelectorScalar && selector != kSelectorNone)
            selector -= n;
    mMask = uint8_t(n >= 8 ? 0 : mMask >> n);
}
