/*
 * Plain value type for a span of indices. The default range and kNRangeNone are the same not-found
 * range. IsValid looks only at the location, and GetNext is one past the last index.
 */
#pragma once

#include "NanoTypes.h"

// A span of indices: a location and a size.
struct NRange
{
    NIndex location = kNNotFound;
    NIndex size = 0;

    constexpr NRange() = default;
    constexpr NRange(NIndex theLocation, NIndex theSize) : location(theLocation), size(theSize) {}

    constexpr NIndex GetLocation() const { return location; }
    constexpr NIndex GetSize() const { return size; }
    constexpr NIndex GetFirst() const { return location; }
    constexpr NIndex GetNext() const { return location + size; }
    constexpr bool IsEmpty() const { return size == 0; }
    constexpr bool IsValid() const { return location != kNNotFound; }
    // Half-open: NRange(2, 3) contains 2, 3 and 4 but not 5, and an empty range contains nothing.
    constexpr bool Contains(NIndex index) const { return index >= location && index < location + size; }

    constexpr bool operator==(const NRange&) const = default;
};

inline constexpr NRange kNRangeNone{kNNotFound, 0};
