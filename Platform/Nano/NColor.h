#pragma once

#include <cstdint>

// A colour of four float components, each 0 to 1, not premultiplied.
struct NColor
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 1.0f;

    NColor() = default;
    NColor(float theRed, float theGreen, float theBlue, float theAlpha = 1.0f)
        : red(theRed), green(theGreen), blue(theBlue), alpha(theAlpha)
    {
    }

    // The colour as a 32-bit value 0xAARRGGBB, each component clamped and rounded to 8 bits.
    uint32_t GetARGB() const
    {
        return (Byte(alpha) << 24) | (Byte(red) << 16) | (Byte(green) << 8) | Byte(blue);
    }

    bool operator==(const NColor&) const = default;

  private:
    static uint32_t Byte(float value)
    {
        if (!(value > 0.0f))
            return 0;
        if (value >= 1.0f)
            return 255;
        return uint32_t(value * 255.0f + 0.5f);
    }
};
