/*
 * Free math helpers for the renderer: a sun direction, a view rotation, a ray-triangle test and
 * two inverses of structured matrices. All of them use D3DX row vectors, where a point is
 * multiplied on the left and the translation sits in row 4.
 */
#include "reMathUtil.h"

#include <algorithm>
#include <cmath>

namespace QV
{

D3DXVECTOR4 SetSunDirection(float azimuth, float elevation)
{
    azimuth = std::clamp(azimuth, 0.0f, 360.0f);
    elevation = std::clamp(elevation, 0.0f, 180.0f);
    constexpr double kDegToRad = 0.017453292519943278;
    const float a = float(double(azimuth) * kDegToRad);
    const float e = float(double(elevation) * kDegToRad);
    // Azimuth turns in the XY plane from +x, and elevation tilts toward -z. Azimuth 90 with
    // elevation 0 gives (0, 1, 0); elevation 90 gives about (0, 0, -1).
    return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), -std::sin(e), 1.0f};
}

void TransformViewForOrthoDir(const D3DXMATRIX& view, const D3DXVECTOR3& dir, D3DXMATRIX& rotatedView,
                              D3DXMATRIX& back)
{
    // dir is taken into view space by the view's 3x3 part only.
    const D3DXVECTOR3 t = Normalized({dir.x * view._11 + dir.y * view._21 + dir.z * view._31,
                                      dir.x * view._12 + dir.y * view._22 + dir.z * view._32,
                                      dir.x * view._13 + dir.y * view._23 + dir.z * view._33});
    // u is t flattened onto view XY. Rotating t onto u, about t × u by the angle between them,
    // puts dir in that plane.
    const D3DXVECTOR3 u = Normalized({t.x, t.y, 0.0f});
    const float angle = std::acos(std::clamp(Dot(t, u), -1.0f, 1.0f));
    const D3DXVECTOR3 axis = Cross(t, u);
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, angle);
    D3DXMatrixMultiply(&rotatedView, &view, &rotation);
    // back is the same rotation by -angle, undoing the one appended to the view.
    D3DXMatrixRotationAxis(&back, &axis, -angle);
}

bool TestRayTriangle(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                     const D3DXVECTOR3& c, D3DXVECTOR3* hit)
{
    const D3DXVECTOR3 e1 = b - a;
    const D3DXVECTOR3 e2 = c - a;
    const D3DXVECTOR3 p = Cross(dir, e2);
    const float det = Dot(e1, p);
    // A near-zero determinant means the ray runs parallel to the triangle's plane.
    if (det > -0.001f && det < 0.001f)
        return false;
    const D3DXVECTOR3 s = origin - a;
    // u and v are the barycentric weights of b and c; a hit needs both in 0…1 with u + v ≤ 1.
    const float u = Dot(s, p) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    const D3DXVECTOR3 q = Cross(s, e1);
    const float v = Dot(dir, q) / det;
    if (v < 0.0f || v > 1.0f || u + v < 0.0f || u + v > 1.0f)
        return false;
    const float t = Dot(e2, q) / det;
    // A negative t lies behind the origin.
    if (t < 0.0f)
        return false;
    if (hit != nullptr)
        *hit = origin + dir * t;
    return true;
}

void GetViewMatrixEyePos(const D3DXMATRIX& view, D3DXVECTOR3& eye)
{
    // For orthonormal rotation rows R and translation T = -eye·R, eye = -T·Rᵀ, which is minus the
    // dot of T with each row.
    const D3DXVECTOR3 translation(view._41, view._42, view._43);
    eye.x = -Dot({view._11, view._12, view._13}, translation);
    eye.y = -Dot({view._21, view._22, view._23}, translation);
    eye.z = -Dot({view._31, view._32, view._33}, translation);
}

void FastOrthoTransformInverse(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    const D3DXMATRIX in = *m; // out may be m
    const D3DXVECTOR3 translation(in._41, in._42, in._43);
    D3DXMATRIX result = IdentityMatrix();
    for (unsigned i = 0; i < 3; ++i)
    {
        const D3DXVECTOR3 row(in(i, 0), in(i, 1), in(i, 2));
        const float lengthSq = Dot(row, row);
        // Row i of the input becomes column i of the result, divided by its squared length, so a
        // row (2, 0, 0) gives result._11 = 0.5. Each row must be non-zero.
        result(0, i) = row.x / lengthSq;
        result(1, i) = row.y / lengthSq;
        result(2, i) = row.z / lengthSq;
        // The translation row is -T times that inverse, one dot product per column.
        result(3, i) = -Dot(translation, row) / lengthSq;
    }
    *out = result;
}

} // namespace QV
