#pragma once

// The animation state of a skinned model-runtime render object: a model instance, up to eight channels driven
// by the game's animation channels (with crossfades and speed and weight ramps), and two world poses and two
// bone arrays, so the thread that builds frames and the render thread never touch the same pose.

#include <d3dx9math.h>

#include "crSync.h"
#include "granny.h"
#include "luaVars.h"
#include "reBounds.h"
#include "zekGameObject.h"

namespace QV
{

class GrannyRenderObj;

// One channel: its control, the control being faded out, the last channel record given and the crossfade.
struct GrannyAnimChannel
{
    GrannyAnimChannel() = default;
    GrannyAnimChannel(const GrannyAnimChannel&) = delete;
    GrannyAnimChannel& operator=(const GrannyAnimChannel&) = delete;
    ~GrannyAnimChannel() { FreeControls(); }
    void FreeControls();

    granny_control* m_pControl = nullptr;
    granny_control* m_pFading = nullptr;
    ZEK::AnimChannel m_Channel;
    int m_CrossfadeStart = 0;
    int m_CrossfadeDuration = 0;
};

class GrannyRenderObj_AnimEx
{
  public:
    enum : int
    {
        kChannels = 8,
        // Bones the shared local poses hold; larger skeletons are refused.
        kMaxBones = 512,
    };

    GrannyRenderObj_AnimEx();
    ~GrannyRenderObj_AnimEx();
    GrannyRenderObj_AnimEx(const GrannyRenderObj_AnimEx&) = delete;
    GrannyRenderObj_AnimEx& operator=(const GrannyRenderObj_AnimEx&) = delete;

    // mesh identifies the mesh (for the retargeting test); model is the skinned model it holds. False, with no
    // instance, for a missing model or a skeleton the shared poses cannot hold.
    bool SetNewMesh(const void* mesh, const granny::model* model, bool rootBone);
    void Free();

    // Called with the skinning lock held. animModel: the model the animation was made for, or null.
    void SetAnimChannel(int index, const ZEK::AnimChannel& channel, const granny::animation* animation,
                        const granny::model* animModel, int now, int crossfade, int restart);
    void UpdateChannel(int index, int now);
    void UpdateBones(int now, const D3DXMATRIX& world, float distance);

    // This thread's half of the double buffer: the render thread reads [index], other threads write [1 - index].
    granny_world_pose* GetWorldPose() const;
    Mat3x4* GetBones() const;

    void SetSpeedModifier(int percent) { m_SpeedModifier = percent; }
    int GetSpeedModifier() const { return m_SpeedModifier; }
    int GetBoneCount() const { return m_BoneCount; }
    const granny::model* GetModel() const { return m_pModel; }
    granny_model_instance* GetModelInstance() const { return m_pInstance; }
    const granny::animation* GetMainAnimation() const { return m_pMainAnim; }
    int GetMainTrackGroup() const { return m_MainTrackGroup; }
    // Null for an index outside 0-7 or an extra channel never used.
    GrannyAnimChannel* GetChannel(int index) const;

    // The animation's duration in whole ms, within 0 to 2^31 - 1 whatever the float holds.
    static int DurationMs(const granny::animation& animation);
    // The channel's local clock in ms at now (speed ramp, speed modifier, start offset, looping or play-once).
    static int ComputeLocalClock(const ZEK::AnimChannel& channel, int durationMs, int speedModifier, int now);

    // Frame buffer index of the render thread.
    static int GetFrameBufferIndex();
    static float GetAllowedLODError();

    static ZEK::LuaInt AnimLodPixelError;
    static ZEK::LuaInt GrannyUseLOD;
    static ZEK::LuaInt AnimRetargeting;
    static ZEK::LuaInt AnimDebug;
    static ZEK::LuaInt AnimDebugSkel;
    static ZEK::LuaInt RenderSkinned;
    static ZEK::LuaInt RenderUnskinned;

  private:
    bool MakeControl(GrannyAnimChannel& channel, int index, const granny::animation& animation,
                     const granny::model* animModel);

    int m_SpeedModifier = 100;
    const void* m_pMesh = nullptr;
    const void* m_pControlMesh = nullptr;
    const granny::model* m_pModel = nullptr;
    bool m_RootBone = false;
    const granny::animation* m_pMainAnim = nullptr;
    int m_BoneCount = 0;
    granny_model_instance* m_pInstance = nullptr;
    int m_MainTrackGroup = -1;
    GrannyAnimChannel m_MainChannel;
    GrannyAnimChannel* m_pChannels = nullptr;
    granny_world_pose* m_pWorldPose[2] = {nullptr, nullptr};
    Mat3x4* m_pBones[2] = {nullptr, nullptr};
};

// The skinning lock "Granny Skinning"; may be held while the world-pose pool's lock is taken.
extern YOK::CCriticalSection s_csGrannySkinning;

// The render thread's per-frame switch of the pose buffers and the allowed level-of-detail error.
void GrannyAnimAdvanceFrame();
// The skinning thread's step: recomputes the bones of every queued render object, then empties the queue.
void GrannyAnimProcess();
// Queues an object for the skinning step; a destroyed object's entry is cleared (both under the skinning lock).
void GrannyAnimQueueSkinning(GrannyRenderObj* object);
void GrannyAnimUnqueueSkinning(GrannyRenderObj* object);

} // namespace QV
