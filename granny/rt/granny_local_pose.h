// One accumulated transform per bone, built by blending the samples of every active control.
#pragma once

#include "granny_file_info.h"
#include "granny_transform.h"

namespace granny
{

// Chooses the sign of a sample's orientation weight in AccumulateLocalTransform; other values
// blend directly.
enum quaternion_mode
{
    BlendQuaternionDirectly = 0,
    BlendQuaternionInverted = 1,
    BlendQuaternionNeighborhooded = 2,
    BlendQuaternionAccumNeighborhooded = 3,
};

struct local_pose_transform
{
    // Sum of sample weights this pass; the end pass divides position and scale-shear by it.
    real32 Weight;
    int32 Count;
    transform Transform;
    // An entry counts as written this pass only while this equals the pose's TraversalID.
    int32 TraversalID;
};

struct local_pose
{
    int32 BoneCount;
    local_pose_transform* Transforms;
    // New poses start at 0.2; entries summing less weight are topped up with the rest transform.
    real32 FillThreshold;
    // Advanced by each BeginLocalPoseAccumulation.
    int32 TraversalID;
    void* Reserved;
};

int32 GetResultingLocalPoseSize(int32 boneCount);
local_pose* NewLocalPoseInPlace(int32 boneCount, void* memory);
local_pose* NewLocalPose(int32 boneCount);
void FreeLocalPose(local_pose* pose);
int32 GetLocalPoseBoneCount(const local_pose& pose);
real32 GetLocalPoseFillThreshold(const local_pose& pose);
void SetLocalPoseFillThreshold(local_pose& pose, real32 threshold);
transform* GetLocalPoseTransform(const local_pose& pose, int32 boneIndex);

void BeginLocalPoseAccumulation(local_pose& pose, int32 firstBone, int32 boneCount, const int32* sparseBoneArray);
void AccumulateLocalTransform(local_pose& pose, int32 entryIndex, int32 skeletonBoneIndex, real32 weight,
                              const skeleton& skeleton, int32 mode, const transform& t);
void EndLocalPoseAccumulationLOD(local_pose& pose, int32 firstBone, int32 boneCount, int32 firstValid,
                                 int32 validCount, const skeleton& skeleton, real32 allowedError,
                                 const int32* sparseBoneArray);

} // namespace granny
