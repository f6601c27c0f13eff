// One model-space 4x4 per bone, with the skinning composite per bone when asked for, and its builders.
#pragma once

#include "granny_file_info.h"

namespace granny
{

struct local_pose;

// The header sits at the start of its own block, and both arrays point into that same block.
struct world_pose
{
    // Fixed at creation; the accessors test indices against it.
    int32 BoneCount;
    // Points to BoneCount rows of 16 floats, with bone i at row i.
    real32 (*WorldTransformBuffer)[16];
    // Null for a pose made without composites.
    real32 (*CompositeTransformBuffer)[16];
};

// compositeFlag 0 gives a composite array, 1 none.
int32 GetResultingWorldPoseSize(int32 boneCount, int32 compositeFlag);
// memory must hold at least GetResultingWorldPoseSize bytes. Returns null when the size check or
// placement fails.
world_pose* NewWorldPoseInPlace(int32 boneCount, int32 compositeFlag, void* memory);
// The pose gets both arrays.
world_pose* NewWorldPose(int32 boneCount);
// The pose gets world matrices only; composite accessors then return null.
world_pose* NewWorldPoseNoComposite(int32 boneCount);
// Frees a pose from NewWorldPose or NewWorldPoseNoComposite.
void FreeWorldPose(world_pose* pose);
int32 GetWorldPoseBoneCount(const world_pose& pose);
real32* GetWorldPose4x4(const world_pose& pose, int32 boneIndex);
real32* GetWorldPoseComposite4x4(const world_pose& pose, int32 boneIndex);
real32* GetWorldPose4x4Array(const world_pose& pose);
real32* GetWorldPoseComposite4x4Array(const world_pose& pose);

void BuildWorldPoseNoCompositeLOD(const skeleton& skeleton, int32 firstBone, int32 boneCount, int32 firstValid,
                                  int32 validCount, const local_pose& localPose, const real32* offset4x4,
                                  world_pose& worldPose);
// Builds the world matrices, then the composites when the pose has them.
void BuildWorldPoseLOD(const skeleton& skeleton, int32 firstBone, int32 boneCount, int32 firstValid,
                       int32 validCount, const local_pose& localPose, const real32* offset4x4,
                       world_pose& worldPose);
void BuildWorldPoseComposites(const skeleton& skeleton, int32 firstBone, int32 boneCount, world_pose& worldPose);
void BuildRestWorldPose(const skeleton& skeleton, int32 firstBone, int32 boneCount, const real32* offset4x4,
                        world_pose& worldPose);

// Bone builders: the local matrix first, then the parent.
typedef void build_identity_world_pose_only(const real32* parent, real32* out);
// Only the translation changes from the parent.
typedef void build_position_world_pose_only(const real32* position, const real32* parent, real32* out);
typedef void build_position_orientation_world_pose_only(const real32* position, const real32* orientation,
                                                        const real32* parent, real32* out);
typedef void build_full_world_pose_only(const transform& t, const real32* parent, real32* out);
// The inverse rest matrix comes first, then the bone's world matrix.
typedef void build_single_composite_from_world_pose(const real32* inverseWorld, const real32* world, real32* out);

void BuildIdentityWorldPoseOnly_Generic(const real32* parent, real32* out);
void BuildPositionWorldPoseOnly_Generic(const real32* position, const real32* parent, real32* out);
void BuildPositionOrientationWorldPoseOnly_Generic(const real32* position, const real32* orientation,
                                                   const real32* parent, real32* out);
void BuildFullWorldPoseOnly_Generic(const transform& t, const real32* parent, real32* out);
void BuildSingleCompositeFromWorldPose_Generic(const real32* inverseWorld, const real32* world, real32* out);

// Each pointer starts at its _Generic version and may be replaced at run time.
extern build_identity_world_pose_only* BuildIdentityWorldPoseOnly;
extern build_position_world_pose_only* BuildPositionWorldPoseOnly;
extern build_position_orientation_world_pose_only* BuildPositionOrientationWorldPoseOnly;
extern build_full_world_pose_only* BuildFullWorldPoseOnly;
extern build_single_composite_from_world_pose* BuildSingleCompositeFromWorldPose;

// The four-way choice by the transform's flags.
void ComposeWorldMatrix(const transform& t, const real32* parent, real32* out);

} // namespace granny
