#include "NMathUtilities.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

namespace
{
// Maps the bit pattern so that integer order follows value order, with -0 and +0 both at zero.
int64_t OrderedBits(float value)
{
    const int32_t bits = std::bit_cast<int32_t>(value);
    return bits < 0 ? -int64_t(bits & 0x7FFFFFFF) : int64_t(bits);
}

// The same for doubles, kept in a wider form so the difference cannot overflow.
__int128 OrderedBits(double value)
{
    const int64_t bits = std::bit_cast<int64_t>(value);
    return bits < 0 ? -__int128(bits & 0x7FFFFFFFFFFFFFFF) : __int128(bits);
}

template <typename T> bool AreEqualUlps(T a, T b, int32_t maxUlps)
{
    if (std::isnan(a) || std::isnan(b))
        return false;
    if (a == b)
        return true;
    if (std::isinf(a) || std::isinf(b))
        return false;
    if (maxUlps < 0)
        maxUlps = 0;
    auto difference = OrderedBits(a) - OrderedBits(b);
    if (difference < 0)
        difference = -difference;
    return difference <= maxUlps;
}
} // namespace

bool NMathUtilities::AreEqual(float a, float b, int32_t maxUlps)
{
    return AreEqualUlps(a, b, maxUlps);
}

bool NMathUtilities::AreEqual(double a, double b, int32_t maxUlps)
{
    return AreEqualUlps(a, b, maxUlps);
}

bool NMathUtilities::IsZero(float value)
{
    return std::fabs(value) < FLT_EPSILON;
}

bool NMathUtilities::IsZero(double value)
{
    return std::fabs(value) < DBL_EPSILON;
}
