// The decomposed transform every pose, placement and sample uses: position, orientation, scale-shear.
#pragma once

#include "granny_types.h"

namespace granny
{

enum transform_flags
{
    HasPosition = 0x1,
    HasOrientation = 0x2,
    HasScaleShear = 0x4,
};

// Maps v to Position + R(Orientation) (ScaleShear v). A clear flag means the part holds its identity.
struct transform
{
    uint32 Flags;
    real32 Position[3];
    real32 Orientation[4];
    real32 ScaleShear[3][3];
};
static_assert(sizeof(transform) == 68, "transform is 68 bytes");

void MakeIdentity(transform& result);
void SetTransform(transform& result, const real32* position, const real32* orientation, const real32* scaleShear);
void ResetTransformFlags(transform& result);
// result = a after b (b is applied first). result may alias either operand.
void Multiply(transform& result, const transform& a, const transform& b);
void PreMultiplyBy(transform& t, const transform& parent);
// A singular scale-shear has no inverse: the result is then the identity.
void BuildInverse(transform& result, const transform& t);
void LinearBlendTransform(transform& result, const transform& a, real32 t, const transform& b);
void BuildCompositeTransform4x4(const transform& t, real32* out16);

} // namespace granny
