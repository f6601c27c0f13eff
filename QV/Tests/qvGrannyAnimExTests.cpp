// Animation channels of skinned model-runtime objects, the world-pose pool and the per-frame buffer switch.
#include <gtest/gtest.h>

#include "GrannyAnimFixture.h"
#include "GrannyTestSupport.h"
#include "granny_control.h"
#include "granny_model_instance.h"
#include "granny_world_pose.h"
#include "qvGrannyRenderObj_AnimEx.h"
#include "qvGrannyWorldPosePool.h"

namespace qvGrannyAnimExTests
{

using AnimExTest = granny_test::RuntimeFixture;

ZEK::AnimChannel AxChannel(int id, int flags = 0)
{
    ZEK::AnimChannel channel;
    channel.state = int16_t(id);
    channel.flags = int16_t(flags);
    return channel;
}

TEST(GrannyAnimEx, LocalClockFollowsSpeedRampsOffsetsAndPlayOnce)
{
    struct
    {
        int speed, speedChange, rampStart, rampLength, flags, offset, modifier, duration, now, expected;
    } cases[] = {
        {100, 100, 0, 1000, 0, 0, 100, 100000, 1000, 1500},  // trapezoid up to the end of the ramp
        {100, 100, 0, 1000, 0, 0, 100, 100000, 2000, 3500},  // then full speed
        {100, 100, 0, 1000, 0, 0, 100, 100000, 500, 625},    // inside the ramp: average of 100 and 150
        {100, 0, 0, 0, 0, 0, 50, 100000, 1000, 500},         // speed modifier 50: half speed
        {100, 0, 0, 0, 0, 250, 100, 1000, 2100, 350},        // start offset, looped
        {100, 0, 0, 0, ZEK::eReverse, 0, 100, 1000, 300, 700},
        {100, 0, 0, 0, ZEK::eNotLooping, 0, 100, 1000, 1500, 999}, // play-once past its end holds the last ms
        {100, 0, 0, 0, ZEK::eNotLooping | ZEK::eReverse, 0, 100, 1000, 1500, 1},
        {100, 0, 0, 0, ZEK::eNotLooping, 0, 100, 1000, 400, 400},
        {100, 0, 1000, 0, ZEK::eNotLooping, 0, 100, 1000, 995, -5}, // just before its start: not the last ms
        {100, 0, 1000, 0, ZEK::eReverse, 0, 100, 1000, 995, 1005},
        {100, 0, 0, 0, 0, 0, 100, 0, 400, 0}, // no duration
        {30000, 0, 0, 0, 0, 0, 1000, 7, 2000000000, 2000000000LL * 3000 % 7},
    };
    for (const auto& c : cases)
    {
        ZEK::AnimChannel channel = AxChannel(1, c.flags);
        channel.phase = c.offset;
        channel.speed[0] = int16_t(c.speed);
        channel.speed[1] = int16_t(c.speedChange);
        channel.tSpeed[0] = c.rampStart;
        channel.tSpeed[1] = c.rampLength;
        EXPECT_EQ(QV::GrannyRenderObj_AnimEx::ComputeLocalClock(channel, c.duration, c.modifier, c.now), c.expected)
            << "now " << c.now << " flags " << c.flags;
    }
}

TEST(GrannyAnimEx, PoolKeepsPosesUntilItHoldsOver128KiB)
{
    QV::GrannyWorldPosePool::FreeAll();
    const long long base = QV::GrannyWorldPosePool::GetByteCount();
    std::vector<granny_world_pose*> poses;
    for (int i = 0; i < 2; ++i)
        poses.push_back(QV::GrannyWorldPosePool::Allocate(40));
    EXPECT_EQ(QV::GrannyWorldPosePool::GetByteCount(), base + 2 * 40 * 64);
    // Under the limit both go back on the free list and are handed out again.
    QV::GrannyWorldPosePool::Free(poses[0]);
    QV::GrannyWorldPosePool::Free(poses[1]);
    EXPECT_EQ(QV::GrannyWorldPosePool::GetFreeCount(), 2u);
    granny_world_pose* again = QV::GrannyWorldPosePool::Allocate(40);
    EXPECT_TRUE(again == poses[0] || again == poses[1]);
    EXPECT_EQ(GrannyGetWorldPoseBoneCount(again), 40);
    QV::GrannyWorldPosePool::Free(again);
    QV::GrannyWorldPosePool::FreeAll();
    poses.clear();

    // Over the limit: the first 40-bone pose is kept (none free yet), the second destroyed.
    while (QV::GrannyWorldPosePool::GetByteCount() - base <= QV::GrannyWorldPosePool::kKeepLimit + 64 * 40)
        poses.push_back(QV::GrannyWorldPosePool::Allocate(40));
    granny_world_pose* other = QV::GrannyWorldPosePool::Allocate(7);
    QV::GrannyWorldPosePool::Free(poses.back());
    poses.pop_back();
    EXPECT_EQ(QV::GrannyWorldPosePool::GetFreeCount(), 1u);
    const long long held = QV::GrannyWorldPosePool::GetByteCount();
    QV::GrannyWorldPosePool::Free(poses.back());
    poses.pop_back();
    EXPECT_EQ(QV::GrannyWorldPosePool::GetFreeCount(), 1u);
    EXPECT_EQ(QV::GrannyWorldPosePool::GetByteCount(), held - 40 * 64);
    // A pose of another size is kept.
    QV::GrannyWorldPosePool::Free(other);
    EXPECT_EQ(QV::GrannyWorldPosePool::GetFreeCount(), 2u);
    QV::GrannyWorldPosePool::Free(nullptr);
    for (granny_world_pose* pose : poses)
        QV::GrannyWorldPosePool::Free(pose);
    QV::GrannyWorldPosePool::FreeAll();
    EXPECT_EQ(QV::GrannyWorldPosePool::GetByteCount(), base);
}

TEST_F(AnimExTest, RestartCrossfadesTheOldControlOutAndTheNewOneIn)
{
    granny_test::AnimFixture fixture;
    QV::GrannyWorldPosePool::FreeAll();
    QV::GrannyRenderObj_AnimEx anim;
    const long long live = s_Live; // the shared local poses are made by the first state
    ASSERT_TRUE(anim.SetNewMesh(&fixture, &fixture.model, false));
    EXPECT_EQ(anim.GetBoneCount(), 3);
    QV::GrannyAnimChannel& main = *anim.GetChannel(0);

    anim.SetAnimChannel(0, AxChannel(1), &fixture.animation, nullptr, 1000, 0, 1);
    ASSERT_NE(main.m_pControl, nullptr);
    EXPECT_EQ(anim.GetMainTrackGroup(), 0);
    granny::control* first = main.m_pControl;
    EXPECT_EQ(first->LoopCount, 0);

    // The same id with "no restart" keeps the control and only sets its clocks again.
    ZEK::AnimChannel keep = AxChannel(1, ZEK::eDontCrossfade);
    keep.phase = 200;
    anim.SetAnimChannel(0, keep, &fixture.animation, nullptr, 1100, 300, 1);
    EXPECT_EQ(main.m_pControl, first);
    EXPECT_EQ(main.m_pFading, nullptr);
    EXPECT_NEAR(granny::GetControlRawLocalClock(*first), 0.3f, 1e-4f);

    anim.SetAnimChannel(0, AxChannel(2), &fixture.animation, nullptr, 2000, 300, 1);
    ASSERT_NE(main.m_pControl, nullptr);
    EXPECT_EQ(main.m_pFading, first);
    granny::control* second = main.m_pControl;
    struct
    {
        int now;
        float fresh, fading;
    } steps[] = {{2000, 0.0f, 1.0f}, {2150, 0.5f, 0.5f}, {2240, 0.8f, 0.2f}};
    for (const auto& step : steps)
    {
        anim.UpdateChannel(0, step.now);
        EXPECT_NEAR(second->Weight, step.fresh, 1e-5f) << step.now;
        ASSERT_NE(main.m_pFading, nullptr);
        EXPECT_NEAR(main.m_pFading->Weight, step.fading, 1e-5f) << step.now;
    }
    anim.UpdateChannel(0, 2300);
    EXPECT_EQ(main.m_pFading, nullptr);
    EXPECT_EQ(main.m_CrossfadeDuration, 0);
    EXPECT_NEAR(second->Weight, 1.0f, 1e-6f);

    // A play-once channel clamps; the speed modifier and reverse flag reach the control's speed.
    anim.SetSpeedModifier(50);
    anim.SetAnimChannel(3, AxChannel(4, ZEK::eNotLooping | ZEK::eReverse), &fixture.animation, nullptr, 2300, 0, 1);
    QV::GrannyAnimChannel* extra = anim.GetChannel(3);
    ASSERT_NE(extra, nullptr);
    ASSERT_NE(extra->m_pControl, nullptr);
    EXPECT_EQ(extra->m_pControl->LoopCount, 1);
    EXPECT_NE(extra->m_pControl->Flags & granny::ControlForceClampedLooping, 0);
    anim.UpdateChannel(3, 2300);
    EXPECT_NEAR(extra->m_pControl->Speed, -0.5f, 1e-6f);

    // Without an animation the channel goes idle and its control is freed.
    anim.SetAnimChannel(3, AxChannel(4), nullptr, nullptr, 2400, 0, 1);
    EXPECT_EQ(extra->m_pControl, nullptr);
    EXPECT_EQ(extra->m_Channel.state, -1);
    anim.Free();
    QV::GrannyWorldPosePool::FreeAll();
    EXPECT_EQ(s_Live, live);
}

TEST_F(AnimExTest, PlayOnceChannelReadBeforeItsStartHoldsItsFirstFrame)
{
    granny_test::AnimFixture fixture;
    QV::GrannyRenderObj_AnimEx anim;
    ASSERT_TRUE(anim.SetNewMesh(&fixture, &fixture.model, false));
    ZEK::AnimChannel channel = AxChannel(1, ZEK::eNotLooping);
    channel.tSpeed[0] = 1000;
    anim.SetAnimChannel(0, channel, &fixture.animation, nullptr, 995, 0, 1);
    granny::control* control = anim.GetChannel(0)->m_pControl;
    ASSERT_NE(control, nullptr);
    EXPECT_NEAR(granny::GetControlRawLocalClock(*control), -0.005f, 1e-6f);
    EXPECT_EQ(granny::GetControlClampedLocalClock(*control), 0.0f);
    anim.Free();
}

TEST_F(AnimExTest, ChannelsThatCannotBindStayIdle)
{
    granny_test::AnimFixture fixture;
    QV::GrannyRenderObj_AnimEx anim;
    // No mesh: nothing to bind to.
    anim.SetAnimChannel(0, AxChannel(1), &fixture.animation, nullptr, 0, 0, 1);
    EXPECT_EQ(anim.GetChannel(0)->m_Channel.state, -1);
    EXPECT_EQ(anim.GetChannel(0)->m_pControl, nullptr);

    // A model the animation has no track group for: idle, and the begun builder is released.
    ASSERT_TRUE(anim.SetNewMesh(&fixture, &fixture.model, false));
    const long long live = s_Live;
    fixture.group.Name = const_cast<char*>("villain");
    anim.SetAnimChannel(0, AxChannel(1), &fixture.animation, nullptr, 0, 0, 1);
    EXPECT_EQ(anim.GetChannel(0)->m_Channel.state, -1);
    EXPECT_EQ(anim.GetChannel(0)->m_pControl, nullptr);
    EXPECT_EQ(s_Live, live);

    // Skeletons past the shared local poses are refused.
    std::vector<granny::bone> bones(513, fixture.bones[0]);
    fixture.skeleton.Bones = bones.data();
    fixture.skeleton.BonesCount = 513;
    EXPECT_FALSE(anim.SetNewMesh(&fixture, &fixture.model, false));
    EXPECT_EQ(anim.GetModelInstance(), nullptr);
    EXPECT_EQ(anim.GetBoneCount(), 0);
}

TEST_F(AnimExTest, BonesAreSampledIntoThisThreadsPoseAndTheFrameSwitchFlipsIt)
{
    granny_test::AnimFixture fixture;
    fixture.group.InitialPlacement.Position[2] = 10.0f;
    fixture.group.InitialPlacement.Flags = granny::HasPosition;
    QV::GrannyRenderObj_AnimEx anim;
    ASSERT_TRUE(anim.SetNewMesh(&fixture, &fixture.model, false));
    // Played once: the fixture's curves do not loop (a looping curve's last knot repeats its first).
    anim.SetAnimChannel(0, AxChannel(1, ZEK::eNotLooping), &fixture.animation, nullptr, 0, 0, 1);
    D3DXMATRIX world;
    anim.UpdateBones(500, world, 1.0f);
    granny_world_pose* written = anim.GetWorldPose();
    ASSERT_NE(written, nullptr);
    // Root at x 1 half-way, under the track group's placement.
    EXPECT_NEAR(GrannyGetWorldPose4x4(written, 0)[12], 1.0f, 1e-5f);
    EXPECT_NEAR(GrannyGetWorldPose4x4(written, 0)[14], 10.0f, 1e-5f);

    // After the switch this thread writes the other buffer.
    QV::GrannyAnimAdvanceFrame();
    EXPECT_NE(anim.GetWorldPose(), written);
    anim.UpdateBones(750, world, 1.0f);
    EXPECT_NEAR(GrannyGetWorldPose4x4(anim.GetWorldPose(), 0)[12], 1.5f, 1e-5f);
    EXPECT_NEAR(GrannyGetWorldPose4x4(written, 0)[12], 1.0f, 1e-5f);
    QV::GrannyAnimAdvanceFrame();
    EXPECT_EQ(anim.GetWorldPose(), written);

    // A root-bone model is placed by its root bone alone.
    ASSERT_TRUE(anim.SetNewMesh(&fixture, &fixture.model, true));
    anim.SetAnimChannel(0, AxChannel(1, ZEK::eNotLooping), &fixture.animation, nullptr, 0, 0, 1);
    anim.UpdateBones(500, world, 1.0f);
    EXPECT_NEAR(GrannyGetWorldPose4x4(anim.GetWorldPose(), 0)[14], 0.0f, 1e-6f);
}

} // namespace qvGrannyAnimExTests
