/*
 * Works on transforms made of a position, a quaternion orientation and a 3x3 scale-shear matrix,
 * whose Has flags mark the parts that differ from identity. Its functions build identity and set
 * transforms, recompute flags from values, compose, invert and blend transforms, and flatten one
 * into a 4x4 matrix. Multiply and BuildCompositeTransform4x4 skip scale-shear work when no flag
 * asks for it. Matrices are row-major float arrays.
 */
#include "granny_transform.h"

#include <math.h>
#include <string.h>

#include "granny_math.h"

namespace granny
{

void MakeIdentity(transform& result)
{
    result.Flags = 0;
    result.Position[0] = result.Position[1] = result.Position[2] = 0.0f;
    result.Orientation[0] = result.Orientation[1] = result.Orientation[2] = 0.0f;
    result.Orientation[3] = 1.0f;
    MatrixIdentity3x3(&result.ScaleShear[0][0]);
}

void SetTransform(transform& result, const real32* position, const real32* orientation, const real32* scaleShear)
{
    memcpy(result.Position, position, sizeof(result.Position));
    memcpy(result.Orientation, orientation, sizeof(result.Orientation));
    memcpy(result.ScaleShear, scaleShear, sizeof(result.ScaleShear));
    result.Flags = HasPosition | HasOrientation | HasScaleShear;
}

void ResetTransformFlags(transform& result)
{
    uint32 flags = 0;
    // Each part is flagged when its summed absolute difference from identity reaches a tolerance:
    // 0.001 for position and scale-shear, 0.0001 for orientation. Position (0.0004, 0.0004,
    // 0.0004) sums to 0.0012 and is flagged.
    if (fabsf(result.Position[0]) + fabsf(result.Position[1]) + fabsf(result.Position[2]) >= 0.001f)
        flags |= HasPosition;
    if (fabsf(result.Orientation[0]) + fabsf(result.Orientation[1]) + fabsf(result.Orientation[2]) +
            fabsf(result.Orientation[3] - 1.0f) >=
        0.0001f)
        flags |= HasOrientation;
    real32 shear = 0.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            shear += fabsf(result.ScaleShear[r][c] - (r == c ? 1.0f : 0.0f));
    if (shear >= 0.001f)
        flags |= HasScaleShear;
    result.Flags = flags;
}

namespace
{
void Transform3(real32* out, const real32* m, const real32* v)
{
    for (int r = 0; r < 3; ++r)
        out[r] = m[r * 3] * v[0] + m[r * 3 + 1] * v[1] + m[r * 3 + 2] * v[2];
}
} // namespace

void Multiply(transform& result, const transform& a, const transform& b)
{
    // The result is built in a local and copied last, so result may alias a or b, as it does in
    // PreMultiplyBy.
    transform out;
    real32 ra[9];
    MatrixEqualsQuaternion3x3(ra, a.Orientation);
    real32 moved[3];
    // With scale-shear on either side, t is a's scale-shear times rb times b's scale-shear, each
    // factor used only when flagged, and b's position is scaled by a's scale-shear before a's
    // rotation.
    if ((a.Flags | b.Flags) & HasScaleShear)
    {
        real32 rb[9], s[9], t[9];
        MatrixEqualsQuaternion3x3(rb, b.Orientation);
        if (b.Flags & HasScaleShear)
            MatrixMultiply3x3(s, rb, &b.ScaleShear[0][0]);
        else
            memcpy(s, rb, sizeof(s));
        if (a.Flags & HasScaleShear)
            MatrixMultiply3x3(t, &a.ScaleShear[0][0], s);
        else
            memcpy(t, s, sizeof(t));
        TransposeMatrixMultiply3x3(&out.ScaleShear[0][0], rb, t);
        real32 scaled[3];
        Transform3(scaled, &a.ScaleShear[0][0], b.Position);
        Transform3(moved, ra, scaled);
    }
    else
    {
        // Without scale-shear the product is only rotation and translation: a's position plus a's
        // rotation applied to b's position.
        Transform3(moved, ra, b.Position);
        MatrixIdentity3x3(&out.ScaleShear[0][0]);
    }
    for (int i = 0; i < 3; ++i)
        out.Position[i] = a.Position[i] + moved[i];
    QuaternionMultiply4(out.Orientation, a.Orientation, b.Orientation);
    // Flags are the union and are not recomputed, so a part that the product cancels stays
    // flagged.
    out.Flags = a.Flags | b.Flags;
    result = out;
}

void PreMultiplyBy(transform& t, const transform& parent)
{
    Multiply(t, parent, t);
}

void BuildInverse(transform& result, const transform& t)
{
    real32 inverseShear[9];
    // A singular scale-shear has no inverse, so the result is the identity.
    if (!MatrixInvert3x3(inverseShear, &t.ScaleShear[0][0]))
    {
        MakeIdentity(result);
        return;
    }
    transform out;
    // Negating the vector part conjugates the quaternion, which is the inverse rotation for a unit
    // quaternion.
    out.Orientation[0] = -t.Orientation[0];
    out.Orientation[1] = -t.Orientation[1];
    out.Orientation[2] = -t.Orientation[2];
    out.Orientation[3] = t.Orientation[3];
    real32 r[9], temp[9];
    MatrixEqualsQuaternion3x3(r, out.Orientation);
    MatrixMultiply3x3(temp, inverseShear, r);
    TransposeMatrixMultiply3x3(&out.ScaleShear[0][0], r, temp);
    real32 negated[3] = {-t.Position[0], -t.Position[1], -t.Position[2]};
    real32 sheared[3];
    Transform3(sheared, &out.ScaleShear[0][0], negated);
    Transform3(out.Position, r, sheared);
    out.Flags = HasPosition | HasOrientation | HasScaleShear;
    // The flags are recomputed from the inverted values, replacing the full set assigned on the
    // line before.
    ResetTransformFlags(out);
    result = out;
}

void LinearBlendTransform(transform& result, const transform& a, real32 t, const transform& b)
{
    transform out;
    // Parts flagged in neither input become identity; flagged parts blend so that t = 0 gives a
    // and t = 1 gives b.
    out.Flags = a.Flags | b.Flags;
    for (int i = 0; i < 3; ++i)
        out.Position[i] = (out.Flags & HasPosition) ? (1.0f - t) * a.Position[i] + t * b.Position[i] : 0.0f;
    if (out.Flags & HasOrientation)
    {
        real32 dot = a.Orientation[0] * b.Orientation[0] + a.Orientation[1] * b.Orientation[1] +
                     a.Orientation[2] * b.Orientation[2] + a.Orientation[3] * b.Orientation[3];
        // A negative dot blends toward -b, which is the same rotation, to stay on the shorter arc.
        // For a = (0,0,0,1), b = (0,0,0,-1) and t = 0.5, dot is -1 and s is -0.5, which gives
        // (0,0,0,1).
        real32 s = dot >= 0.0f ? t : -t;
        real32 length = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            out.Orientation[i] = (1.0f - t) * a.Orientation[i] + s * b.Orientation[i];
            length += out.Orientation[i] * out.Orientation[i];
        }
        length = sqrtf(length);
        for (int i = 0; i < 4; ++i)
            out.Orientation[i] /= length;
    }
    else
    {
        out.Orientation[0] = out.Orientation[1] = out.Orientation[2] = 0.0f;
        out.Orientation[3] = 1.0f;
    }
    if (out.Flags & HasScaleShear)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out.ScaleShear[r][c] = (1.0f - t) * a.ScaleShear[r][c] + t * b.ScaleShear[r][c];
    }
    else
        MatrixIdentity3x3(&out.ScaleShear[0][0]);
    result = out;
}

// The 3x3 part is rotation times scale-shear, written transposed so that column c of m fills row c
// of the output. The fourth column is zero, and the position goes in elements 12 to 14 with 1 at
// element 15.
void BuildCompositeTransform4x4(const transform& t, real32* out16)
{
    real32 m[9];
    MatrixEqualsQuaternion3x3(m, t.Orientation);
    if (t.Flags & HasScaleShear)
    {
        real32 rotation[9];
        memcpy(rotation, m, sizeof(m));
        MatrixMultiply3x3(m, rotation, &t.ScaleShear[0][0]);
    }
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            out16[r * 4 + c] = m[c * 3 + r];
        out16[r * 4 + 3] = 0.0f;
    }
    out16[12] = t.Position[0];
    out16[13] = t.Position[1];
    out16[14] = t.Position[2];
    out16[15] = 1.0f;
}

} // namespace granny
