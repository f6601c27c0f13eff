/*
 * Reads a bone's mask weight, using DefaultWeight for any index outside 0 to BoneCount - 1.
 */
#include "granny_track_mask.h"

namespace granny
{

real32 GetTrackMaskBoneWeight(const track_mask& mask, int32 index)
{
    if (index >= 0 && index < mask.BoneCount)
        return mask.BoneWeights[index];
    return mask.DefaultWeight;
}

} // namespace granny
