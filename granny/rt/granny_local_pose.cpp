/*
 * Builds per-bone blended transforms in one 16-aligned block: a header followed by its entry
 * array. A pass starts by advancing the pose's TraversalID. Each sample is added with
 * AccumulateLocalTransform, which stamps its entry with that ID. The LOD end pass resets unstamped
 * or out-of-range entries to the skeleton rest transform, fills and fades toward rest, then
 * divides by the summed weight and renormalises the quaternion. Begin must run before any
 * accumulation, because a fresh pose has every entry stamped with the pose's starting ID 0.
 */
#include "granny_local_pose.h"

#include <math.h>
#include <string.h>

#include "granny_aggr_alloc.h"
#include "granny_bytes_internal.h"
#include "granny_controlled_animation.h"
#include "granny_log.h"
#include "granny_memory.h"

namespace granny
{

namespace
{
// Lays out the header and its entries; returns the total size or 0 when it does not fit 32 bits.
uint64 LayOutLocalPose(aggr_allocator& aggr, int32 boneCount, local_pose*& pose)
{
    InitializeAggregateAllocation_(aggr);
    SetAggrAlignment(aggr, 16);
    AggregateAllocate(aggr, &pose, sizeof(local_pose));
    AggregateAllocate_(aggr, pose, offsetof(local_pose, Transforms),
                       uint64(boneCount) * sizeof(local_pose_transform));
    // A refused layout yields 0, which callers treat as failure; otherwise the total is rounded up
    // to the 16-byte alignment.
    return aggr.Refused ? 0 : AlignN(aggr.TotalSize, aggr.Alignment);
}

bool Touched(const local_pose& pose, const local_pose_transform& entry)
{
    return entry.TraversalID == pose.TraversalID;
}

void SetToRest(local_pose_transform& entry, const transform& rest)
{
    entry.Transform = rest;
    entry.Weight = 1.0f;
    entry.Count = 1;
}
} // namespace

int32 GetResultingLocalPoseSize(int32 boneCount)
{
    GrannyCheck(boneCount >= 0, LocalPoseLogMessage, 0);
    aggr_allocator aggr;
    local_pose* pose;
    uint64 size = LayOutLocalPose(aggr, boneCount, pose);
    InitializeAggregateAllocation_(aggr);
    // Sizes above INT32_MAX are rejected so the int32 return cannot wrap.
    GrannyCheck(size > 0 && size <= uint64(INT32_MAX), LocalPoseLogMessage, 0);
    return int32(size);
}

local_pose* NewLocalPoseInPlace(int32 boneCount, void* memory)
{
    GrannyCheck(boneCount >= 0 && memory && uintaddrx(memory) % 16 == 0, LocalPoseLogMessage, nullptr);
    int32 size = GetResultingLocalPoseSize(boneCount);
    if (size == 0)
        return nullptr;
    aggr_allocator aggr;
    local_pose* pose;
    LayOutLocalPose(aggr, boneCount, pose);
    // The memory is cleared before placement so no entry carries a stale stamp or weight.
    memset(memory, 0, size_t(size));
    pose = static_cast<local_pose*>(EndAggregatePlacement_(aggr, __FILE__, __LINE__, memory));
    if (!pose)
        return nullptr;
    pose->BoneCount = boneCount;
    pose->FillThreshold = 0.2f;
    pose->TraversalID = 0;
    pose->Reserved = nullptr;
    return pose;
}

local_pose* NewLocalPose(int32 boneCount)
{
    int32 size = GetResultingLocalPoseSize(boneCount);
    if (size == 0)
        return nullptr;
    void* memory = GrannyAllocate(16, uint64(size), AllocationGeneral);
    if (!memory)
        return nullptr;
    local_pose* pose = NewLocalPoseInPlace(boneCount, memory);
    if (!pose)
        GrannyDeallocate(memory);
    return pose;
}

void FreeLocalPose(local_pose* pose)
{
    GrannyDeallocate(pose);
}

int32 GetLocalPoseBoneCount(const local_pose& pose)
{
    return pose.BoneCount;
}

real32 GetLocalPoseFillThreshold(const local_pose& pose)
{
    return pose.FillThreshold;
}

void SetLocalPoseFillThreshold(local_pose& pose, real32 threshold)
{
    pose.FillThreshold = threshold;
}

transform* GetLocalPoseTransform(const local_pose& pose, int32 boneIndex)
{
    GrannyCheck(boneIndex >= 0 && boneIndex < pose.BoneCount, LocalPoseLogMessage, nullptr);
    return &pose.Transforms[boneIndex].Transform;
}

void BeginLocalPoseAccumulation(local_pose& pose, int32, int32, const int32*)
{
    // Before the stamp can come back to 0, it restarts at 1 and every entry is cleared to 0, so no
    // stamp from an earlier pass can equal the new one.
    if (pose.TraversalID == -1)
    {
        pose.TraversalID = 1;
        for (int32 i = 0; i < pose.BoneCount; ++i)
            pose.Transforms[i].TraversalID = 0;
        return;
    }
    ++pose.TraversalID;
}

void AccumulateLocalTransform(local_pose& pose, int32 entryIndex, int32 skeletonBoneIndex, real32 weight,
                              const skeleton& skeleton, int32 mode, const transform& t)
{
    GrannyCheck(entryIndex >= 0 && entryIndex < pose.BoneCount && skeletonBoneIndex >= 0 &&
                    skeletonBoneIndex < skeleton.BonesCount,
                LocalPoseLogMessage);
    local_pose_transform& entry = pose.Transforms[entryIndex];
    bool touched = Touched(pose, entry);
    const real32* rest = skeleton.Bones[skeletonBoneIndex].Transform.Orientation;
    real32 orientationWeight = weight;
    // q and -q are the same rotation, so the mode picks the orientation's sign to keep summed
    // quaternions from cancelling. Neighborhooded aligns with the rest orientation;
    // AccumNeighborhooded aligns with the sum so far, or with rest if nothing has been summed yet.
    switch (mode)
    {
    case BlendQuaternionInverted:
        orientationWeight = -weight;
        break;
    case BlendQuaternionNeighborhooded:
        orientationWeight = Dot4(rest, t.Orientation) >= 0.0f ? weight : -weight;
        break;
    case BlendQuaternionAccumNeighborhooded:
        orientationWeight =
            Dot4(touched ? entry.Transform.Orientation : rest, t.Orientation) >= 0.0f ? weight : -weight;
        break;
    default:
        break;
    }
    transform& out = entry.Transform;
    if (touched)
    {
        out.Flags |= t.Flags;
        for (int i = 0; i < 3; ++i)
            out.Position[i] += weight * t.Position[i];
        for (int i = 0; i < 4; ++i)
            out.Orientation[i] += orientationWeight * t.Orientation[i];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out.ScaleShear[r][c] += weight * t.ScaleShear[r][c];
        entry.Weight += weight;
        ++entry.Count;
        return;
    }
    // The first sample of a pass overwrites the entry instead of adding to it, so values from
    // earlier passes never leak in.
    if (weight == 1.0f)
        out = t;
    else
    {
        out.Flags = t.Flags;
        for (int i = 0; i < 3; ++i)
            out.Position[i] = weight * t.Position[i];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out.ScaleShear[r][c] = weight * t.ScaleShear[r][c];
    }
    for (int i = 0; i < 4; ++i)
        out.Orientation[i] = orientationWeight * t.Orientation[i];
    entry.Weight = weight;
    entry.Count = 1;
    entry.TraversalID = pose.TraversalID;
}

void EndLocalPoseAccumulationLOD(local_pose& pose, int32 firstBone, int32 boneCount, int32 firstValid,
                                 int32 validCount, const skeleton& skeleton, real32 allowedError,
                                 const int32* sparseBoneArray)
{
    GrannyCheck(firstBone >= 0 && firstBone < pose.BoneCount && boneCount >= 0 &&
                    boneCount <= pose.BoneCount - firstBone && firstValid >= 0 && validCount >= 0 &&
                    validCount <= pose.BoneCount - firstValid,
                LocalPoseLogMessage);
    real32 errorEnd = 0.0f, errorScaler = 0.0f;
    // With LODType 0 the scaler stays 0, so every fade below is 0 and no bone fades.
    if (skeleton.LODType != 0)
        FindAllowedErrorNumbers(allowedError, errorEnd, errorScaler);
    for (int32 i = firstBone; i < firstBone + boneCount; ++i)
    {
        // sparseBoneArray maps entry i to a skeleton bone; without it the two indices match. An
        // invalid bone logs and leaves the entry as accumulated.
        int32 b = sparseBoneArray ? sparseBoneArray[i] : i;
        local_pose_transform& entry = pose.Transforms[i];
        if (b < 0 || b >= skeleton.BonesCount)
        {
            GrannyLogParameterCheck(LocalPoseLogMessage);
            continue;
        }
        const bone& bone = skeleton.Bones[b];
        // Entries that no sample reached this pass, or that lie past the valid range, take the
        // rest transform at weight 1 and skip normalising.
        if (!(Touched(pose, entry) && i < firstValid + validCount))
        {
            SetToRest(entry, bone.Transform);
            continue;
        }
        // Light blends are topped up with rest: weight 0.05 under threshold 0.2 adds rest at 0.15,
        // so after dividing by 0.2 rest supplies 75%.
        if (entry.Weight < pose.FillThreshold)
            AccumulateLocalTransform(pose, i, b, pose.FillThreshold - entry.Weight, skeleton,
                                     BlendQuaternionAccumNeighborhooded, bone.Transform);
        real32 fade = (allowedError - bone.LODError) * errorScaler;
        if (fade > 0.0f)
        {
            // Adding rest with weight fade*W/(1-fade) makes the new total W/(1-fade), so rest's
            // share is exactly fade; e.g. fade 0.5 with W 1 adds 1.
            if (fade < 0.99f)
                AccumulateLocalTransform(pose, i, b, fade * (entry.Weight / (1.0f - fade)), skeleton,
                                         BlendQuaternionNeighborhooded, bone.Transform);
            else
            {
                SetToRest(entry, bone.Transform);
                // Stamped one behind the pass, so the entry reads as untouched while holding the
                // rest transform.
                entry.TraversalID = pose.TraversalID - 1;
            }
        }
        transform& out = entry.Transform;
        if (entry.Weight != 1.0f)
        {
            real32 inverse = 1.0f / entry.Weight;
            for (int k = 0; k < 3; ++k)
                out.Position[k] *= inverse;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    out.ScaleShear[r][c] *= inverse;
        }
        real32 s = Dot4(out.Orientation, out.Orientation);
        real32 scale;
        // Far from unit length the exact 1/sqrt is used. Near it, a cheaper polynomial
        // approximates 1/sqrt(s) and gives exactly 1 at s=1: 2*(12-4)/16.
        if (s > 1.1f || s < 0.9f)
            scale = 1.0f / sqrtf(s);
        else
            scale = (3.0f - s) * (12.0f - s * (3.0f - s) * (3.0f - s)) / 16.0f;
        for (int k = 0; k < 4; ++k)
            out.Orientation[k] *= scale;
    }
}

} // namespace granny
