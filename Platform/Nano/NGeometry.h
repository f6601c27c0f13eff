#pragma once

#include "NMathUtilities.h"

#include <cmath>

// Plain geometry values of the kit: a point, a vector (a displacement), a size and a rectangle (origin and
// size). They compare member by member and carry no behaviour beyond small helpers.
template <typename T> struct NPointT
{
    T x = T();
    T y = T();

    NPointT() = default;
    NPointT(T theX, T theY) : x(theX), y(theY) {}

    bool operator==(const NPointT&) const = default;
};

template <typename T> struct NVectorT
{
    T x = T();
    T y = T();

    NVectorT() = default;
    NVectorT(T theX, T theY) : x(theX), y(theY) {}

    bool operator==(const NVectorT&) const = default;
};

// A point or direction in three dimensions.
template <typename T> struct NVector3T
{
    T x = T();
    T y = T();
    T z = T();

    NVector3T() = default;
    NVector3T(T theX, T theY, T theZ) : x(theX), y(theY), z(theZ) {}

    NVector3T operator+(const NVector3T& v) const { return NVector3T(x + v.x, y + v.y, z + v.z); }
    NVector3T operator-(const NVector3T& v) const { return NVector3T(x - v.x, y - v.y, z - v.z); }
    NVector3T operator*(T s) const { return NVector3T(x * s, y * s, z * s); }
    T Dot(const NVector3T& v) const { return x * v.x + y * v.y + z * v.z; }
    T GetLength() const { return T(std::sqrt(Dot(*this))); }
    bool operator==(const NVector3T&) const = default;

    // 0 when the components, or else the squared lengths, agree within 15 units in the last place; otherwise
    // 1 when this vector is the longer, -1 when it is the shorter.
    int Compare(const NVector3T& other) const
    {
        constexpr int32_t kUlps = 15;
        if (NMathUtilities::AreEqual(x, other.x, kUlps) && NMathUtilities::AreEqual(y, other.y, kUlps) &&
            NMathUtilities::AreEqual(z, other.z, kUlps))
            return 0;
        const T a = Dot(*this), b = other.Dot(other);
        if (NMathUtilities::AreEqual(a, b, kUlps))
            return 0;
        return a > b ? 1 : -1;
    }
};

template <typename T> struct NSizeT
{
    T width = T();
    T height = T();

    NSizeT() = default;
    NSizeT(T theWidth, T theHeight) : width(theWidth), height(theHeight) {}

    bool IsEmpty() const { return width <= T() || height <= T(); }
    bool operator==(const NSizeT&) const = default;
};

template <typename T> struct NRectangleT
{
    NPointT<T> origin;
    NSizeT<T> size;

    NRectangleT() = default;
    NRectangleT(T x, T y, T width, T height) : origin(x, y), size(width, height) {}
    NRectangleT(const NPointT<T>& theOrigin, const NSizeT<T>& theSize) : origin(theOrigin), size(theSize) {}

    T GetX() const { return origin.x; }
    T GetY() const { return origin.y; }
    T GetWidth() const { return size.width; }
    T GetHeight() const { return size.height; }
    bool IsEmpty() const { return size.IsEmpty(); }

    bool operator==(const NRectangleT&) const = default;
};

using NPoint = NPointT<float>;
using NVector = NVectorT<float>;
using NSize = NSizeT<float>;
using NRectangle = NRectangleT<float>;
