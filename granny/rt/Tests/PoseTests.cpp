// Skeletons, model instances, local and world poses, mesh bindings and the accelerated sampling path.
#include <math.h>
#include <string.h>

#include "GrannyTestSupport.h"
#include "granny_control.h"
#include "granny_local_pose.h"
#include "granny_math.h"
#include "granny_mesh_binding.h"
#include "granny_model_instance.h"
#include "granny_skeleton.h"
#include "granny_world_pose.h"

namespace pose_tests
{
namespace
{

using granny::real32;
using granny::transform;
using PoseTest = granny_test::RuntimeFixture;

// Four bones in a chain, one per world-pose builder: identity, position, position and orientation, full.
struct PsSkeleton
{
    // Bone i's parent is i - 1, so the bones form one chain under bone 0, whose parent is -1.
    granny::bone bones[4] = {};
    granny::skeleton skeleton = {};
    granny::model model = {};

    PsSkeleton()
    {
        const char* names[4] = {"root", "arm", "hand", "finger"};
        // s = sqrt(0.5) makes (0,0,s,s) a quarter turn about z and (s,0,0,s) a quarter turn about
        // x; both are unit quaternions.
        const real32 s = sqrtf(0.5f);
        for (int i = 0; i < 4; ++i)
        {
            granny::bone& bone = bones[i];
            bone.Name = const_cast<char*>(names[i]);
            bone.ParentIndex = i - 1;
            granny::MakeIdentity(bone.Transform);
            // InverseWorldTransform is set to the identity: diagonal entries 0, 5, 10 and 15 of
            // the 4x4 are 1.
            memset(bone.InverseWorldTransform, 0, sizeof(bone.InverseWorldTransform));
            for (int k = 0; k < 4; ++k)
                bone.InverseWorldTransform[k * 5] = 1.0f;
            // LOD errors fall 10, 6, 2, -2 down the chain, and the LOD tests below rely on these
            // values.
            bone.LODError = 10.0f - 4.0f * real32(i);
        }
        // Bone 1 moves 2 along x. Bone 2 moves 1 along y and turns about z. Bone 3 moves -1 along
        // z, turns about x and adds scale/shear 3 and 0.5 in its first row.
        bones[1].Transform.Position[0] = 2;
        bones[1].Transform.Flags = granny::HasPosition;
        bones[2].Transform.Position[1] = 1;
        bones[2].Transform.Orientation[2] = s, bones[2].Transform.Orientation[3] = s;
        bones[2].Transform.Flags = granny::HasPosition | granny::HasOrientation;
        bones[3].Transform.Position[2] = -1;
        bones[3].Transform.Orientation[0] = s, bones[3].Transform.Orientation[3] = s;
        bones[3].Transform.ScaleShear[0][0] = 3;
        bones[3].Transform.ScaleShear[0][1] = 0.5f;
        bones[3].Transform.Flags = 7;
        skeleton.Name = const_cast<char*>("body");
        skeleton.BonesCount = 4;
        skeleton.Bones = bones;
        model.Name = const_cast<char*>("body");
        model.Skeleton = &skeleton;
        granny::MakeIdentity(model.InitialPlacement);
    }
};

// v' = position + R(q) (S v), written out without the runtime's helpers.
void PsApply(const transform& t, const double* v, double* out)
{
    // The scale/shear is applied first as a row-by-vector product, then the rotation, then the
    // position is added.
    double s[3];
    for (int r = 0; r < 3; ++r)
        s[r] = t.ScaleShear[r][0] * v[0] + t.ScaleShear[r][1] * v[1] + t.ScaleShear[r][2] * v[2];
    double x = t.Orientation[0], y = t.Orientation[1], z = t.Orientation[2], w = t.Orientation[3];
    // v + 2w (u x v) + 2 u x (u x v)
    double c1[3] = {y * s[2] - z * s[1], z * s[0] - x * s[2], x * s[1] - y * s[0]};
    // With u as the quaternion's vector part, c1 = u x s and c2 = u x c1. A unit quaternion
    // rotates s to s + 2w c1 + 2 c2.
    double c2[3] = {y * c1[2] - z * c1[1], z * c1[0] - x * c1[2], x * c1[1] - y * c1[0]};
    for (int i = 0; i < 3; ++i)
        out[i] = t.Position[i] + s[i] + 2 * w * c1[i] + 2 * c2[i];
}

// The world matrix of bone i must carry points of its space as the chain of rest transforms and the offset do.
void PsExpectRestWorld(const PsSkeleton& body, const real32* offset, const granny::world_pose& pose)
{
    // The origin checks the translation alone; the other points also check each axis and a mixed
    // direction.
    const double points[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, -2, 3}};
    for (int bone = 0; bone < 4; ++bone)
    {
        const real32* world = granny::GetWorldPose4x4(pose, bone);
        ASSERT_NE(world, nullptr);
        for (const auto& p : points)
        {
            double v[3] = {p[0], p[1], p[2]};
            // The point is carried up from the bone to the root, applying each ancestor's rest
            // transform in turn.
            for (int b = bone; b >= 0; --b)
            {
                double next[3];
                PsApply(body.bones[b].Transform, v, next);
                memcpy(v, next, sizeof(v));
            }
            for (int c = 0; c < 3; ++c)
            {
                // Matrices are read with rows as axes and the translation in elements 12 to 14, so
                // a point p maps to row3 + p0 row0 + p1 row1 + p2 row2.
                double expected = offset[12 + c] + v[0] * offset[c] + v[1] * offset[4 + c] + v[2] * offset[8 + c];
                double actual = world[12 + c] + p[0] * world[c] + p[1] * world[4 + c] + p[2] * world[8 + c];
                EXPECT_NEAR(actual, expected, 1e-4) << "bone " << bone << " component " << c;
            }
        }
    }
}

TEST_F(PoseTest, InstanceWithoutControlsGivesTheRestPoseUnderTheOffset)
{
    PsSkeleton body;
    granny::model_instance* instance = granny::InstantiateModel(body.model);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(granny::GetSourceSkeleton(*instance), &body.skeleton);
    granny::local_pose* local = granny::NewLocalPose(4);
    granny::world_pose* world = granny::NewWorldPose(4);
    ASSERT_TRUE(local && world);

    // A rotation about y with a move, stored at an address that is not 16-byte aligned.
    alignas(16) real32 storage[20] = {};
    // offset starts 4 bytes into 16-aligned storage, so it is not 16-byte aligned.
    real32* offset = storage + 1;
    // These rows send x to -z, keep y, send z to x, and then move by (5, -6, 7).
    const real32 rows[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, -6, 7, 1};
    memcpy(offset, rows, sizeof(rows));
    // With no bound control and an allowed error of 0, sampling gives the rest pose placed by
    // offset.
    granny::SampleModelAnimationsAcceleratedLOD(*instance, 4, offset, *local, *world, 0.0f);
    PsExpectRestWorld(body, offset, *world);
    // Composites: InverseWorldTransform (the identity here) times the world matrix.
    EXPECT_EQ(memcmp(granny::GetWorldPoseComposite4x4(*world, 3), granny::GetWorldPose4x4(*world, 3), 64), 0);

    // A null offset places the pose as the identity matrix does.
    granny::SampleModelAnimationsAccelerated(*instance, 4, nullptr, *local, *world);
    PsExpectRestWorld(body, granny::GlobalIdentity4x4, *world);

    // Bones 4 and -1 are outside the four bones and give null.
    EXPECT_EQ(granny::GetWorldPose4x4(*world, 4), nullptr);
    EXPECT_EQ(granny::GetWorldPose4x4(*world, -1), nullptr);
    // The statistics count live instances: 1 now and 0 after the free.
    EXPECT_EQ(granny::GetModelInstanceStatistics().InstanceCount, 1);
    granny::FreeWorldPose(world);
    granny::FreeLocalPose(local);
    granny::FreeModelInstance(instance);
    EXPECT_EQ(granny::GetModelInstanceStatistics().InstanceCount, 0);
    EXPECT_EQ(s_Live, 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PoseTest, FillThresholdAndTraversalIds)
{
    PsSkeleton body;
    body.bones[0].Transform.Position[0] = 10;
    body.bones[0].Transform.Flags = granny::HasPosition;
    granny::local_pose* pose = granny::NewLocalPose(1);
    ASSERT_NE(pose, nullptr);
    // A new local pose's fill threshold is 0.2.
    EXPECT_FLOAT_EQ(granny::GetLocalPoseFillThreshold(*pose), 0.2f);
    transform sample = body.bones[0].Transform;
    sample.Position[0] = 2;
    struct
    {
        // Weights 0.5 and 1 are at or over the threshold and give the sample's 2. Weight 0.1 is
        // under it, so the rest value 10 fills up to the threshold: (0.1*2 + 0.1*10)/0.2 = 6.
        float weight, position;
    } cases[] = {{0.5f, 2.0f}, {0.1f, (0.1f * 2 + 0.1f * 10) / 0.2f}, {1.0f, 2.0f}};
    for (const auto& c : cases)
    {
        // Begin and End both name the range starting at bone 0 with a count of 1.
        granny::BeginLocalPoseAccumulation(*pose, 0, 1, nullptr);
        granny::AccumulateLocalTransform(*pose, 0, 0, c.weight, body.skeleton, 0, sample);
        granny::EndLocalPoseAccumulationLOD(*pose, 0, 1, 0, 1, body.skeleton, 0.0f, nullptr);
        EXPECT_FLOAT_EQ(granny::GetLocalPoseTransform(*pose, 0)->Position[0], c.position) << c.weight;
    }
    // An entry untouched in this accumulation takes the rest transform.
    granny::BeginLocalPoseAccumulation(*pose, 0, 1, nullptr);
    // Nothing was accumulated between Begin and End, so the entry takes bone 0's rest position of
    // 10.
    granny::EndLocalPoseAccumulationLOD(*pose, 0, 1, 0, 1, body.skeleton, 0.0f, nullptr);
    EXPECT_EQ(granny::GetLocalPoseTransform(*pose, 0)->Position[0], 10.0f);

    // Traversal id -1 wraps to 1 and clears every entry's id.
    pose->TraversalID = -1;
    // The pose id -1 and an entry id of 1 set up the wrap. Begin moves the pose to 1 and resets
    // the entry to 0, so the old id cannot match the new one.
    pose->Transforms[0].TraversalID = 1;
    granny::BeginLocalPoseAccumulation(*pose, 0, 1, nullptr);
    EXPECT_EQ(pose->TraversalID, 1);
    EXPECT_EQ(pose->Transforms[0].TraversalID, 0);

    // Quaternion modes: inverted, and the rest pose's hemisphere.
    transform flipped = sample;
    // (0,0,0,-1) is the same rotation as the rest's identity. Neighborhooded blending flips it to
    // w = +1, next to the rest; inverted blending stores the unflipped w = 1 sample as -1.
    flipped.Orientation[3] = -1;
    granny::AccumulateLocalTransform(*pose, 0, 0, 1.0f, body.skeleton, granny::BlendQuaternionNeighborhooded, flipped);
    EXPECT_EQ(pose->Transforms[0].Transform.Orientation[3], 1.0f);
    granny::BeginLocalPoseAccumulation(*pose, 0, 1, nullptr);
    granny::AccumulateLocalTransform(*pose, 0, 0, 1.0f, body.skeleton, granny::BlendQuaternionInverted, sample);
    EXPECT_EQ(pose->Transforms[0].Transform.Orientation[3], -1.0f);
    granny::FreeLocalPose(pose);
}

TEST_F(PoseTest, SkeletonLookupsAndLODCounts)
{
    PsSkeleton body;
    granny::int32 index = -7;
    // A hit writes the bone's index: 2 for hand.
    EXPECT_TRUE(granny::FindBoneByName(&body.skeleton, "hand", index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(granny::FindBoneByName(&body.skeleton, "tail", index));
    // A miss leaves the index at the bone count, 4, while a null skeleton leaves it untouched.
    EXPECT_EQ(index, 4);
    index = -7;
    EXPECT_FALSE(granny::FindBoneByName(nullptr, "hand", index));
    EXPECT_EQ(index, -7);

    // LOD errors 10, 6, 2, -2; errorEnd is 0.8 of the allowed error.
    body.skeleton.LODType = 1;
    // With LODType 1, allowed 5 gives a bound of 0.8 x 5 = 4 and keeps the bones with errors 10
    // and 6. Allowed 100 (a bound of 80) keeps none, and allowed 0 keeps all 4. LODType 0 keeps
    // all 4, and a null skeleton gives 0 with a parameter-check log.
    EXPECT_EQ(granny::GetBoneCountForLOD(&body.skeleton, 0.0f), 4);
    EXPECT_EQ(granny::GetBoneCountForLOD(&body.skeleton, 5.0f), 2);
    EXPECT_EQ(granny::GetBoneCountForLOD(&body.skeleton, 100.0f), 0);
    body.skeleton.LODType = 0;
    EXPECT_EQ(granny::GetBoneCountForLOD(&body.skeleton, 5.0f), 4);
    EXPECT_EQ(granny::GetBoneCountForLOD(nullptr, 5.0f), 0);
    EXPECT_TRUE(Logged("Parameter check failed"));
}

TEST_F(PoseTest, MeshBindingMapsMissingBonesToBoneZero)
{
    // other renames its bone 0 to finger, so it has finger at both index 0 and index 3.
    PsSkeleton body, other;
    other.bones[0].Name = const_cast<char*>("finger");
    granny::bone_binding bindings[2] = {};
    bindings[0].BoneName = const_cast<char*>("finger");
    bindings[1].BoneName = const_cast<char*>("tail");
    granny::mesh mesh = {};
    mesh.BoneBindingsCount = 2;
    mesh.BoneBindings = bindings;

    granny::mesh_binding* binding = granny::NewMeshBinding(mesh, body.skeleton, body.skeleton);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(granny::GetMeshBindingBoneCount(*binding), 2);
    // finger is bone 3 of body. tail is in neither skeleton, so it maps to bone 0 and logs an
    // error naming the ToSkeleton.
    EXPECT_EQ(granny::GetMeshBindingToBoneIndices(*binding)[0], 3);
    EXPECT_EQ(granny::GetMeshBindingToBoneIndices(*binding)[1], 0);
    EXPECT_TRUE(Logged("NewMeshBinding: Unable to find bone: 'tail' in the ToSkeleton"));
    granny::FreeMeshBinding(binding);

    // Here From is other: its finger lookup gives 0, the first of its two matches, while To still
    // gives 3. The missing tail is now also reported for the FromSkeleton.
    binding = granny::NewMeshBinding(mesh, other.skeleton, body.skeleton);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(granny::GetMeshBindingFromBoneIndices(*binding)[0], 0);
    EXPECT_EQ(granny::GetMeshBindingToBoneIndices(*binding)[0], 3);
    EXPECT_TRUE(Logged("NewMeshBinding: Unable to find bone: 'tail' in the FromSkeleton"));
    granny::FreeMeshBinding(binding);
    EXPECT_EQ(s_Live, 0);
}

// A binding that accumulates a move of (1, 0, 0) into every bone it is asked for.
struct PsProbe
{
    // These statics let the tests see what the sampler called: s_Accumulated holds the last count
    // passed in, s_Direct counts direct builds, and s_Mirrored is what Mirrored returns.
    static inline int s_Accumulated = -1;
    static inline int s_Direct = 0;
    static inline bool s_Mirrored = false;

    static void Accumulate(granny::model_control_binding& binding, granny::int32 first, granny::int32 count,
                           granny::local_pose& pose, real32, const granny::int32*)
    {
        s_Accumulated = count;
        // Each bone in the range gets its instance transform moved +1 in x, accumulated at full
        // weight.
        for (granny::int32 i = first; i < first + count; ++i)
        {
            transform t = binding.ModelInstance->Bones[i].Transform;
            t.Position[0] += 1;
            t.Flags |= granny::HasPosition;
            granny::AccumulateLocalTransform(pose, i, i, 1.0f, *binding.ModelInstance->Skeleton, 0, t);
        }
    }
    static void Direct(granny::model_control_binding&, granny::int32, const real32*, granny::world_pose&, real32)
    {
        ++s_Direct;
    }
    // Returning true sends sampling through the local pose and Accumulate instead of Direct, as
    // the test below shows.
    static bool Mirrored(granny::model_control_binding&) { return s_Mirrored; }
};

TEST_F(PoseTest, LODPathSamplesOnlyBonesAboveTheAllowedError)
{
    PsSkeleton body;
    // LODType 1 turns on the LOD bone counts seen in the lookup test.
    body.skeleton.LODType = 1;
    granny::model_instance* instance = granny::InstantiateModel(body.model);
    granny::control* control = granny::CreateControl(0.0f, 1.0f);
    granny::model_control_callbacks callbacks = {};
    callbacks.AccumulateBindingState = &PsProbe::Accumulate;
    callbacks.BuildBindingDirect = &PsProbe::Direct;
    callbacks.ControlIsMirrored = &PsProbe::Mirrored;
    ASSERT_NE(granny::CreateModelControlBinding(callbacks, *control, *instance, true, nullptr), nullptr);
    granny::local_pose* local = granny::NewLocalPose(4);
    granny::world_pose* world = granny::NewWorldPoseNoComposite(4);

    // One full-weight animation goes straight to the world pose.
    PsProbe::s_Mirrored = false;
    // Unmirrored, with one full-weight control, the sampler calls Direct once.
    granny::SampleModelAnimationsAcceleratedLOD(*instance, 4, nullptr, *local, *world, 5.0f);
    EXPECT_EQ(PsProbe::s_Direct, 1);

    // Through the local pose: bones 2 and 3 (errors 2 and -2, below 0.8 x 5) keep their rest transforms.
    PsProbe::s_Mirrored = true;
    // Allowed error 5 keeps bones 0 and 1 (errors 10 and 6 are over 4). Bone 0 ends at x 1 and
    // bone 1 at 1 + 2 + 1 = 4. Bone 2 keeps its rest move (0, 1, 0) under bone 1, so it sits at
    // (4, 1).
    granny::SampleModelAnimationsAcceleratedLOD(*instance, 4, nullptr, *local, *world, 5.0f);
    EXPECT_EQ(PsProbe::s_Accumulated, 2);
    EXPECT_NEAR(granny::GetWorldPose4x4(*world, 0)[12], 1.0f, 1e-6f);
    EXPECT_NEAR(granny::GetWorldPose4x4(*world, 1)[12], 4.0f, 1e-6f);
    EXPECT_NEAR(granny::GetWorldPose4x4(*world, 2)[12], 4.0f, 1e-6f);
    EXPECT_NEAR(granny::GetWorldPose4x4(*world, 2)[13], 1.0f, 1e-6f);

    // Without an allowed error every bone is sampled.
    granny::SampleModelAnimationsAcceleratedLOD(*instance, 4, nullptr, *local, *world, 0.0f);
    EXPECT_EQ(PsProbe::s_Accumulated, 4);

    // A control without weight has no effect: the rest pose.
    granny::SetControlWeight(*control, 0.0f);
    // With weight 0, bone 1 sits at its rest x of 2.
    granny::SampleModelAnimationsAcceleratedLOD(*instance, 4, nullptr, *local, *world, 0.0f);
    EXPECT_NEAR(granny::GetWorldPose4x4(*world, 1)[12], 2.0f, 1e-6f);

    granny::FreeModelInstance(instance);
    // Freeing the instance unlinks its binding from the control, so the control's binding ring
    // points back at its own sentinel.
    EXPECT_EQ(granny::GetControlBindingSentinel(*control).ControlNext, &granny::GetControlBindingSentinel(*control));
    granny::FreeControl(control);
    granny::FreeWorldPose(world);
    granny::FreeLocalPose(local);
}

} // namespace
} // namespace pose_tests
