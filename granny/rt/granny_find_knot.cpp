/*
 * Binary-searches a sorted knot array for the first knot strictly greater than a time, clamping to
 * the last knot when t is at or past the end and returning -1 for a null or empty array. Float
 * knots are compared as their raw bit patterns, which order the same way as the values while both
 * are non-negative.
 */
#include "granny_find_knot.h"

#include <string.h>

namespace granny
{

namespace
{
// Knot arrays from files may sit at any address: read them byte-wise.
template <typename Stored, typename Key>
Key LoadKey(const Stored* knots, int32 index)
{
    Key key;
    static_assert(sizeof(Stored) == sizeof(Key), "keys are read as stored");
    memcpy(&key, knots + index, sizeof(key));
    return key;
}

template <typename Stored, typename Key>
int32 Search(int32 knotCount, const Stored* knots, Key t)
{
    if (knotCount <= 0 || !knots)
        return -1;
    int32 base = 0;
    int32 n = knotCount;
    while (n >= 1)
    {
        int32 half = n / 2;
        // Upper-bound step: a knot equal to t moves the search right, so equal knots are passed
        // over.
        if (LoadKey<Stored, Key>(knots, base + half) > t)
            n = half;
        else
        {
            base += half + 1;
            n -= half + 1;
        }
    }
    // Example: knots {0,1,2} with t=1 ends with base 2; with t=5 base ends at 3 and is clamped to
    // 2.
    return base == knotCount ? base - 1 : base;
}
} // namespace

int32 FindKnot(int32 knotCount, const real32* knots, real32 t)
{
    uint32 key;
    memcpy(&key, &t, sizeof(key));
    return Search<real32, uint32>(knotCount, knots, key & 0x7FFFFFFFu);
}

int32 FindKnotUint16(int32 knotCount, const uint16* knots, uint16 t)
{
    return Search<uint16, uint16>(knotCount, knots, t);
}

int32 FindKnotUint8(int32 knotCount, const uint8* knots, uint8 t)
{
    return Search<uint8, uint8>(knotCount, knots, t);
}

int32 FindCloseKnot(int32 knotCount, const real32* knots, real32 t, int32)
{
    return FindKnot(knotCount, knots, t);
}

int32 FindCloseKnotUint16(int32 knotCount, const uint16* knots, uint16 t, int32)
{
    return FindKnotUint16(knotCount, knots, t);
}

int32 FindCloseKnotUint8(int32 knotCount, const uint8* knots, uint8 t, int32)
{
    return FindKnotUint8(knotCount, knots, t);
}

} // namespace granny
