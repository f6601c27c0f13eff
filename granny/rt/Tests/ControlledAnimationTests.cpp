// The controlled-animation builder, its level-of-detail sampling, root motion removal and the direct build.
#include <stdio.h>
#include <stdlib.h>

#include "GrannyAnimFixture.h"
#include "GrannyTestSupport.h"
#include "GrannyTestWriter.h"
#include "granny.h"
#include "granny_animation_binding.h"
#include "granny_control.h"
#include "granny_controlled_animation.h"
#include "granny_local_pose.h"
#include "granny_memory.h"
#include "granny_mirror_specification.h"
#include "granny_model_instance.h"
#include "granny_track_group.h"
#include "granny_world_pose.h"

namespace controlled_animation_tests
{

using granny::real32;
using granny::transform;
using ControlledAnimationTest = granny_test::RuntimeFixture;

// One instance of the fixture's model playing "walk" from clock 0.
struct CaPlayer
{
    // The fixture holds the skeleton, model, track group and animation the player binds to, and it
    // lives exactly as long as the player.
    granny_test::AnimFixture fixture;
    granny::model_instance* instance = nullptr;
    granny::control* control = nullptr;
    // Both poses are sized for three bones, matching the 0 to 3 range every sample uses.
    granny::local_pose* local = granny::NewLocalPose(3);
    granny::world_pose* world = granny::NewWorldPose(3);

    // Instantiates the model, targets track group 0 at the instance, sets LOD copying as asked
    // with an error scale of 1, and keeps the control. Tests that need other builder settings skip
    // this and assign instance and control themselves.
    void Play(bool copyLOD)
    {
        instance = granny::InstantiateModel(fixture.model);
        granny::controlled_animation_builder* builder = granny::BeginControlledAnimation(0.0f, fixture.animation);
        granny::SetTrackGroupTarget(*builder, 0, *instance);
        granny::SetTrackGroupLOD(*builder, 0, copyLOD, 1.0f);
        control = granny::EndControlledAnimation(builder);
    }
    // Sets the instance's clock, samples bones 0 to 3 into the local pose with the given allowed
    // error, and returns the root's transform. That reference points into local, so the next
    // sample overwrites it.
    const transform& Sample(real32 clock, real32 allowedError)
    {
        granny::SetModelClock(*instance, clock);
        granny::SampleModelAnimationsLODSparse(*instance, 0, 3, *local, allowedError, nullptr);
        return *granny::GetLocalPoseTransform(*local, 0);
    }
    const transform& Bone(int b) { return *granny::GetLocalPoseTransform(*local, b); }
    // The control is freed before the instance it is bound to, then both poses.
    ~CaPlayer()
    {
        granny::FreeControl(control);
        granny::FreeModelInstance(instance);
        granny::FreeLocalPose(local);
        granny::FreeWorldPose(world);
    }
};

TEST_F(ControlledAnimationTest, LODErrorsChooseTheTimeZeroValueTheBlendOrTheFullSample)
{
    CaPlayer player;
    player.fixture.UseLODErrors(); // root 0.5, spine 0.9
    player.Play(true);
    ASSERT_NE(player.control, nullptr);

    // allowedError 1: root (0.5 <= 0.8) takes its time-0 value; spine (0.9) is half-way towards it.
    player.Sample(0.5f, 1.0f);
    EXPECT_NEAR(player.Bone(0).Position[0], 0.0f, 1e-5f);
    // Spine y lies half-way between its time-0 value of 1 and its sampled 2, because 0.9 falls
    // half-way between 0.8 and 1.
    EXPECT_NEAR(player.Bone(1).Position[1], 1.5f, 1e-5f);
    // allowedError 0: everything sampled; the tail keeps its rest transform.
    player.Sample(0.5f, 0.0f);
    EXPECT_NEAR(player.Bone(0).Position[0], 1.0f, 1e-5f);
    EXPECT_NEAR(player.Bone(1).Position[1], 2.0f, 1e-5f);
    EXPECT_NEAR(player.Bone(2).Position[1], 1.0f, 1e-6f);

    real32 errorEnd, scaler;
    // For an allowed error of 0, errorEnd plus scaler must come to 0.
    granny::FindAllowedErrorNumbers(0.0f, errorEnd, scaler);
    EXPECT_EQ(errorEnd + scaler, 0.0f);
}

TEST_F(ControlledAnimationTest, VariableDeltaModeTakesRootMotionOutOfThePose)
{
    CaPlayer player;
    // AccumulationIsVDA on the track group takes the root's position and rotation out of the pose,
    // while its scale of 2 and the spine's y of 2 stay.
    player.fixture.group.AccumulationFlags = granny::AccumulationIsVDA;
    player.Play(false);
    const transform& root = player.Sample(0.5f, 0.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(root.Position[k], 0.0f);
    EXPECT_NEAR(root.Orientation[3], 1.0f, 1e-6f);
    EXPECT_NEAR(root.Orientation[2], 0.0f, 1e-6f);
    EXPECT_NEAR(root.ScaleShear[0][0], 2.0f, 1e-6f);
    EXPECT_NEAR(player.Bone(1).Position[1], 2.0f, 1e-5f);
}

// The single-control path writes world matrices straight from the tracks; it must agree with the local pose.
TEST_F(ControlledAnimationTest, DirectBuildMatchesTheLocalPosePath)
{
    // Both accumulation modes are compared: 0 keeps root motion in the pose, and AccumulationIsVDA
    // takes it out.
    for (int flags : {0, int(granny::AccumulationIsVDA)})
    {
        CaPlayer player;
        player.fixture.group.AccumulationFlags = flags;
        player.Play(false);
        // Identity with a translation of (5, 6, 7) in elements 12 to 14, which carries into every
        // bone's world matrix.
        alignas(16) real32 offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
        granny::SetModelClock(*player.instance, 0.25f);
        granny::SampleModelAnimationsAccelerated(*player.instance, 3, offset, *player.local, *player.world);
        // Copies are taken because the later BuildWorldPoseLOD writes into the same world pose.
        real32 direct[3][16], composites[3][16];
        memcpy(direct, granny::GetWorldPose4x4Array(*player.world), sizeof(direct));
        memcpy(composites, granny::GetWorldPoseComposite4x4Array(*player.world), sizeof(composites));
        // Root half-way to x 0.5 (or held at the origin when its motion is taken out), under the offset.
        EXPECT_NEAR(direct[0][12], flags ? 5.0f : 5.5f, 1e-5f);
        EXPECT_NEAR(direct[0][14], 7.0f, 1e-5f);

        // The local-pose path at the same clock is built under the same offset. All 16 elements of
        // each of the 3 bones are then compared, for both the world and the composite matrices.
        player.Sample(0.25f, 0.0f);
        granny::BuildWorldPoseLOD(player.fixture.skeleton, 0, 3, 0, 3, *player.local, offset, *player.world);
        for (int b = 0; b < 3; ++b)
            for (int k = 0; k < 16; ++k)
            {
                EXPECT_NEAR(direct[b][k], granny::GetWorldPose4x4(*player.world, b)[k], 1e-5f)
                    << "flags " << flags << " bone " << b << " element " << k;
                EXPECT_NEAR(composites[b][k], granny::GetWorldPoseComposite4x4(*player.world, b)[k], 1e-5f);
            }
    }
}

TEST_F(ControlledAnimationTest, BuilderErrorsFreeWhatTheyMade)
{
    granny_test::AnimFixture fixture;
    granny::model_instance* instance = granny::InstantiateModel(fixture.model);
    // The live count is taken after the instance exists, so each case must return to it whether or
    // not a control was made.
    long long live = s_Live;
    // Flags 1 with loop count -1 makes no control, and flags 1 with 3 keeps 3 loops. Flags 2 with
    // 0 gives 1 loop and forced clamping, and flags 0 with -5 gives 1 loop.
    struct
    {
        int flags, loopCount;
        bool made;
        int expectedLoops, clamped;
    } cases[] = {{1, -1, false, 0, 0}, {1, 3, true, 3, 0}, {2, 0, true, 1, 1}, {0, -5, true, 1, 0}};
    for (const auto& c : cases)
    {
        fixture.animation.Flags = c.flags;
        fixture.animation.DefaultLoopCount = c.loopCount;
        granny::controlled_animation_builder* builder = granny::BeginControlledAnimation(0.0f, fixture.animation);
        granny::SetTrackGroupTarget(*builder, 0, *instance);
        granny::control* control = granny::EndControlledAnimation(builder);
        EXPECT_EQ(control != nullptr, c.made) << c.flags << " " << c.loopCount;
        if (control)
        {
            EXPECT_EQ(control->LoopCount, c.expectedLoops);
            EXPECT_EQ((control->Flags & granny::ControlForceClampedLooping) != 0, bool(c.clamped));
            EXPECT_TRUE(granny::ControlHasEffect(*control));
            EXPECT_FALSE(granny::ControlIsRetargeted(*control));
            granny::FreeControl(control);
        }
        // The instance's binding ring holds only its sentinel again, so the freed or never-made
        // control leaves no binding on it.
        const granny::model_control_binding& ring = granny::GetModelBindingSentinel(*instance);
        EXPECT_EQ(ring.ModelNext, &ring);
        EXPECT_EQ(s_Live, live);
    }
    // The refused case logs a parameter check failure.
    EXPECT_TRUE(Logged("Parameter check failed"));

    // Setters refuse a track group the animation does not have.
    messages.clear();
    // The log was cleared just above, so the error count below covers only the three setters.
    // Flags 0 lets the control be made, as in the last case.
    fixture.animation.Flags = 0;
    granny::controlled_animation_builder* builder = granny::BeginControlledAnimation(0.0f, fixture.animation);
    // Track group indices 1, -1 and 3 all fall outside the animation's single group, so each
    // setter logs one error.
    granny::SetTrackGroupTarget(*builder, 1, *instance);
    granny::SetTrackGroupLOD(*builder, -1, true, 1.0f);
    granny::SetTrackGroupBasisTransform(*builder, 3, fixture.model, fixture.model);
    EXPECT_EQ(CountOf(granny::ErrorLogMessage), 3);
    // Group 0 keeps its unset target and its LODErrorScale of -1.
    EXPECT_EQ(builder->TrackGroups[0].TargetInstance, nullptr);
    EXPECT_EQ(builder->TrackGroups[0].LODErrorScale, -1.0f);
    // With no target nothing is bound, but the control is made.
    granny::control* control = granny::EndControlledAnimation(builder);
    ASSERT_NE(control, nullptr);
    // The control's binding ring holds only its sentinel.
    EXPECT_EQ(granny::GetControlBindingSentinel(*control).ControlNext, &granny::GetControlBindingSentinel(*control));
    granny::FreeControl(control);
    granny::FreeModelInstance(instance);
}

TEST_F(ControlledAnimationTest, RetargetedControlIsSampledThroughThePoseWithTheCorrection)
{
    CaPlayer player;
    granny_test::AnimFixture source;
    source.bones[1].Transform.Position[1] = 4.0f;
    // Play is bypassed so the basis transform can be set before the control is made. The player's
    // destructor still frees the instance and the control.
    player.instance = granny::InstantiateModel(player.fixture.model);
    granny::controlled_animation_builder* builder = granny::BeginControlledAnimation(0.0f, player.fixture.animation);
    granny::SetTrackGroupTarget(*builder, 0, *player.instance);
    granny::SetTrackGroupBasisTransform(*builder, 0, source.model, player.fixture.model);
    player.control = granny::EndControlledAnimation(builder);
    ASSERT_NE(player.control, nullptr);
    EXPECT_TRUE(granny::ControlIsRetargeted(*player.control));
    // Spine y 2 at half time, corrected by the target's rest 1 over the source's 4.
    player.Sample(0.5f, 0.0f);
    // The corrected y is 2 - 4 + 1 = -1.
    EXPECT_NEAR(player.Bone(1).Position[1], -1.0f, 1e-5f);
}

TEST_F(ControlledAnimationTest, MirroredControlReflectsThePoseAcrossItsAxis)
{
    CaPlayer player;
    // Every bone is its own partner and none is flipped, so only the reflection itself changes the
    // pose.
    granny::uint16 partner[3] = {0, 1, 2};
    granny::uint8 flip[3] = {0, 0, 0};
    granny::mirror_specification spec = {0, 3, partner, flip};
    player.instance = granny::InstantiateModel(player.fixture.model);
    granny::controlled_animation_builder* builder = granny::BeginControlledAnimation(0.0f, player.fixture.animation);
    granny::SetTrackGroupTarget(*builder, 0, *player.instance);
    builder->TrackGroups[0].MirrorSpecification = &spec;
    player.control = granny::EndControlledAnimation(builder);
    ASSERT_NE(player.control, nullptr);
    EXPECT_TRUE(granny::ControlIsMirrored(*player.control));

    // Without the instance's transform buffer the mirror cannot run: reported, nothing sampled.
    player.Sample(0.5f, 0.0f);
    EXPECT_TRUE(Logged("Parameter check failed"));
    // With the sample refused, the root's x reads 0.
    EXPECT_NEAR(player.Bone(0).Position[0], 0.0f, 1e-6f);

    // A 16-byte-aligned buffer of three transforms, one per bone, lets the mirror run.
    player.instance->MirrorTransformBuffer =
        static_cast<transform*>(GrannyAllocate(16, 3 * sizeof(transform), granny::AllocationGeneral));
    player.Sample(0.5f, 0.0f);
    // The root's sampled x of 1 comes back reflected as -1.
    EXPECT_NEAR(player.Bone(0).Position[0], -1.0f, 1e-5f);
    EXPECT_NEAR(player.Bone(1).Position[1], 2.0f, 1e-5f); // on the mirror plane: unchanged
}

TEST_F(ControlledAnimationTest, PlaysAnAnimationReadFromAFile)
{
    granny_test::AnimFixture fixture;
    // One of each fixture object goes into a file_info, which is written to bytes and read back.
    granny::skeleton* skeletons[1] = {&fixture.skeleton};
    granny::model* models[1] = {&fixture.model};
    granny::animation* animations[1] = {&fixture.animation};
    granny::file_info info = {};
    info.SkeletonsCount = 1;
    info.Skeletons = skeletons;
    info.ModelsCount = 1;
    info.Models = models;
    info.TrackGroupsCount = 1;
    info.TrackGroups = fixture.groups;
    info.AnimationsCount = 1;
    info.Animations = animations;
    std::vector<unsigned char> bytes = granny_test::WriteTestFile(granny::FileInfoType, &info, {}).Bytes;
    // Seeds for the playback fuzz program, on request.
    if (const char* dir = getenv("GRANNY_FUZZ_SEED_DIR"))
        if (FILE* seed = fopen((std::string(dir) + "/hero.gr2").c_str(), "wb"))
        {
            fwrite(bytes.data(), 1, bytes.size(), seed);
            fclose(seed);
        }

    // The file is read from memory, so the animation played below is the one loaded from the
    // bytes, not the fixture's.
    granny_test::MemoryReader reader(bytes);
    granny_file* file = GrannyReadEntireFileFromReader(&reader.Base);
    ASSERT_NE(file, nullptr);
    granny_file_info* loaded = GrannyGetFileInfo(file);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->AnimationsCount, 1);
    granny_model_instance* instance = GrannyInstantiateModel(loaded->Models[0]);
    int group = -1;
    // The track group is looked up by the name HERO.
    ASSERT_TRUE(GrannyFindTrackGroupForModel(loaded->Animations[0], "HERO", &group));
    granny_controlled_animation_builder* builder = GrannyBeginControlledAnimation(0.0f, loaded->Animations[0]);
    GrannySetTrackGroupTarget(builder, group, instance);
    granny_control* control = GrannyEndControlledAnimation(builder);
    ASSERT_NE(control, nullptr);
    granny_local_pose* local = GrannyNewLocalPose(3);
    // This world pose has no composite array; only its 4x4 matrices are read.
    granny_world_pose* world = GrannyNewWorldPoseNoComposite(3);
    GrannySetModelClock(instance, 0.75f);
    GrannySampleModelAnimationsAccelerated(instance, 3, nullptr, local, world);
    // Root x at clock 0.75 is 1.5, twice the clock, just as it was 1 at 0.5 in the tests above.
    EXPECT_NEAR(GrannyGetWorldPose4x4(world, 0)[12], 1.5f, 1e-5f);
    // Exactly one binding is in use after the sample.
    EXPECT_EQ(granny::GetAnimationBindingCacheStatus().CurrentUsedBindingCount, 1);

    // Freeing the file while its binding is in use is reported; the binding goes with the instance.
    GrannyFreeFile(file);
    EXPECT_TRUE(Logged("FlushBindingsInMemoryRange() tried to flush a binding still in use."));
    // The instance is freed before the control. Once every object is gone, the cache holds no
    // bindings and the live count is zero.
    GrannyFreeModelInstance(instance);
    GrannyFreeControl(control);
    GrannyFreeWorldPose(world);
    GrannyFreeLocalPose(local);
    EXPECT_EQ(granny::GetAnimationBindingCacheStatus().CurrentTotalBindingCount, 0);
    EXPECT_EQ(s_Live, 0);
}

} // namespace controlled_animation_tests
