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
// An A8R8G8B8 colour as (r, g, b, a) in 0…1.
inline D3DXVECTOR4 Rgba(uint32_t c)
{
    return D3DXVECTOR4(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                       float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f);
}
// p times the rows of m as a point (the translation row added, no projective divide) and as a direction
// (the 3x3 part only).
inline D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& p, const D3DXMATRIX& m)
{
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}
inline D3DXVECTOR3 TransformNormal(const D3DXVECTOR3& p, const D3DXMATRIX& m)
{
    return {p.x * m._11 + p.y * m._21 + p.z * m._31, p.x * m._12 + p.y * m._22 + p.z * m._32,
            p.x * m._13 + p.y * m._23 + p.z * m._33};
}
inline D3DXMATRIX Mul(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &a, &b);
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
