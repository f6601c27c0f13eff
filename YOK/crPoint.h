#pragma once

// The engine's integer position and vector type. z = kUnsetZ marks a point without a height of its own (on
// the ground); no arithmetic is done on it, the operators carry it through.

#include "crNumeric.h"

#include <cmath>
#include <cstdint>

namespace YOK
{

inline constexpr int32_t kUnsetZ = 2147483647;

struct Point
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = kUnsetZ;

    constexpr Point() = default;
    constexpr Point(int32_t px, int32_t py) : x(px), y(py) {}
    constexpr Point(int32_t px, int32_t py, int32_t pz) : x(px), y(py), z(pz) {}

    constexpr bool HasZ() const { return z != kUnsetZ; }

    // Integer length (table square root of the 64-bit sum of squares; an unset z counts 0).
    int32_t Length() const;
    uint64_t LengthSq() const;

    Point& operator+=(const Point& o) { return *this = *this + o; }
    Point& operator-=(const Point& o) { return *this = *this - o; }

    friend Point operator+(const Point& a, const Point& b)
    {
        return {WrapAdd(a.x, b.x), WrapAdd(a.y, b.y), a.HasZ() && b.HasZ() ? WrapAdd(a.z, b.z) : kUnsetZ};
    }
    friend Point operator-(const Point& a, const Point& b)
    {
        return {WrapSub(a.x, b.x), WrapSub(a.y, b.y), a.HasZ() && b.HasZ() ? WrapSub(a.z, b.z) : kUnsetZ};
    }
    friend Point operator*(const Point& a, int32_t k)
    {
        return {WrapMul(a.x, k), WrapMul(a.y, k), a.HasZ() ? WrapMul(a.z, k) : kUnsetZ};
    }
    friend Point operator*(int32_t k, const Point& a) { return a * k; }

    friend constexpr bool operator==(const Point&, const Point&) = default;

    constexpr bool SameXY(const Point& o) const { return x == o.x && y == o.y; }
};

// Length of (dx, dy, dz) for differences of 32-bit coordinates (each below 2^33), without overflow; saturates
// at 2^32 - 1.
uint32_t HypotDiff(int64_t dx, int64_t dy, int64_t dz);

// Distance of two points: the length of their difference (2D when either has no height).
int32_t Distance(const Point& a, const Point& b);

Point Minimize(const Point& a, const Point& b);
Point Maximize(const Point& a, const Point& b);

// Rounds each float component to the nearest integer, halves away from zero. Takes any vector with float
// members x, y and z (the Direct3D vector included).
template <class V> Point VecToPoint(const V& v)
{
    auto round = [](float f) { return TruncToInt(std::round(f)); };
    return {round(v.x), round(v.y), round(v.z)};
}

} // namespace YOK
