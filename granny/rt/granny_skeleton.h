// Bone lookup, level-of-detail bone counts and skeleton-relative transforms.
#pragma once

#include "granny_file_info.h"

namespace granny
{

bool FindBoneByName(const skeleton* skeleton, const char* name, int32& index);
int32 GetBoneCountForLOD(const skeleton* skeleton, real32 allowedError);
// Strides in bytes; parents come before their children. source may equal result.
void BuildSkeletonRelativeTransforms(int32 sourceStride, const transform* source, int32 parentStride,
                                     const int32* parentIndices, int32 count, int32 resultStride, transform* result);
// A parent index that leads to an earlier bone; anything else is treated as a root.
inline bool HasValidParent(int32 parent, int32 boneIndex)
{
    return parent >= 0 && parent < boneIndex;
}

} // namespace granny
