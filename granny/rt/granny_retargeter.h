// The per-bone correction that lets an animation made for one model play on another.
#pragma once

#include "granny_file_info.h"

namespace granny
{

struct retargeter
{
    const model* From;
    const model* To;
    int32 BoneCount;
    int32 RefCount;
    // Per bone of To: the bone of From with the same name, or -1.
    int32* SourceIndices;
    transform* Transforms;
};

retargeter* AcquireRetargeter(const model* from, const model* to);
void ReleaseRetargeter(retargeter* retargeter);
int32 GetLiveRetargeterCount();

// Applies a rebase correction to a sampled local transform.
void RebasingTransform(transform& result, const transform& source, const transform& rebase);

} // namespace granny
