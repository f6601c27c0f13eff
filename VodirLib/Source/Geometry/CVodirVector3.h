#pragma once

// The framework's three-component vector (texel origins and sizes, thread-group sizes).
template <typename T> struct CVodirVector3
{
    T x = T();
    T y = T();
    T z = T();

    constexpr CVodirVector3() = default;
    constexpr CVodirVector3(T theX, T theY, T theZ) : x(theX), y(theY), z(theZ) {}

    static constexpr CVodirVector3 Zero() { return CVodirVector3(); }

    bool operator==(const CVodirVector3&) const = default;
};
