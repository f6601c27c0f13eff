// One animated copy of a model: its skeleton and the ring of the controls that drive it.
#pragma once

#include "granny_file_info.h"
#include "granny_model_control_binding.h"

namespace granny
{

struct local_pose;
struct world_pose;

struct alignas(16) model_instance
{
    const model* Model;
    const skeleton* Skeleton;
    bone* Bones;
    int32 BoneCount;
    model_control_binding BindingSentinel;
    // Per-bone transforms for mirrored sampling; null until set, released with the instance.
    transform* MirrorTransformBuffer;
    model_instance* Prev;
    model_instance* Next;
    void* Reserved;
};

// Live instances, the sum of their bone counts, and the largest bone count seen.
struct model_instance_statistics
{
    int32 InstanceCount;
    int64 TotalBoneCount;
    int32 MaxBoneCount;
};
model_instance_statistics GetModelInstanceStatistics();

model_instance* InstantiateModel(const model& model);
void FreeModelInstance(model_instance* instance);
model_control_binding& GetModelBindingSentinel(const model_instance& instance);
const model* GetSourceModel(const model_instance& instance);
const skeleton* GetSourceSkeleton(const model_instance& instance);
void SetModelClock(const model_instance& instance, real32 t);

void AccumulateModelAnimationsLODSparse(model_instance& instance, int32 firstBone, int32 boneCount,
                                        local_pose& pose, real32 allowedError, const int32* sparseBoneArray);
void SampleModelAnimationsLODSparse(model_instance& instance, int32 firstBone, int32 boneCount, local_pose& pose,
                                    real32 allowedError, const int32* sparseBoneArray);
void SampleModelAnimationsAcceleratedLOD(model_instance& instance, int32 boneCount, const real32* offset4x4,
                                         local_pose& localPose, world_pose& worldPose, real32 allowedError);
void SampleModelAnimationsAccelerated(model_instance& instance, int32 boneCount, const real32* offset4x4,
                                      local_pose& localPose, world_pose& worldPose);

} // namespace granny
