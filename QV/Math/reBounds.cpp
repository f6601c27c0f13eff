/*
 * Axis-aligned box transforms, a ray-box test, and conversion between D3DX matrices and the
 * three-row bone layout. Both conversions copy the same twelve values, so a round trip keeps them
 * and rebuilds the fourth column as (0, 0, 0, 1).
 */
#include "reBounds.h"
#include "reMathUtil.h"

#include <algorithm>

namespace QV
{

AABB& AABB::operator*=(const D3DXMATRIX& m)
{
    // Start inverted so the first corner sets both bounds.
    D3DXVECTOR3 low(3.4e38f, 3.4e38f, 3.4e38f);
    D3DXVECTOR3 high(-3.4e38f, -3.4e38f, -3.4e38f);
    // Bits 0, 1 and 2 of corner choose max over min on x, y and z, so corner 5 is (max.x, min.y,
    // max.z).
    for (int corner = 0; corner < 8; ++corner)
    {
        const D3DXVECTOR3 p((corner & 1) != 0 ? max.x : min.x, (corner & 2) != 0 ? max.y : min.y,
                            (corner & 4) != 0 ? max.z : min.z);
        const D3DXVECTOR3 t = TransformPoint(p, m);
        low = D3DXVECTOR3(std::min(low.x, t.x), std::min(low.y, t.y), std::min(low.z, t.z));
        high = D3DXVECTOR3(std::max(high.x, t.x), std::max(high.y, t.y), std::max(high.z, t.z));
    }
    min = low;
    max = high;
    return *this;
}

int AABB::IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, D3DXVECTOR3& hit) const
{
    float nearT = -3.4e38f;
    float farT = 3.4e38f;
    const float o[3] = {origin.z, origin.y, origin.x};
    const float d[3] = {direction.z, direction.y, direction.x};
    const float lo[3] = {min.z, min.y, min.x};
    const float hi[3] = {max.z, max.y, max.x};
    for (int axis = 0; axis < 3; ++axis)
    {
        // A near-parallel ray misses unless its origin already lies inside this slab.
        if (d[axis] > -0.001f && d[axis] < 0.001f)
        {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return -1;
            continue;
        }
        float t1 = (lo[axis] - o[axis]) / d[axis];
        float t2 = (hi[axis] - o[axis]) / d[axis];
        if (t1 > t2)
            std::swap(t1, t2);
        nearT = std::max(nearT, t1);
        farT = std::min(farT, t2);
        if (farT < 0.0f || farT < nearT)
            return -1;
    }
    // A positive nearT is the entry point; otherwise the origin is inside the box and farT gives
    // the exit.
    const float t = nearT > 0.0f ? nearT : farT;
    hit = origin + direction * t;
    return 0;
}

void ConvertMatrixToMat3x4(const D3DXMATRIX& in, Mat3x4& out)
{
    // out.m[r][c] takes in(c, r), so the translation row _41, _42, _43 lands in column 3 of each
    // Mat3x4 row.
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 4; ++c)
            out.m[r][c] = in(c, r);
}

void ConvertMat3x4ToMatrix(const Mat3x4& in, D3DXMATRIX& out)
{
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 4; ++c)
            out(c, r) = in.m[r][c];
    // Mat3x4 has no fourth column, so it is reset to the affine (0, 0, 0, 1).
    out._14 = 0.0f;
    out._24 = 0.0f;
    out._34 = 0.0f;
    out._44 = 1.0f;
}

} // namespace QV
