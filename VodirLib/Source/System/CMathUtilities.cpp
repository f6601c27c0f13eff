#include "System/CMathUtilities.h"

#include <cstdint>

int CMathUtilities::MulDiv(int a, int b, int c)
{
    if (c == 0)
        return 0;
    const int64_t result = (int64_t(a) * int64_t(b) + int64_t(c) / 2) / int64_t(c);
    return int(uint32_t(uint64_t(result))); // keeps the low 32 bits, as the caller's type does
}
