#pragma once

#include <cstdint>

// Floating-point helpers.
class NMathUtilities
{
  public:
    static constexpr int32_t kNDefaultUlps = 4;

    // Whether two values are within `maxUlps` representable values of each other. NaN equals nothing;
    // +0 and -0 are equal; an infinity equals only itself.
    static bool AreEqual(float a, float b, int32_t maxUlps = kNDefaultUlps);
    static bool AreEqual(double a, double b, int32_t maxUlps = kNDefaultUlps);

    // Whether a value is within the type's epsilon of zero.
    static bool IsZero(float value);
    static bool IsZero(double value);

    template <typename T> static T Clamp(T value, T low, T high)
    {
        return value < low ? low : high < value ? high : value;
    }
};
