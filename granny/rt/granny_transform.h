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

struct transform
{
    uint32 Flags;
    real32 Position[3];
    real32 Orientation[4];
    real32 ScaleShear[3][3];
};
static_assert(sizeof(transform) == 68, "transform is 68 bytes");

void MakeIdentity(transform& result);

} // namespace granny
