/*
 * Builds one model-space 4x4 per bone, plus optionally the skinning composite per bone. A pose
 * lives in one block: a header, the world matrices, then the composite matrices, each placed at
 * 16-byte alignment. LayOutWorldPose runs the same layout once to size the block and again to
 * place it. Bones are built in index order, each composing its local transform with its parent's
 * already-built matrix, or with the offset for a root. Composites multiply each bone's inverse
 * rest matrix by its new world matrix. The per-case builders are called through replaceable
 * function pointers.
 */
#include "granny_world_pose.h"

#include <string.h>

#include "granny_aggr_alloc.h"
#include "granny_local_pose.h"
#include "granny_log.h"
#include "granny_math.h"
#include "granny_memory.h"
#include "granny_skeleton.h"

namespace granny
{

// ComposeWorldMatrix calls through these pointers, so replacing one changes every later build.
build_identity_world_pose_only* BuildIdentityWorldPoseOnly = &BuildIdentityWorldPoseOnly_Generic;
build_position_world_pose_only* BuildPositionWorldPoseOnly = &BuildPositionWorldPoseOnly_Generic;
build_position_orientation_world_pose_only* BuildPositionOrientationWorldPoseOnly =
    &BuildPositionOrientationWorldPoseOnly_Generic;
build_full_world_pose_only* BuildFullWorldPoseOnly = &BuildFullWorldPoseOnly_Generic;
build_single_composite_from_world_pose* BuildSingleCompositeFromWorldPose =
    &BuildSingleCompositeFromWorldPose_Generic;

namespace
{
// Returns 0 if the allocator refused, otherwise the total rounded up to 16. Each array takes
// boneCount × 64 bytes; for example, 10 bones take 640 bytes per array.
uint64 LayOutWorldPose(aggr_allocator& aggr, int32 boneCount, int32 compositeFlag, world_pose*& pose)
{
    InitializeAggregateAllocation_(aggr);
    SetAggrAlignment(aggr, 16);
    AggregateAllocate(aggr, &pose, sizeof(world_pose));
    uint64 matrices = uint64(boneCount) * 16 * sizeof(real32);
    AggregateAllocate_(aggr, pose, offsetof(world_pose, WorldTransformBuffer), matrices);
    // Only a flag of 0 gets the composite array; any other value leaves it out.
    if (compositeFlag == 0)
        AggregateAllocate_(aggr, pose, offsetof(world_pose, CompositeTransformBuffer), matrices);
    return aggr.Refused ? 0 : AlignN(aggr.TotalSize, aggr.Alignment);
}

// A null offset is the identity; an unaligned one is copied.
const real32* AlignedOffset(const real32* offset4x4, real32* aligned)
{
    if (!offset4x4)
        return GlobalIdentity4x4;
    // An aligned offset is used in place. Otherwise the caller's 16-aligned scratch receives a
    // copy and must outlive the build.
    if (uintaddrx(offset4x4) % 16 == 0)
        return offset4x4;
    memcpy(aligned, offset4x4, 16 * sizeof(real32));
    return aligned;
}

// Bone i reads its local pose only when a pose is given and i < validEnd; otherwise it uses the
// bone's rest transform. The parent's world matrix is read from the buffer, so every parent must
// have been built earlier, in this loop or a prior call.
void BuildBones(const skeleton& skeleton, int32 firstBone, int32 boneCount, int32 validEnd,
                const local_pose* localPose, const real32* offset4x4, world_pose& worldPose)
{
    for (int32 i = firstBone; i < firstBone + boneCount; ++i)
    {
        const bone& bone = skeleton.Bones[i];
        const transform& source = (localPose && i < validEnd) ? localPose->Transforms[i].Transform : bone.Transform;
        const real32* parent =
            HasValidParent(bone.ParentIndex, i) ? worldPose.WorldTransformBuffer[bone.ParentIndex] : offset4x4;
        ComposeWorldMatrix(source, parent, worldPose.WorldTransformBuffer[i]);
    }
}
} // namespace

int32 GetResultingWorldPoseSize(int32 boneCount, int32 compositeFlag)
{
    // Returns 0 for a negative count, a refused layout, or a size above INT32_MAX.
    GrannyCheck(boneCount >= 0, WorldPoseLogMessage, 0);
    aggr_allocator aggr;
    world_pose* pose;
    uint64 size = LayOutWorldPose(aggr, boneCount, compositeFlag, pose);
    InitializeAggregateAllocation_(aggr);
    GrannyCheck(size > 0 && size <= uint64(INT32_MAX), WorldPoseLogMessage, 0);
    return int32(size);
}

world_pose* NewWorldPoseInPlace(int32 boneCount, int32 compositeFlag, void* memory)
{
    GrannyCheck(boneCount >= 0 && memory, WorldPoseLogMessage, nullptr);
    // The size is checked first, so a layout that cannot be expressed is never placed into memory.
    if (GetResultingWorldPoseSize(boneCount, compositeFlag) == 0)
        return nullptr;
    aggr_allocator aggr;
    world_pose* pose;
    LayOutWorldPose(aggr, boneCount, compositeFlag, pose);
    pose = static_cast<world_pose*>(EndAggregatePlacement_(aggr, __FILE__, __LINE__, memory));
    if (!pose)
        return nullptr;
    pose->BoneCount = boneCount;
    // With no composite array, the pointer is null, and the accessors and builders skip
    // composites.
    if (compositeFlag != 0)
        pose->CompositeTransformBuffer = nullptr;
    // Misalignment only logs a warning; the pose is still returned.
    if (uintaddrx(pose->WorldTransformBuffer) % 16 != 0)
        GrannyLog(WarningLogMessage, WorldPoseLogMessage, "world_pose WorldTransformBuffer is unaligned");
    if (pose->CompositeTransformBuffer && uintaddrx(pose->CompositeTransformBuffer) % 16 != 0)
        GrannyLog(WarningLogMessage, WorldPoseLogMessage, "world_pose CompositeTransformBuffer is unaligned");
    return pose;
}

namespace
{
// Allocates a 16-aligned block of the exact size and frees it again if placement fails.
world_pose* NewWorldPoseWith(int32 boneCount, int32 compositeFlag)
{
    int32 size = GetResultingWorldPoseSize(boneCount, compositeFlag);
    if (size == 0)
        return nullptr;
    void* memory = GrannyAllocate(16, uint64(size), AllocationGeneral);
    if (!memory)
        return nullptr;
    world_pose* pose = NewWorldPoseInPlace(boneCount, compositeFlag, memory);
    if (!pose)
        GrannyDeallocate(memory);
    return pose;
}
} // namespace

world_pose* NewWorldPose(int32 boneCount)
{
    return NewWorldPoseWith(boneCount, 0);
}

world_pose* NewWorldPoseNoComposite(int32 boneCount)
{
    return NewWorldPoseWith(boneCount, 1);
}

// The header sits at the start of its block, so this frees the whole pose.
void FreeWorldPose(world_pose* pose)
{
    GrannyDeallocate(pose);
}

int32 GetWorldPoseBoneCount(const world_pose& pose)
{
    return pose.BoneCount;
}

real32* GetWorldPose4x4(const world_pose& pose, int32 boneIndex)
{
    // An index outside [0, BoneCount) gives null.
    if (boneIndex < 0 || boneIndex >= pose.BoneCount)
        return nullptr;
    return pose.WorldTransformBuffer[boneIndex];
}

real32* GetWorldPoseComposite4x4(const world_pose& pose, int32 boneIndex)
{
    if (boneIndex < 0 || boneIndex >= pose.BoneCount || !pose.CompositeTransformBuffer)
        return nullptr;
    return pose.CompositeTransformBuffer[boneIndex];
}

real32* GetWorldPose4x4Array(const world_pose& pose)
{
    // Bone i's matrix starts 16 floats after bone i − 1's.
    return pose.WorldTransformBuffer ? pose.WorldTransformBuffer[0] : nullptr;
}

real32* GetWorldPoseComposite4x4Array(const world_pose& pose)
{
    return pose.CompositeTransformBuffer ? pose.CompositeTransformBuffer[0] : nullptr;
}

void BuildIdentityWorldPoseOnly_Generic(const real32* parent, real32* out)
{
    // When out is parent, the copy is skipped and the result already stands.
    if (out != parent)
        memcpy(out, parent, 16 * sizeof(real32));
}

// Only the translation row changes: parent translation + p.x·row0 + p.y·row1 + p.z·row2. For
// example, a parent that is the identity moved to (1,0,0), with position (0,2,0), gives (1,2,0).
// The temporary lets out alias parent.
void BuildPositionWorldPoseOnly_Generic(const real32* position, const real32* parent, real32* out)
{
    real32 result[16];
    memcpy(result, parent, sizeof(result));
    for (int c = 0; c < 3; ++c)
        result[12 + c] = parent[12 + c] + position[0] * parent[c] + position[1] * parent[4 + c] +
                         position[2] * parent[8 + c];
    memcpy(out, result, sizeof(result));
}

void BuildPositionOrientationWorldPoseOnly_Generic(const real32* position, const real32* orientation,
                                                   const real32* parent, real32* out)
{
    // Scale-shear stays at identity, with only the two given parts flagged.
    transform local;
    MakeIdentity(local);
    memcpy(local.Position, position, sizeof(local.Position));
    memcpy(local.Orientation, orientation, sizeof(local.Orientation));
    local.Flags = HasPosition | HasOrientation;
    real32 matrix[16];
    BuildCompositeTransform4x4(local, matrix);
    ColumnMatrixMultiply4x3Impl(out, matrix, parent);
}

void BuildFullWorldPoseOnly_Generic(const transform& t, const real32* parent, real32* out)
{
    real32 matrix[16];
    BuildCompositeTransform4x4(t, matrix);
    ColumnMatrixMultiply4x3Impl(out, matrix, parent);
}

void BuildSingleCompositeFromWorldPose_Generic(const real32* inverseWorld, const real32* world, real32* out)
{
    ColumnMatrixMultiply4x3Impl(out, inverseWorld, world);
}

// Checks run from the most general part to the least, so a set scale-shear flag takes the full
// path whatever the other flags are.
void ComposeWorldMatrix(const transform& t, const real32* parent, real32* out)
{
    if (t.Flags & HasScaleShear)
        BuildFullWorldPoseOnly(t, parent, out);
    else if (t.Flags & HasOrientation)
        BuildPositionOrientationWorldPoseOnly(t.Position, t.Orientation, parent, out);
    else if (t.Flags & HasPosition)
        BuildPositionWorldPoseOnly(t.Position, parent, out);
    else
        BuildIdentityWorldPoseOnly(parent, out);
}

// validEnd is firstValid + validCount. For example, 0 and 5 give pose transforms for bones 0–4 and
// rest transforms from bone 5 up. Bones below firstValid also read the pose.
void BuildWorldPoseNoCompositeLOD(const skeleton& skeleton, int32 firstBone, int32 boneCount, int32 firstValid,
                                  int32 validCount, const local_pose& localPose, const real32* offset4x4,
                                  world_pose& worldPose)
{
    GrannyCheck(firstBone >= 0 && boneCount >= 0 && firstValid >= 0 && validCount >= 0 &&
                    validCount <= localPose.BoneCount - firstValid && boneCount <= skeleton.BonesCount - firstBone &&
                    boneCount <= worldPose.BoneCount - firstBone,
                WorldPoseLogMessage);
    // This scratch lives until BuildBones returns, which is as long as AlignedOffset's result is
    // used.
    alignas(16) real32 aligned[16];
    BuildBones(skeleton, firstBone, boneCount, firstValid + validCount, &localPose,
               AlignedOffset(offset4x4, aligned), worldPose);
}

void BuildWorldPoseLOD(const skeleton& skeleton, int32 firstBone, int32 boneCount, int32 firstValid,
                       int32 validCount, const local_pose& localPose, const real32* offset4x4,
                       world_pose& worldPose)
{
    GrannyCheck(firstBone >= 0 && boneCount >= 0 && boneCount <= skeleton.BonesCount - firstBone,
                WorldPoseLogMessage);
    BuildWorldPoseNoCompositeLOD(skeleton, firstBone, boneCount, firstValid, validCount, localPose, offset4x4,
                                 worldPose);
    // Composites are built only when the pose was created with that array.
    if (worldPose.CompositeTransformBuffer)
        BuildWorldPoseComposites(skeleton, firstBone, boneCount, worldPose);
}

void BuildWorldPoseComposites(const skeleton& skeleton, int32 firstBone, int32 boneCount, world_pose& worldPose)
{
    GrannyCheck(worldPose.CompositeTransformBuffer && firstBone >= 0 && boneCount >= 0 &&
                    boneCount <= worldPose.BoneCount - firstBone && boneCount <= skeleton.BonesCount - firstBone,
                WorldPoseLogMessage);
    // Each composite is inverse rest world × current world, for the given bone range only.
    for (int32 i = firstBone; i < firstBone + boneCount; ++i)
        BuildSingleCompositeFromWorldPose(skeleton.Bones[i].InverseWorldTransform, worldPose.WorldTransformBuffer[i],
                                          worldPose.CompositeTransformBuffer[i]);
}

void BuildRestWorldPose(const skeleton& skeleton, int32 firstBone, int32 boneCount, const real32* offset4x4,
                        world_pose& worldPose)
{
    GrannyCheck(firstBone >= 0 && boneCount >= 0 && boneCount <= skeleton.BonesCount - firstBone &&
                    boneCount <= worldPose.BoneCount - firstBone,
                WorldPoseLogMessage);
    alignas(16) real32 aligned[16];
    // A validEnd of 0 makes every bone use its rest transform.
    BuildBones(skeleton, firstBone, boneCount, 0, nullptr, AlignedOffset(offset4x4, aligned), worldPose);
    if (worldPose.CompositeTransformBuffer)
        BuildWorldPoseComposites(skeleton, firstBone, boneCount, worldPose);
}

} // namespace granny
