// Which skeleton bone each bone binding of a mesh refers to.
#pragma once

#include "granny_file_info.h"

namespace granny
{

struct mesh_binding
{
    const mesh* Mesh;
    int32 BoneCount;
    const skeleton* FromSkeleton;
    int32* FromBoneIndices;
    const skeleton* ToSkeleton;
    // The same array as FromBoneIndices when both skeletons are the same.
    int32* ToBoneIndices;
};

int32 GetResultingMeshBindingSize(const mesh& mesh, const skeleton& fromSkeleton, const skeleton& toSkeleton);
mesh_binding* NewMeshBindingInPlace(const mesh& mesh, const skeleton& fromSkeleton, const skeleton& toSkeleton,
                                    void* memory);
mesh_binding* NewMeshBinding(const mesh& mesh, const skeleton& fromSkeleton, const skeleton& toSkeleton);
void FreeMeshBinding(mesh_binding* binding);
int32 GetMeshBindingBoneCount(const mesh_binding& binding);
const int32* GetMeshBindingToBoneIndices(const mesh_binding& binding);
const int32* GetMeshBindingFromBoneIndices(const mesh_binding& binding);

} // namespace granny
