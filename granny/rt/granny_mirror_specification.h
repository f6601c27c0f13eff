// Left-right mirroring of bone transforms: which bone swaps with which, and across which axis.
#pragma once

#include "granny_file_info.h"
#include "granny_track_mask.h"

namespace granny
{

struct mirror_specification
{
    uint32 Axis;
    int32 BoneCount;
    uint16* MirrorBone;
    uint8* FlipAxis;
};

extern const transform sAxisFlipper[4];

// Strides in bytes. The transforms are parent-relative on entry and on return for every bone the mask weights.
void MaskedMirrorPoseTransforms(const mirror_specification* spec, int32 transformStride, transform* transforms,
                                int32 parentStride, const int32* parentIndices, int32 count, const track_mask* mask);

} // namespace granny
