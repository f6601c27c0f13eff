/*
 * Maps each bone binding of a mesh, by bone name, to a bone index in a target skeleton and, when
 * different, in a source skeleton. The struct and its index arrays share one 16-byte-aligned
 * aggregate block. LayOutMeshBinding is run once to size that block and again to place the binding
 * in caller memory. The two runs must match. When the two skeletons are the same object, a single
 * index array serves both roles.
 */
#include "granny_mesh_binding.h"

#include "granny_aggr_alloc.h"
#include "granny_log.h"
#include "granny_memory.h"
#include "granny_skeleton.h"

namespace granny
{

namespace
{
// The layout is the struct, then ToBoneIndices, then FromBoneIndices only for distinct skeletons.
// A negative bone binding count is treated as 0. A refused layout returns 0.
uint64 LayOutMeshBinding(aggr_allocator& aggr, const mesh& mesh, bool sameSkeleton, mesh_binding*& binding)
{
    InitializeAggregateAllocation_(aggr);
    SetAggrAlignment(aggr, 16);
    AggregateAllocate(aggr, &binding, sizeof(mesh_binding));
    uint64 indices = uint64(mesh.BoneBindingsCount > 0 ? mesh.BoneBindingsCount : 0) * sizeof(int32);
    AggregateAllocate_(aggr, binding, offsetof(mesh_binding, ToBoneIndices), indices);
    if (!sameSkeleton)
        AggregateAllocate_(aggr, binding, offsetof(mesh_binding, FromBoneIndices), indices);
    return aggr.Refused ? 0 : AlignN(aggr.TotalSize, aggr.Alignment);
}

int32 LookUp(const skeleton& skeleton, const char* name, const char* which)
{
    int32 index = 0;
    // A name that is not found is logged and mapped to bone 0, so every stored index names a bone
    // that exists.
    if (FindBoneByName(&skeleton, name, index))
        return index;
    GrannyLog(ErrorLogMessage, MeshBindingLogMessage, "NewMeshBinding: Unable to find bone: '%s' in the %s",
              name ? name : "", which);
    return 0;
}
} // namespace

int32 GetResultingMeshBindingSize(const mesh& mesh, const skeleton& fromSkeleton, const skeleton& toSkeleton)
{
    aggr_allocator aggr;
    mesh_binding* binding;
    uint64 size = LayOutMeshBinding(aggr, mesh, &fromSkeleton == &toSkeleton, binding);
    InitializeAggregateAllocation_(aggr);
    // A refused layout, or one too large for int32, fails this check.
    GrannyCheck(size > 0 && size <= uint64(INT32_MAX), MeshBindingLogMessage, 0);
    return int32(size);
}

mesh_binding* NewMeshBindingInPlace(const mesh& mesh, const skeleton& fromSkeleton, const skeleton& toSkeleton,
                                    void* memory)
{
    GrannyCheck(memory, MeshBindingLogMessage, nullptr);
    // "Same" means the same skeleton object, not skeletons with equal contents.
    bool same = &fromSkeleton == &toSkeleton;
    aggr_allocator aggr;
    mesh_binding* binding;
    // Repeats the layout used for sizing, so the placement fits the memory that
    // GetResultingMeshBindingSize asked for.
    LayOutMeshBinding(aggr, mesh, same, binding);
    binding = static_cast<mesh_binding*>(EndAggregatePlacement_(aggr, __FILE__, __LINE__, memory));
    if (!binding)
        return nullptr;
    binding->Mesh = &mesh;
    binding->BoneCount = mesh.BoneBindingsCount > 0 ? mesh.BoneBindingsCount : 0;
    binding->FromSkeleton = &fromSkeleton;
    binding->ToSkeleton = &toSkeleton;
    if (same)
        binding->FromBoneIndices = binding->ToBoneIndices;
    for (int32 i = 0; i < binding->BoneCount; ++i)
    {
        const char* name = mesh.BoneBindings[i].BoneName;
        if (same)
            binding->ToBoneIndices[i] = LookUp(toSkeleton, name, "ToSkeleton");
        else
        {
            binding->ToBoneIndices[i] = LookUp(toSkeleton, name, "ToSkeleton");
            binding->FromBoneIndices[i] = LookUp(fromSkeleton, name, "FromSkeleton");
        }
    }
    return binding;
}

mesh_binding* NewMeshBinding(const mesh& mesh, const skeleton& fromSkeleton, const skeleton& toSkeleton)
{
    int32 size = GetResultingMeshBindingSize(mesh, fromSkeleton, toSkeleton);
    if (size == 0)
        return nullptr;
    // Allocated with the same 16-byte alignment the layout assumes. If placement fails, the block
    // is freed below.
    void* memory = GrannyAllocate(16, uint64(size), AllocationGeneral);
    if (!memory)
        return nullptr;
    mesh_binding* binding = NewMeshBindingInPlace(mesh, fromSkeleton, toSkeleton, memory);
    if (!binding)
        GrannyDeallocate(memory);
    return binding;
}

void FreeMeshBinding(mesh_binding* binding)
{
    // The arrays live in the same block as the struct, so this single free releases all of them.
    GrannyDeallocate(binding);
}

int32 GetMeshBindingBoneCount(const mesh_binding& binding)
{
    return binding.BoneCount;
}

const int32* GetMeshBindingToBoneIndices(const mesh_binding& binding)
{
    return binding.ToBoneIndices;
}

const int32* GetMeshBindingFromBoneIndices(const mesh_binding& binding)
{
    return binding.FromBoneIndices;
}

} // namespace granny
