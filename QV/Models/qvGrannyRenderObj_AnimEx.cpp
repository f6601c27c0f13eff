/*
 * Holds the animation state of skinned render objects: each object's channels turn the game's
 * animation channels into runtime controls with crossfades and speed and weight ramps, and
 * UpdateBones samples the model instance into one of two world poses. A global frame index,
 * flipped by GrannyAnimAdvanceFrame, picks the half of each double buffer a thread uses: the
 * render thread uses side index, other threads side 1 - index. Two shared local poses, made on the
 * first construction and freed at exit, are the sampling scratch space, which is why skeletons
 * above kMaxBones are refused. SetNewMesh must succeed before channels can get controls or bones
 * can be sampled.
 */
#include "qvGrannyRenderObj_AnimEx.h"

#include <math.h>

#include <string.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "qvGrannyWorldPosePool.h"
#include "reLogCategories.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"

YOK::Debug::Category DbgCat_GrRObj("GrRObj", 5);

namespace QV
{

// Script-tunable settings with their defaults: AnimLodPixelError is read as hundredths of a pixel
// by GrannyAnimAdvanceFrame, GrannyUseLOD switches UpdateBones to level-of-detail sampling, and
// AnimRetargeting lets MakeControl add a basis transform.
ZEK::LuaInt GrannyRenderObj_AnimEx::AnimLodPixelError("qv.AnimLodPixelError", 100);
ZEK::LuaInt GrannyRenderObj_AnimEx::GrannyUseLOD("qv.GrannyUseLOD", 0);
ZEK::LuaInt GrannyRenderObj_AnimEx::AnimRetargeting("qv.AnimRetargeting", 0);
ZEK::LuaInt GrannyRenderObj_AnimEx::AnimDebug("qv.AnimDebug", 0);
ZEK::LuaInt GrannyRenderObj_AnimEx::AnimDebugSkel("qv.AnimDebugSkel", 0);
ZEK::LuaInt GrannyRenderObj_AnimEx::RenderSkinned("qv.RenderSkinned", 1);
ZEK::LuaInt GrannyRenderObj_AnimEx::RenderUnskinned("qv.RenderUnskinned", 1);

YOK::CCriticalSection s_csGrannySkinning("Granny Skinning");

namespace
{
// Always 0 or 1; GrannyAnimAdvanceFrame flips it once per frame and ThreadSide maps it to a buffer
// half.
std::atomic<int> s_FrameIndex{0};
// Stays 0 until a frame with a render target of positive size has been advanced.
std::atomic<float> s_AllowedLODError{0.0f};

// [0] for threads other than the render thread, [1] for the render thread.
granny_local_pose* s_LocalPoses[2] = {nullptr, nullptr};
// Makes the two shared local poses exactly once however many animation objects are built.
std::once_flag s_LocalPosesMade;

// Static destructor that frees both shared local poses at program exit.
struct LocalPosesExit
{
    ~LocalPosesExit()
    {
        GrannyFreeLocalPose(s_LocalPoses[0]);
        GrannyFreeLocalPose(s_LocalPoses[1]);
        s_LocalPoses[0] = s_LocalPoses[1] = nullptr;
    }
} s_localPosesExit;

// The half of a double buffer this thread may use.
int ThreadSide()
{
    // The acquire pairs with the release store in GrannyAnimAdvanceFrame.
    const int index = s_FrameIndex.load(std::memory_order_acquire);
    // With index 0 the render thread gets side 0 and every other thread side 1; after the flip
    // they swap.
    return IsRenderThread() ? index : 1 - index;
}

// Narrows to int after clamping; callers pass int bounds, so the result always fits.
int Clamp(long long value, long long low, long long high)
{
    return int(value < low ? low : (value > high ? high : value));
}

} // namespace

void GrannyAnimChannel::FreeControls()
{
    GrannyFreeControl(m_pControl);
    GrannyFreeControl(m_pFading);
    // Nulled so later checks of these pointers see no control.
    m_pControl = m_pFading = nullptr;
}

GrannyRenderObj_AnimEx::GrannyRenderObj_AnimEx()
{
    std::call_once(s_LocalPosesMade, [] {
        s_LocalPoses[0] = GrannyNewLocalPose(kMaxBones);
        s_LocalPoses[1] = GrannyNewLocalPose(kMaxBones);
    });
}

GrannyRenderObj_AnimEx::~GrannyRenderObj_AnimEx()
{
    Free();
}

bool GrannyRenderObj_AnimEx::SetNewMesh(const void* mesh, const granny::model* model, bool rootBone)
{
    // Frees the previous instance, poses, bone arrays and channels first, so a mesh change starts
    // from nothing.
    Free();
    m_pMesh = mesh;
    m_pModel = model;
    m_RootBone = rootBone;
    if (model == nullptr)
        return false;
    const granny::skeleton* skeleton = model->Skeleton;
    // The shared local poses hold kMaxBones: a larger skeleton from a file would be sampled past their end.
    if (skeleton == nullptr || skeleton->BonesCount < 0 || skeleton->BonesCount > kMaxBones)
    {
        QV_ERROR(DbgCat_GrRObj, "GrannyRenderObj: model '%s' has %d bones, more than the %d supported",
                 model->Name ? model->Name : "", skeleton ? skeleton->BonesCount : 0, int(kMaxBones));
        // Cleared on every failure so MakeControl refuses to build controls for a model with no
        // instance.
        m_pModel = nullptr;
        return false;
    }
    m_pInstance = GrannyInstantiateModel(model);
    if (m_pInstance == nullptr)
    {
        m_pModel = nullptr;
        return false;
    }
    // The count comes from the instance's source skeleton and sizes both world poses and both bone
    // arrays.
    m_BoneCount = GrannyGetSourceSkeleton(m_pInstance)->BonesCount;
    for (int side = 0; side < 2; ++side)
    {
        m_pWorldPose[side] = GrannyWorldPosePool::Allocate(m_BoneCount);
        // At least one element, so a skeleton with zero bones still gets a non-null array; the
        // arrays start zeroed.
        m_pBones[side] = new Mat3x4[size_t(m_BoneCount > 0 ? m_BoneCount : 1)]();
    }
    return true;
}

void GrannyRenderObj_AnimEx::Free()
{
    // The extra channels free their controls in their destructors when the array is deleted.
    m_MainChannel.FreeControls();
    delete[] m_pChannels;
    m_pChannels = nullptr;
    for (int side = 0; side < 2; ++side)
    {
        GrannyWorldPosePool::Free(m_pWorldPose[side]);
        m_pWorldPose[side] = nullptr;
        delete[] m_pBones[side];
        m_pBones[side] = nullptr;
    }
    GrannyFreeModelInstance(m_pInstance);
    m_pInstance = nullptr;
    m_BoneCount = 0;
    // -1 makes UpdateBones keep the identity offset until MakeControl finds a track group for
    // channel 0.
    m_MainTrackGroup = -1;
}

GrannyAnimChannel* GrannyRenderObj_AnimEx::GetChannel(int index) const
{
    // Channel 0 is the embedded main record; 1 to 7 map to m_pChannels[0] to [6], which
    // SetAnimChannel allocates on first use.
    if (index == 0)
        return const_cast<GrannyAnimChannel*>(&m_MainChannel);
    if (index < 1 || index >= kChannels || m_pChannels == nullptr)
        return nullptr;
    return &m_pChannels[index - 1];
}

int GrannyRenderObj_AnimEx::DurationMs(const granny::animation& animation)
{
    // In double: the float product rounds past 2^31 - 1 near the top of the range.
    const double ms = double(animation.Duration) * 1000.0;
    // The negated test also sends NaN to 0; e.g. a Duration of 2.5 gives 2500.
    if (!(ms > 0.0))
        return 0;
    return ms >= 2147483647.0 ? 2147483647 : int(ms);
}

// Speeds are percent: speed[0] at tSpeed[0], ramping by speed[1] over tSpeed[1] ms. During the
// ramp the elapsed time uses the mean of start and current speed, after it the ramp's mean plus
// full speed. E.g. s 100, ds 100, m 1000: at t 500 the speed is 150 and elapsed is 500 * 250 / 200
// = 625; at t 1000 both branches give 1500; at t 2000 it is 3500.
int GrannyRenderObj_AnimEx::ComputeLocalClock(const ZEK::AnimChannel& channel, int durationMs, int speedModifier,
                                             int now)
{
    // 64-bit: long runs at high speeds overflow 32-bit products.
    const long long m = channel.tSpeed[1];
    const long long t = (long long)now - channel.tSpeed[0];
    const long long s = channel.speed[0], ds = channel.speed[1];
    long long elapsed;
    if (t < m)
    {
        const long long v = s + (m != 0 ? (long long)Clamp(t, 0, m) * ds / m : 0);
        elapsed = t * (s + v) / 200;
    }
    else
        elapsed = ((t - m) * (s + ds) + m * (s + ds / 2)) / 100;
    // The modifier's product passes 2^63 for long runs at extreme modifiers.
    const __int128 played = __int128(speedModifier) * elapsed / 100 + channel.phase;
    // For a non-positive duration the clock is always 0.
    const long long g = durationMs;
    const bool backwards = (channel.flags & ZEK::eReverse) != 0;
    if (g <= 0)
        return 0;
    // Play-once ends when the clock has passed a whole duration beyond the one holding the start
    // phase; e.g. g 1000, phase 200, played 1500 gives 0 < 1, so the last frame 999 (or 1
    // backwards).
    if ((channel.flags & ZEK::eNotLooping) && channel.phase / g < played / g)
        return int(backwards ? 1 : g - 1);
    // The remainder keeps the sign of the clock: read before its start, a play-once channel clamps to its
    // first frame.
    const long long local = (long long)(played % g);
    // Backwards runs mirror the clock, e.g. g 1000 and local 250 give 750.
    return int(backwards ? g - local : local);
}

bool GrannyRenderObj_AnimEx::MakeControl(GrannyAnimChannel& record, int index, const granny::animation& animation,
                                         const granny::model* animModel)
{
    if (m_pInstance == nullptr || m_pModel == nullptr)
        return false;
    // The control is built at clock 0; SetAnimChannel then sets its real global and local clocks.
    granny_controlled_animation_builder* builder = GrannyBeginControlledAnimation(0.0f, &animation);
    if (builder == nullptr)
    {
        QV_ERROR(DbgCat_GrRObj, "GrannyRenderObj::SetAnim: unable to create animation control for animation '%s'!",
                 "");
        return false;
    }
    int group = -1;
    // The track group is looked up by this model's name, so an animation with no group for it gets
    // no control.
    if (!GrannyFindTrackGroupForModel(&animation, m_pModel->Name ? m_pModel->Name : "", &group))
    {
        QV_ERROR(DbgCat_GrRObj,
                 "GrannyRenderObj::SetAnim: unable to find the corresponding track group for model '%s' in "
                 "animation '%s'!",
                 m_pModel->Name ? m_pModel->Name : "", "");
        // Ending a builder with no target makes and frees a bare control; that releases the builder.
        GrannyFreeControl(GrannyEndControlledAnimation(builder));
        return false;
    }
    if (index == 0)
        m_MainTrackGroup = group;
    GrannySetTrackGroupTarget(builder, group, m_pInstance);
    GrannySetTrackGroupLOD(builder, group, true, 1.0f);
    // A basis transform is added only with retargeting on, a source model given, and a mesh other
    // than the one the last control was built for.
    if (AnimRetargeting != 0 && m_pMesh != m_pControlMesh && animModel != nullptr)
        GrannySetTrackGroupBasisTransform(builder, group, animModel, m_pModel);
    record.m_pControl = GrannyEndControlledAnimation(builder);
    if (record.m_pControl == nullptr)
        return false;
    // SetAnimChannel overrides this loop count for play-once channels.
    GrannySetControlLoopCount(record.m_pControl, 0);
    m_pControlMesh = m_pMesh;
    return true;
}

void GrannyRenderObj_AnimEx::SetAnimChannel(int index, const ZEK::AnimChannel& channel,
                                            const granny::animation* animation, const granny::model* animModel,
                                            int now, int crossfade, int restart)
{
    if (index < 0 || index >= kChannels)
        return;
    // Only channel 0's animation is kept; UpdateBones samples nothing without it.
    if (index == 0)
        m_pMainAnim = animation;
    else if (m_pChannels == nullptr)
        m_pChannels = new GrannyAnimChannel[kChannels - 1];
    GrannyAnimChannel& record = *GetChannel(index);

    const bool keep = (channel.flags & ZEK::eDontCrossfade) != 0;
    // A restart is asked for and either the state changed or crossfading is allowed; with
    // eDontCrossfade an unchanged state keeps the running control.
    const bool doRestart = restart != 0 && (channel.state != record.m_Channel.state || !keep);
    record.m_Channel = channel;
    // A null animation marks the record inactive, after which UpdateBones skips it unless it is
    // channel 0.
    if (animation == nullptr)
        record.m_Channel.state = -1;
    if (doRestart)
    {
        GrannyFreeControl(record.m_pFading);
        record.m_pFading = nullptr;
        // Without a crossfade time, with eDontCrossfade, without a current control or for an
        // inactive new state the old control is dropped at once; otherwise it becomes the fading
        // control.
        if (crossfade < 1 || keep || record.m_pControl == nullptr || channel.state == -1)
        {
            GrannyFreeControl(record.m_pControl);
            record.m_CrossfadeDuration = 0;
        }
        else
        {
            record.m_pFading = record.m_pControl;
            record.m_CrossfadeStart = now;
            record.m_CrossfadeDuration = crossfade;
        }
        record.m_pControl = nullptr;
    }
    if (animation == nullptr)
        return;

    const int duration = DurationMs(*animation);
    const int local = ComputeLocalClock(channel, duration, m_SpeedModifier, now);
    if (doRestart && !MakeControl(record, index, *animation, animModel))
    {
        record.m_Channel.state = -1;
        return;
    }
    // Without a restart and without an existing control (e.g. an earlier failure) the channel
    // stays inactive.
    if (record.m_pControl == nullptr)
    {
        record.m_Channel.state = -1;
        return;
    }
    const bool once = (channel.flags & ZEK::eNotLooping) != 0;
    GrannySetControlClock(record.m_pControl, float(now) / 1000.0f);
    // The local clock sets the position in the animation; the global clock ties the control to the
    // model clock set in UpdateBones.
    GrannySetControlRawLocalClock(record.m_pControl, float(local) / 1000.0f);
    GrannySetControlLoopCount(record.m_pControl, once ? 1 : 0);
    // Play-once channels loop once and clamp at their end instead of wrapping.
    GrannySetControlForceClampedLooping(record.m_pControl, once);
}

void GrannyRenderObj_AnimEx::UpdateChannel(int index, int now)
{
    GrannyAnimChannel* record = GetChannel(index);
    if (record == nullptr || (record->m_pControl == nullptr && record->m_pFading == nullptr))
        return;
    const ZEK::AnimChannel& ch = record->m_Channel;
    const int speedDuration = ch.tSpeed[1];
    // The same linear speed ramp as ComputeLocalClock, but its current value rather than the
    // elapsed time.
    const long long speed =
        ch.speed[0] + (speedDuration != 0
                           ? (long long)Clamp((long long)now - ch.tSpeed[0], 0, speedDuration) * ch.speed[1] /
                                 speedDuration
                           : 0);
    // Percent speed times percent modifier; e.g. speed 150 and modifier 200 give a control speed
    // of 3.0.
    float controlSpeed = float(speed) * (float(m_SpeedModifier) / 100.0f) / 100.0f;
    if (ch.flags & ZEK::eReverse)
        controlSpeed = -controlSpeed;
    if (record->m_pControl)
        GrannySetControlSpeed(record->m_pControl, controlSpeed);
    if (record->m_pFading)
        GrannySetControlSpeed(record->m_pFading, controlSpeed);

    const int weightDuration = ch.tWeight[1];
    const long long weight =
        ch.weight[0] + (weightDuration != 0
                            ? (long long)Clamp((long long)now - ch.tWeight[0], 0, weightDuration) * ch.weight[1] /
                                  weightDuration
                            : 0);
    // Weight is a ramped percent like the speed.
    const float w = float(weight);
    const int e = record->m_CrossfadeDuration;
    if (e != 0)
    {
        // While fading the weight is split; e.g. weight 100, a 400 ms crossfade and 100 ms elapsed
        // give 0.25 to the new control and 0.75 to the old one.
        const int t = Clamp((long long)now - record->m_CrossfadeStart, 0, e);
        if (t < e)
        {
            const float share = float(t) / float(e);
            if (record->m_pControl)
                GrannySetControlWeight(record->m_pControl, w * share / 100.0f);
            if (record->m_pFading)
                GrannySetControlWeight(record->m_pFading, w * (1.0f - share) / 100.0f);
            return;
        }
        // Once the crossfade is over the old control is freed and the new one gets the full weight
        // below.
        record->m_CrossfadeDuration = 0;
        GrannyFreeControl(record->m_pFading);
        record->m_pFading = nullptr;
    }
    if (record->m_pControl)
        GrannySetControlWeight(record->m_pControl, w / 100.0f);
}

void GrannyRenderObj_AnimEx::UpdateBones(int now, const D3DXMATRIX&, float distance)
{
    // Channel 0 is always updated; extra channels only when active.
    UpdateChannel(0, now);
    for (int i = 1; i < kChannels; ++i)
    {
        GrannyAnimChannel* record = GetChannel(i);
        if (record != nullptr && record->m_Channel.state != -1)
            UpdateChannel(i, now);
    }
    if (m_pInstance == nullptr)
        return;
    // Advances every control attached to the instance to the same global clock in seconds.
    GrannySetModelClock(m_pInstance, float(now) / 1000.0f);
    if (m_pMainAnim == nullptr)
        return;
    alignas(16) float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // When the root bone is not handled by the object, the main track group's InitialPlacement
    // replaces the identity offset; the bounds check keeps a stale group index from reading past
    // TrackGroups.
    if (!m_RootBone && m_MainTrackGroup >= 0 && m_MainTrackGroup < m_pMainAnim->TrackGroupsCount &&
        m_pMainAnim->TrackGroups[m_MainTrackGroup] != nullptr)
        GrannyBuildCompositeTransform4x4(&m_pMainAnim->TrackGroups[m_MainTrackGroup]->InitialPlacement, offset);
    const int side = ThreadSide();
    // The scratch pose is chosen by thread kind, not by buffer side, so the render thread and the
    // others never share scratch space.
    granny_local_pose* local = s_LocalPoses[IsRenderThread() ? 1 : 0];
    granny_world_pose* world = m_pWorldPose[side];
    if (local == nullptr || world == nullptr)
        return;
    // The allowed error grows linearly with distance, so far objects may drop more bone detail.
    if (GrannyUseLOD != 0)
        GrannySampleModelAnimationsAcceleratedLOD(m_pInstance, m_BoneCount, offset, local, world,
                                                  GetAllowedLODError() * distance);
    else
        GrannySampleModelAnimationsAccelerated(m_pInstance, m_BoneCount, offset, local, world);
}

granny_world_pose* GrannyRenderObj_AnimEx::GetWorldPose() const
{
    return m_pWorldPose[ThreadSide()];
}

Mat3x4* GrannyRenderObj_AnimEx::GetBones() const
{
    return m_pBones[ThreadSide()];
}

int GrannyRenderObj_AnimEx::GetFrameBufferIndex()
{
    return s_FrameIndex.load(std::memory_order_acquire);
}

float GrannyRenderObj_AnimEx::GetAllowedLODError()
{
    return s_AllowedLODError.load(std::memory_order_relaxed);
}

void GrannyAnimAdvanceFrame()
{
    // Flips between the two buffer halves; the render thread and other threads then swap sides.
    s_FrameIndex.store(1 - s_FrameIndex.load(std::memory_order_relaxed), std::memory_order_release);
    int width = 0, height = 0;
    RenderDevice::GetRenderTargetDims(0, width, height);
    // A missing or empty render target keeps the previous allowed error.
    if (width <= 0 || height <= 0)
        return;
    const double fov = double(float(RenderConfig::FovX));
    // Converts FovX from degrees and scales its tangent by height over width; e.g. FovX 45 at 1600
    // by 900 gives atan(0.5625), about 0.51 radians.
    const float fovY = float(atan(tan(fov * 3.1415927 / 180.0) * double(height) / double(width)));
    // The default AnimLodPixelError of 100 becomes an error of 1.0 pixel.
    s_AllowedLODError.store(GrannyFindAllowedLODError(float(GrannyRenderObj_AnimEx::AnimLodPixelError) / 100.0f,
                                                      height, fovY, 1.0f),
                            std::memory_order_relaxed);
}

} // namespace QV
