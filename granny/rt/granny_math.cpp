/*
 * Quaternion, 3x3 matrix and 4x4 affine helpers that work on flat float arrays, with quaternions
 * stored as x, y, z in slots 0 to 2 and w in slot 3. The quaternion and matrix conversions are
 * inverses of each other for unit quaternions. PolarDecompose is built from the determinant,
 * inverse and transposed product below. Callers reach the 4x3 multiply through a replaceable
 * function pointer.
 */
#include "granny_math.h"

#include <math.h>
#include <string.h>

namespace granny
{

// Kept 16-byte aligned so it can be loaded with aligned vector reads.
alignas(16) const real32 GlobalIdentity4x4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Not const, so it can be pointed at another implementation at run time; it starts at the generic
// one.
column_matrix_multiply_4x3* ColumnMatrixMultiply4x3Impl = &ColumnMatrixMultiply4x3Impl_Generic;

void QuaternionMultiply4(real32* out, const real32* a, const real32* b)
{
    // The vector part is a.w*b.xyz + b.w*a.xyz + a.xyz cross b.xyz, and the scalar part is a.w*b.w
    // minus the dot product of the vector parts.
    out[0] = a[1] * b[2] - a[2] * b[1] + a[3] * b[0] + b[3] * a[0];
    out[1] = b[3] * a[1] + a[3] * b[1] + a[2] * b[0] - b[2] * a[0];
    out[2] = b[3] * a[2] + a[3] * b[2] + b[1] * a[0] - a[1] * b[0];
    out[3] = a[3] * b[3] - (b[2] * a[2] + a[1] * b[1] + b[0] * a[0]);
}

// Gives a rotation only for a unit quaternion. Example: q = (0, 0, sin45, cos45) gives m[1] = -1
// and m[3] = 1, so (1, 0, 0) maps to (0, 1, 0), a 90 degree turn about z.
void MatrixEqualsQuaternion3x3(real32* m, const real32* q)
{
    real32 x = q[0], y = q[1], z = q[2], w = q[3];
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - z * w);
    m[2] = 2 * (x * z + y * w);
    m[3] = 2 * (x * y + z * w);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - x * w);
    m[6] = 2 * (x * z - y * w);
    m[7] = 2 * (y * z + x * w);
    m[8] = 1 - 2 * (x * x + y * y);
}

void NormalQuaternionTransform3(real32* v, const real32* q)
{
    real32 m[9];
    MatrixEqualsQuaternion3x3(m, q);
    // The inputs are copied first because v is overwritten in place.
    real32 x = v[0], y = v[1], z = v[2];
    v[0] = m[0] * x + m[1] * y + m[2] * z;
    v[1] = m[3] * x + m[4] * y + m[5] * z;
    v[2] = m[6] * x + m[7] * y + m[8] * z;
}

void QuaternionDifferenceToAngularVelocity(real32* out3, const real32* a, const real32* b)
{
    // The conjugate equals the inverse only when a has unit length, so d is the rotation from a to
    // b.
    real32 conjugate[4] = {-a[0], -a[1], -a[2], a[3]};
    real32 d[4];
    QuaternionMultiply4(d, conjugate, b);
    real32 length = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // atan2 with a length that is never negative gives a half angle in [0, pi], so the angle lies
    // in [0, 2pi]. Example: a is the identity and b = (0, 0, sin(t/2), cos(t/2)), so out3 = (0, 0,
    // t).
    real32 angle = 2.0f * atan2f(length, d[3]);
    // With a zero vector part, out3 is zero either way; this guard only avoids dividing by zero.
    real32 scale = length != 0.0f ? angle / length : angle;
    for (int i = 0; i < 3; ++i)
        out3[i] = d[i] * scale;
}

void EnsureQuaternionContinuity(int32 count, real32* quaternions)
{
    // Each quaternion is compared with its already adjusted predecessor, so the whole chain stays
    // in one hemisphere. q and -q are the same rotation. A count of 0 or 1 changes nothing.
    for (int32 i = 1; i < count; ++i)
    {
        const real32* previous = quaternions + (i - 1) * 4;
        real32* current = quaternions + i * 4;
        real32 dot = previous[0] * current[0] + previous[1] * current[1] + previous[2] * current[2] +
                     previous[3] * current[3];
        if (dot < 0.0f)
            for (int k = 0; k < 4; ++k)
                current[k] = -current[k];
    }
}

void QuaternionEqualsMatrix3x3(real32* q, const real32* m)
{
    auto at = [m](int row, int column) { return m[row * 3 + column]; };
    real32 trace = m[0] + m[4] + m[8];
    if (trace > 0.0f)
    {
        // With a positive trace, w is the largest component. Example: for the identity, r = 2, so
        // w = 1 and x, y and z are 0.
        real32 r = sqrtf(trace + 1.0f);
        real32 s = 0.5f / r;
        q[3] = r * 0.5f;
        q[0] = s * (at(2, 1) - at(1, 2));
        q[1] = s * (at(0, 2) - at(2, 0));
        q[2] = s * (at(1, 0) - at(0, 1));
        return;
    }
    // Otherwise the largest diagonal entry is used as the pivot, so r stays well away from zero
    // before s divides by it.
    int i = at(0, 0) < at(1, 1) ? 1 : 0;
    if (at(2, 2) > at(i, i))
        i = 2;
    int j = (i + 1) % 3;
    int k = (i + 2) % 3;
    real32 r = sqrtf(at(i, i) - (at(j, j) + at(k, k)) + 1.0f);
    real32 s = 0.5f / r;
    q[i] = r * 0.5f;
    q[j] = s * (at(i, j) + at(j, i));
    q[k] = s * (at(k, i) + at(i, k));
    q[3] = s * (at(k, j) - at(j, k));
}

// out is written while a and b are still being read, so it must not alias them.
void MatrixMultiply3x3(real32* out, const real32* a, const real32* b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
}

void TransposeMatrixMultiply3x3(real32* out, const real32* a, const real32* b)
{
    // Reads a by columns, so out is the transpose of a times b.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = a[r] * b[c] + a[3 + r] * b[3 + c] + a[6 + r] * b[6 + c];
}

void MatrixIdentity3x3(real32* out)
{
    // i % 4 == 0 selects indices 0, 4 and 8, the diagonal.
    for (int i = 0; i < 9; ++i)
        out[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

real32 MatrixDeterminant3x3(const real32* m)
{
    // Cofactor expansion along the first row.
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

bool MatrixInvert3x3(real32* out, const real32* m)
{
    real32 determinant = MatrixDeterminant3x3(m);
    if (determinant == 0.0f)
        return false;
    real32 inverse = 1.0f / determinant;
    // The adjugate times 1/det is built in a temporary, so out may alias m and is written only
    // when the call succeeds.
    real32 result[9] = {
        (m[4] * m[8] - m[5] * m[7]) * inverse, (m[2] * m[7] - m[1] * m[8]) * inverse,
        (m[1] * m[5] - m[2] * m[4]) * inverse, (m[5] * m[6] - m[3] * m[8]) * inverse,
        (m[0] * m[8] - m[2] * m[6]) * inverse, (m[2] * m[3] - m[0] * m[5]) * inverse,
        (m[3] * m[7] - m[4] * m[6]) * inverse, (m[1] * m[6] - m[0] * m[7]) * inverse,
        (m[0] * m[4] - m[1] * m[3]) * inverse,
    };
    // A tiny determinant can still overflow the cofactors: no finite inverse then either.
    for (real32 value : result)
        if (!isfinite(value))
            return false;
    memcpy(out, result, sizeof(result));
    return true;
}

bool PolarDecompose(const real32* m, real32 tolerance, real32* q, real32* s)
{
    real32 current[9];
    memcpy(current, m, sizeof(current));
    // A negative determinant has its third column negated first, so the iteration reaches a
    // rotation rather than a reflection. s is still taken from the original m.
    if (MatrixDeterminant3x3(m) < 0.0f)
        for (int r = 0; r < 3; ++r)
            current[r * 3 + 2] = -current[r * 3 + 2]; // m x diag(1, 1, -1)
    bool converged = false;
    // Newton iteration Q = (Q + inverse transpose of Q) / 2, capped at 1000 steps. It stops once
    // the summed absolute change over all nine entries falls below tolerance.
    for (int step = 0; step < 1000 && !converged; ++step)
    {
        real32 inverse[9];
        if (!MatrixInvert3x3(inverse, current))
        {
            MatrixIdentity3x3(q);
            memcpy(s, m, sizeof(real32) * 9);
            return false;
        }
        real32 next[9];
        real32 difference = 0.0f;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
            {
                // inverse[c * 3 + r] reads the inverse transposed.
                next[r * 3 + c] = (current[r * 3 + c] + inverse[c * 3 + r]) * 0.5f;
                difference += fabsf(next[r * 3 + c] - current[r * 3 + c]);
            }
        memcpy(current, next, sizeof(current));
        converged = difference < tolerance;
    }
    memcpy(q, current, sizeof(current));
    // s = qT m, so q s = m because q qT = I. When the iteration does not converge, q and s come
    // from the last iterate.
    TransposeMatrixMultiply3x3(s, current, m);
    return converged;
}

// Row-vector 4x4 product that treats column 3 of both inputs as (0, 0, 0, 1). The 3x3 parts are
// multiplied and b's translation row is added only to row 3. The result goes through a temporary,
// so out may alias a or b.
void ColumnMatrixMultiply4x3Impl_Generic(real32* out, const real32* a, const real32* b)
{
    real32 result[16];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            real32 sum = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c];
            result[r * 4 + c] = r == 3 ? sum + b[12 + c] : sum;
        }
        result[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
    memcpy(out, result, sizeof(result));
}

real32 FindAllowedLODError(real32 errorInPixels, int32 viewportHeightInPixels, real32 cameraFovY,
                           real32 distanceFromCamera)
{
    // Turns a pixel error into a world error at the given distance: pixels times distance times
    // tan(fov/2), divided by half the viewport height. Example: 1 pixel, height 1000, fov pi/2 and
    // distance 10 give 10/500 = 0.02.
    return errorInPixels * distanceFromCamera * tanf(cameraFovY * 0.5f) / (real32(viewportHeightInPixels) * 0.5f);
}

} // namespace granny
