// Per-bone weights with a default for bones past the list.
#pragma once

#include "granny_types.h"

namespace granny
{

struct track_mask
{
    real32 DefaultWeight;
    int32 BoneCount;
    real32* BoneWeights;
};

real32 GetTrackMaskBoneWeight(const track_mask& mask, int32 index);

} // namespace granny
