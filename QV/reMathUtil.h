#pragma once

// Small vector helpers and the renderer's free math functions (D3DX row-vector conventions).

#include <d3dx9math.h>

namespace QV
{

inline float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}
inline D3DXMATRIX IdentityMatrix()
{
    return D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// The sun's direction from azimuth and elevation in degrees (clamped to 0…360 and 0…180).
D3DXVECTOR4 SetSunDirection(float azimuth, float elevation);
// Rotates a view so that the direction lies in its XY plane; back undoes the rotation.
void TransformViewForOrthoDir(const D3DXMATRIX& view, const D3DXVECTOR3& dir, D3DXMATRIX& rotatedView,
                              D3DXMATRIX& back);
// Möller–Trumbore, both faces; hit (when not null) receives the point.
bool TestRayTriangle(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                     const D3DXVECTOR3& c, D3DXVECTOR3* hit);
void GetViewMatrixEyePos(const D3DXMATRIX& view, D3DXVECTOR3& eye);
// Inverse of a matrix whose three rows are mutually orthogonal, of any lengths.
void FastOrthoTransformInverse(D3DXMATRIX* out, const D3DXMATRIX* m);

} // namespace QV
