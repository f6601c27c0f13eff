/*
 * Finds bones by name, counts how many leading bones a level-of-detail error keeps, and composes
 * per-bone local transforms into skeleton-relative ones through each bone's parent.
 */
#include "granny_skeleton.h"

#include <string.h>

#include "granny_controlled_animation.h"
#include "granny_log.h"
#include "granny_string.h"

namespace granny
{

// When the name is not found, index is left at BonesCount. A null skeleton leaves index untouched.
bool FindBoneByName(const skeleton* skeleton, const char* name, int32& index)
{
    if (!skeleton)
        return false;
    for (index = 0; index < skeleton->BonesCount; ++index)
        if (StringsAreEqualOrCallback(name, skeleton->Bones[index].Name))
            return true;
    return false;
}

int32 GetBoneCountForLOD(const skeleton* skeleton, real32 allowedError)
{
    GrannyCheck(skeleton, SkeletonLogMessage, 0);
    // An allowed error of zero, or LODType 0, keeps every bone.
    if (allowedError == 0.0f || skeleton->LODType == 0)
        return skeleton->BonesCount;
    real32 errorEnd, errorScaler;
    FindAllowedErrorNumbers(allowedError, errorEnd, errorScaler);
    int32 count = 0;
    // Counts only the leading run of bones whose LODError is at least errorEnd, stopping at the
    // first bone below it.
    while (count < skeleton->BonesCount && skeleton->Bones[count].LODError >= errorEnd)
        ++count;
    return count;
}

void BuildSkeletonRelativeTransforms(int32 sourceStride, const transform* source, int32 parentStride,
                                     const int32* parentIndices, int32 count, int32 resultStride, transform* result)
{
    auto at = [](const void* base, int32 stride, int32 i) {
        return reinterpret_cast<const uint8*>(base) + int64(stride) * i;
    };
    // Each parent's result must already be final, so parents need lower indices. Invalid parents
    // make the bone a root, and its transform is copied unchanged.
    for (int32 i = 0; i < count; ++i)
    {
        int32 parent;
        // memcpy reads the strided parent index without needing int32 alignment.
        memcpy(&parent, at(parentIndices, parentStride, i), sizeof(parent));
        transform* out = reinterpret_cast<transform*>(const_cast<uint8*>(at(result, resultStride, i)));
        const transform* in = reinterpret_cast<const transform*>(at(source, sourceStride, i));
        bool hasParent = HasValidParent(parent, i);
        const transform* parentResult =
            hasParent ? reinterpret_cast<const transform*>(at(result, resultStride, parent)) : nullptr;
        // When working in place, out and in are the same transform, so it is premultiplied by the
        // parent's result.
        if (source == result)
        {
            if (hasParent)
                PreMultiplyBy(*out, *parentResult);
        }
        else if (hasParent)
            Multiply(*out, *parentResult, *in);
        else
            *out = *in;
    }
}

} // namespace granny
