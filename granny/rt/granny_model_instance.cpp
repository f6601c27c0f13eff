/*
 * Allocates model instances from a fixed pool and frees them, keeps every live instance on one
 * global circular list, and keeps running counts of instances and bones. Each instance heads a
 * ring of control bindings. Sampling walks that ring from the front and stops at the first binding
 * with no control or no effect, which works because active bindings are linked at the front.
 * SampleModelAnimationsLODSparse brackets accumulation with the begin and end local-pose calls.
 * The accelerated path picks one of three results: the rest pose, a world pose built directly from
 * a single binding, or local sampling followed by a world-pose build.
 */
#include "granny_model_instance.h"

#include <string.h>

#include "granny_control.h"
#include "granny_fixed_allocator.h"
#include "granny_local_pose.h"
#include "granny_log.h"
#include "granny_math.h"
#include "granny_memory.h"
#include "granny_skeleton.h"
#include "granny_world_pose.h"

namespace granny
{

namespace
{
fixed_allocator InstanceAllocator = {int32(sizeof(model_instance)), 0, {}};
// Static storage starts this sentinel zeroed. Its links are set to itself on the first
// instantiation, through EnsureGlobalSentinel.
model_instance GlobalInstanceSentinel;
model_instance_statistics Statistics;

void EnsureGlobalSentinel()
{
    if (!GlobalInstanceSentinel.Next)
        GlobalInstanceSentinel.Prev = GlobalInstanceSentinel.Next = &GlobalInstanceSentinel;
}

// The subtraction form avoids overflowing firstBone+boneCount. Example with 10 bones and firstBone
// 8: boneCount 2 passes, while boneCount 3 fails because 3 > 10-8.
bool CheckBoneRange(const model_instance& instance, int32 firstBone, int32 boneCount)
{
    int32 bones = instance.Skeleton->BonesCount;
    return firstBone >= 0 && firstBone < bones && boneCount >= 0 && boneCount <= bones - firstBone;
}
} // namespace

model_instance_statistics GetModelInstanceStatistics()
{
    return Statistics;
}

model_instance* InstantiateModel(const model& model)
{
    GrannyCheck(model.Skeleton, ModelInstanceLogMessage, nullptr);
    model_instance* instance = static_cast<model_instance*>(AllocateFixed(InstanceAllocator));
    if (!instance)
        return nullptr;
    // model_instance is declared alignas(16). A pool block that is not on a 16-byte boundary is
    // handed back to the pool, and null is returned.
    if (uintaddrx(instance) % 16 != 0)
    {
        GrannyLog(ErrorLogMessage, ModelInstanceLogMessage, "Model instance block is not aligned to 16 bytes");
        DeallocateFixed(InstanceAllocator, instance);
        return nullptr;
    }
    // Zeroing leaves MirrorTransformBuffer and Reserved null before the other fields are set.
    memset(static_cast<void*>(instance), 0, sizeof(*instance));
    instance->Model = &model;
    instance->Skeleton = model.Skeleton;
    instance->Bones = model.Skeleton->Bones;
    instance->BoneCount = model.Skeleton->BonesCount;
    InitializeSentinel(instance->BindingSentinel);
    EnsureGlobalSentinel();
    // The new instance goes at the front of the global list.
    instance->Prev = &GlobalInstanceSentinel;
    instance->Next = GlobalInstanceSentinel.Next;
    GlobalInstanceSentinel.Next->Prev = instance;
    GlobalInstanceSentinel.Next = instance;
    ++Statistics.InstanceCount;
    Statistics.TotalBoneCount += instance->BoneCount;
    // MaxBoneCount only ever grows; FreeModelInstance does not lower it.
    if (instance->BoneCount > Statistics.MaxBoneCount)
        Statistics.MaxBoneCount = instance->BoneCount;
    return instance;
}

void FreeModelInstance(model_instance* instance)
{
    if (!instance)
        return;
    // Frees every binding first, which also removes each one from its control's ring, before the
    // instance leaves the global list and the pool.
    FreeModelRing(instance->BindingSentinel);
    instance->Prev->Next = instance->Next;
    instance->Next->Prev = instance->Prev;
    GrannyDeallocate(instance->MirrorTransformBuffer);
    --Statistics.InstanceCount;
    Statistics.TotalBoneCount -= instance->BoneCount;
    DeallocateFixed(InstanceAllocator, instance);
}

model_control_binding& GetModelBindingSentinel(const model_instance& instance)
{
    // The const_cast lets callers that hold a const instance link bindings into its ring.
    return const_cast<model_control_binding&>(instance.BindingSentinel);
}

const model* GetSourceModel(const model_instance& instance)
{
    return instance.Model;
}

const skeleton* GetSourceSkeleton(const model_instance& instance)
{
    return instance.Skeleton;
}

void SetModelClock(const model_instance& instance, real32 t)
{
    const model_control_binding* sentinel = &instance.BindingSentinel;
    // Every binding's control gets the clock, including inactive ones at the back of the ring.
    for (model_control_binding* binding = sentinel->ModelNext; binding != sentinel; binding = binding->ModelNext)
        if (binding->Control)
            SetControlClock(*binding->Control, t);
}

void AccumulateModelAnimationsLODSparse(model_instance& instance, int32 firstBone, int32 boneCount,
                                        local_pose& pose, real32 allowedError, const int32* sparseBoneArray)
{
    GrannyCheck(CheckBoneRange(instance, firstBone, boneCount), ModelInstanceLogMessage);
    model_control_binding* sentinel = &instance.BindingSentinel;
    for (model_control_binding* binding = sentinel->ModelNext; binding != sentinel; binding = binding->ModelNext)
    {
        // Uses break rather than continue: inactive or ineffective bindings sit after all the
        // effective ones, so nothing past this point contributes.
        if (!binding->Control || !ControlHasEffect(*binding->Control))
            break;
        SampleModelControlBindingLODSparse(*binding, firstBone, boneCount, pose, allowedError, sparseBoneArray);
    }
}

void SampleModelAnimationsLODSparse(model_instance& instance, int32 firstBone, int32 boneCount, local_pose& pose,
                                    real32 allowedError, const int32* sparseBoneArray)
{
    GrannyCheck(CheckBoneRange(instance, firstBone, boneCount), ModelInstanceLogMessage);
    // Begin must run before any binding accumulates, and End finishes the pose for the same bone
    // range, using the skeleton and allowedError.
    BeginLocalPoseAccumulation(pose, firstBone, boneCount, sparseBoneArray);
    AccumulateModelAnimationsLODSparse(instance, firstBone, boneCount, pose, allowedError, sparseBoneArray);
    EndLocalPoseAccumulationLOD(pose, firstBone, boneCount, firstBone, boneCount, *instance.Skeleton, allowedError,
                                sparseBoneArray);
}

void SampleModelAnimationsAcceleratedLOD(model_instance& instance, int32 boneCount, const real32* offset4x4,
                                         local_pose& localPose, world_pose& worldPose, real32 allowedError)
{
    const skeleton& skeleton = *instance.Skeleton;
    // Never produces more bones than the skeleton has.
    int32 count = skeleton.BonesCount < boneCount ? skeleton.BonesCount : boneCount;
    alignas(16) real32 aligned[16];
    // A null offset means identity. An offset that is not 16-byte aligned is copied into the
    // aligned local buffer, which lives until this function returns.
    if (!offset4x4)
        offset4x4 = GlobalIdentity4x4;
    else if (uintaddrx(offset4x4) % 16 != 0)
    {
        memcpy(aligned, offset4x4, sizeof(aligned));
        offset4x4 = aligned;
    }
    model_control_binding* sentinel = &instance.BindingSentinel;
    model_control_binding* first = sentinel->ModelNext;
    // No effective binding at the front means nothing animates, so the rest pose is built for all
    // count bones.
    if (first == sentinel || !first->Control || !ControlHasEffect(*first->Control))
    {
        BuildRestWorldPose(skeleton, 0, count, offset4x4, worldPose);
        return;
    }
    // Only the bones the LOD keeps at this allowedError get sampled, and never more than count.
    int32 lodCount = GetBoneCountForLOD(&skeleton, allowedError);
    if (lodCount > count)
        lodCount = count;
    model_control_binding* second = first->ModelNext;
    bool alone = second == sentinel || !second->Control || !ControlHasEffect(*second->Control);
    const control& control = *first->Control;
    // Takes the direct path only for one effective binding that is neither retargeted nor
    // mirrored, and whose effective weight is not below the local pose's fill threshold.
    if (alone && !ControlIsRetargeted(control) && !ControlIsMirrored(control) &&
        !(GetControlEffectiveWeight(control) < GetLocalPoseFillThreshold(localPose)))
    {
        BuildBindingDirect(*first, count, offset4x4, worldPose, allowedError);
        return;
    }
    // When lodCount is 0, sampling is skipped, but BuildWorldPoseLOD still fills all count world
    // transforms.
    if (lodCount > 0)
        SampleModelAnimationsLODSparse(instance, 0, lodCount, localPose, allowedError, nullptr);
    BuildWorldPoseLOD(skeleton, 0, count, 0, lodCount, localPose, offset4x4, worldPose);
}

void SampleModelAnimationsAccelerated(model_instance& instance, int32 boneCount, const real32* offset4x4,
                                      local_pose& localPose, world_pose& worldPose)
{
    // An allowedError of 0 passes straight through to the LOD version.
    SampleModelAnimationsAcceleratedLOD(instance, boneCount, offset4x4, localPose, worldPose, 0.0f);
}

} // namespace granny
