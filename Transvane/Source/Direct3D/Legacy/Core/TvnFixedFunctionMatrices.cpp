/*
 * Row-vector 4 x 4 matrix helpers for the fixed-function path: basic arithmetic, a cofactor
 * inverse for normal matrices, a point transform, and projections that fold in the device's
 * clip-space mapping and half-pixel shift. ClipMapping::ForCoordinateSystem supplies the depth
 * scale, depth bias and y sign to both projection builders, so the two agree on one convention.
 */
#include "Direct3D/Legacy/Core/TvnFixedFunctionMatrices.h"

#include <cmath>
#include <cstring>

namespace TvnFixedFunctionMatrices
{
D3DMATRIX Identity()
{
    D3DMATRIX m;
    // Zeroing first leaves only the diagonal to set.
    std::memset(&m, 0, sizeof(m));
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

D3DMATRIX Transpose(const D3DMATRIX& m)
{
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m.m[j][i];
    return r;
}

bool Inverse(const D3DMATRIX& source, D3DMATRIX& out)
{
    // 2 x 2 sub-determinants of the upper and lower row pairs, then the adjugate over the determinant.
    const float(&m)[4][4] = source.m;
    const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];

    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The output is zeroed before the singular check, so a false result still leaves the zero
    // matrix.
    std::memset(&out, 0, sizeof(out));
    // A NaN or infinite determinant counts as singular, the same as exactly zero; a tiny nonzero
    // determinant still goes through.
    if (det == 0.0f || !std::isfinite(det))
        return false;
    const float inv = 1.0f / det;
    float(&r)[4][4] = out.m;
    r[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * inv;
    r[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * inv;
    r[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * inv;
    r[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * inv;
    r[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * inv;
    r[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * inv;
    r[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * inv;
    r[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * inv;
    r[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * inv;
    r[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * inv;
    r[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * inv;
    r[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * inv;
    r[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * inv;
    r[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * inv;
    r[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * inv;
    r[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * inv;
    return true;
}

D3DMATRIX NormalMatrix(const D3DMATRIX& worldView)
{
    D3DMATRIX inverse;
    // The result of Inverse is ignored, which is how a singular world-view matrix gives a zero
    // normal matrix.
    Inverse(worldView, inverse);
    return Transpose(inverse);
}

ClipMapping ClipMapping::ForCoordinateSystem(int coordinateSystem)
{
    // For system 0, z' = 2z - w maps depth 0..1 to -1..1 and y is negated. Any other value keeps
    // depth and y as they are.
    if (coordinateSystem == 0)
        return {2.0f, -1.0f, -1.0f};
    return {1.0f, 0.0f, 1.0f};
}

D3DMATRIX PretransformedProjection(float width, float height, int coordinateSystem, bool halfPixelOffset)
{
    const ClipMapping map = ClipMapping::ForCoordinateSystem(coordinateSystem);
    const float sx = 2.0f / width;
    const float sy = 2.0f / height;
    D3DMATRIX m = Identity();
    m.m[0][0] = sx;
    m.m[1][1] = -map.ySign * sy;
    m.m[2][2] = map.zScale;
    // For width 640, sx is 0.003125 and pixel x 0 maps to -1. With the offset it maps to 0.003125
    // * 0.4975 - 1 = -0.99845, which is 0.4975 of a pixel, because one pixel spans sx.
    m.m[3][0] = halfPixelOffset ? sx * 0.4975f - 1.0f : -1.0f;
    // With ySign -1 (system 0), row 0 maps to -1 + 0.4975 * sy and rows grow upward in clip space.
    // Otherwise row 0 maps to 1 - 0.4975 * sy and rows grow downward.
    m.m[3][1] = halfPixelOffset ? map.ySign - map.ySign * sy * 0.4975f : map.ySign;
    m.m[3][2] = map.zBias;
    return m;
}

D3DMATRIX AdjustedProjection(const D3DMATRIX& projection, float viewportWidth, float viewportHeight,
                             int coordinateSystem, bool halfPixelOffset)
{
    const ClipMapping map = ClipMapping::ForCoordinateSystem(coordinateSystem);
    D3DMATRIX adjust = Identity();
    adjust.m[1][1] = map.ySign;
    adjust.m[2][2] = map.zScale;
    adjust.m[3][2] = map.zBias;
    // The shift sits in the w row, so after the perspective divide it is the constant 0.995 /
    // width, which is 0.4975 of a 2 / width pixel. A zero or negative size skips the shift instead
    // of dividing by it.
    if (halfPixelOffset && viewportWidth > 0.0f && viewportHeight > 0.0f)
    {
        adjust.m[3][0] = float(0.995 / double(viewportWidth));
        adjust.m[3][1] = float(-0.995 / double(viewportHeight) * double(map.ySign));
    }
    // Rows apply left to right, so the application's projection runs first and the adjustment
    // second.
    return Multiply(projection, adjust);
}

void TransformPoint(const D3DMATRIX& m, const float (&in)[3], float (&out)[4])
{
    // The input's w is taken as 1, so row 3 adds the translation; out[3] is the resulting w, left
    // undivided.
    for (int j = 0; j < 4; ++j)
        out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + m.m[3][j];
}
} // namespace TvnFixedFunctionMatrices
