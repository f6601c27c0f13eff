#pragma once

// Helpers shared by the camera sources.

#include <d3dx9math.h>

#include <cmath>

namespace QV
{

inline constexpr float kCameraPi = 3.14159265358979f;

// v at unit length; a zero vector stays as it is.
inline D3DXVECTOR3 UnitOrSame(const D3DXVECTOR3& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.0f ? v / len : v;
}

} // namespace QV
