// The engine's frame: the build half on the frame-building thread, the render half on the render thread, and
// the hand-over between them through the build event.
#include "reEngine.h"
#include "reScreenshot.h"

#include "qvArchitectMode.h"
#include "qvCursor.h"
#include "qvEnginePostproc.h"
#include "qvInfluenceGrid.h"
#include "qvRoadSystem.h"
#include "qvTerrainHorizon.h"
#include "qvTerrainRenderer.h"
#include "qvTerrainSplat.h"
#include "qvUIL.h"
#include "reShaderCache.h"
#include "reShellLink.h"
#include "reTextureManager.h"
#include "qvMiniFPSCounter.h"
#include "qvMinimap.h"
#include "qvRenderDebug.h"
#include "luaBase.h"
#include "qvTerrain.h"

#include "qvGameRenderObj.h"
#include "qvGrannyRenderObj_AnimEx.h"
#include "qvLights.h"
#include "qvPreciseSelection.h"
#include "Particles/parManager.h"
#include "Particles/parRenderObj.h"
#include "qvSceneParams.h"
#include "qvScenePush.h"
#include "qvTerrainDecal.h"
#include "qvTerrainWater.h"
#include "reShader.h"
#include "reShaderEnv.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekSceneParams.h"
#include "reCamera.h"
#include "reClock.h"
#include "reDelayedOps.h"
#include "reLogCategories.h"
#include "reRenderDevice.h"
#include "reRenderObj.h"
#include "reRenderQueue.h"
#include "reFrameHooks.h"
#include "reSceneDescr.h"
#include "reBillboards.h"
#include "qvBillboardObjectRenderer.h"
#include "qvCodeRenderables.h"
#include "reDbgLists.h"
#include "reDebugRenderables.h"
#include "reShadowBias.h"
#include "reShadowmap.h"
#include "reSky.h"

#include "Core/Vodir3DHints.h"
#include "crTime.h"
#include "luaVars.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace QV
{

namespace
{

// Consecutive resource failures after which the render half may clear the device's failure flag
// and carry on, provided qv.ResumeFailedRender is non-zero; below this count, or with the variable
// at zero, each failed frame is dropped.
constexpr int kFailuresBeforeResume = 66;

ZEK::LuaInt s_updateLights("qv.UpdateLights", 1);
ZEK::LuaInt s_resumeFailedRender("qv.ResumeFailedRender", 0);
ZEK::LuaInt s_enableShadowTweak("qv.EnableShadowTweak", 0);
ZEK::LuaInt s_objectCounter("qv.ObjectCounter", 0);
// Zero turns the reflection throttle off; N redraws a still eye's reflection on every N-th attempt
// only (see RenderReflection).
ZEK::LuaInt s_reflectionSkipFrames("qv.ReflectionSkipFrames", 0);
// The distance the predicted eye may move from the last drawn one and still count as still for the
// reflection throttle.
ZEK::LuaInt s_reflectionSkipDist("qv.ReflectionSkipDist", 100);
ZEK::LuaInt s_showFrustum("qv.ShowFrustum", 0);
ZEK::LuaInt s_dbgInvalidationMask("qv.DbgInvalidationMask", 0);
ZEK::LuaInt s_dbgAutoClearLimit("qv.DbgAutoClearLimit", 3000);
ZEK::LuaInt s_showFrameTime("qv.GR_ShowFrameTime", 0);
ZEK::LuaInt s_fadeZWeight("qv.FadeZWeight", 30);
ZEK::LuaInt s_renderAttaches("qv.RenderAttaches", 1);
ZEK::LuaInt s_renderNonAttaches("qv.RenderNonAttaches", 1);

// The default clock for the reflection throttle and the frame-rate cap, in milliseconds from the
// platform's tick count.
uint32_t SystemNow()
{
    return YOK::GetTickCount();
}

void SystemSleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The build clock's total time in whole milliseconds, written once per build by BuildBegin and
// read by GetFrameClockMs from any thread; relaxed order, as it is a lone value with nothing else
// published through it.
std::atomic<int> s_frameClockMs{0};


// The clock and sleep the render half uses; SetFrameTiming swaps them, and a null argument there
// restores the system one, so neither pointer is ever null.
std::atomic<uint32_t (*)()> s_now{&SystemNow};
std::atomic<void (*)(uint32_t)> s_sleep{&SystemSleep};

} // namespace

// Scales each dimension by percent and rounds it up to a multiple of four: 50% of 1366 gives 683,
// plus 3 is 686, masked down to 684. The division truncates before the rounding.
void ReflectionTargetSize(int percent, int width, int height, int& outWidth, int& outHeight)
{
    outWidth = (percent * width / 100 + 3) & ~3;
    outHeight = (percent * height / 100 + 3) & ~3;
}

// Returns how long to sleep so frames are at least 1000 / maxFps ms apart (integer division):
// maxFps 60 gives 16 ms, so 10 ms since the last present gives 6. A cap of zero or less, a cap
// above 1000 (0 ms frames) or a late frame gives 0.
uint32_t FrameRateCapSleep(int maxFps, uint32_t sinceLastPresent)
{
    if (maxFps <= 0)
        return 0;
    const uint32_t frameMs = uint32_t(1000 / maxFps);
    return sinceLastPresent < frameMs ? frameMs - sinceLastPresent : 0;
}

int Engine::GetFrameClockMs()
{
    return s_frameClockMs.load(std::memory_order_relaxed);
}

float Engine::GetFrameClockStep() const
{
    return m_pClock->GetDeltaTotal();
}

// Copies the camera, negates the z component of each of the three rotation rows and reflects the
// position across the plane z = height (height 10, z 25 gives z -5), then rebuilds its matrices,
// so out sees the scene mirrored in that horizontal plane.
void MirrorCamera(const Camera& camera, float height, Camera& out)
{
    out = camera;
    D3DXMATRIX rotation;
    camera.m_Frame.GetRotation(rotation);
    for (unsigned row = 0; row < 3; ++row)
        rotation(row, 2) = -rotation(row, 2);
    out.m_Frame.SetRotation(rotation);
    D3DXVECTOR3 pos = camera.m_Frame.GetPos();
    pos.z = 2.0f * height - pos.z;
    out.m_Frame.SetPos(pos);
    out.UpdateMatrices();
    out.UpdateCosModifier();
}

// The clear colour is taken even without a camera. The near plane and horizontal FOV come from the
// render config every call; the aspect changes only when render target 0 reports a size, otherwise
// the previous aspect stays. The vertical FOV follows from both: FovX 90 at 16:9 gives tan 45° /
// 1.778 = 0.5625, atan of that 29.4°, doubled 58.7°.
void Engine::ApplySceneParams(const SceneParamsResult& result)
{
    m_clearColor = result.clearColor;
    if (m_pCamera == nullptr)
        return;
    Camera& camera = *m_pCamera;
    camera.m_fNear = RenderConfig::NearZ.m_Value;
    // A far plane at or before the near plane makes no projection: the camera keeps its own.
    if (result.farPlane > camera.m_fNear)
        camera.m_fFar = result.farPlane;
    camera.m_fHorizontalFOV = RenderConfig::FovX.m_Value * float(M_PI) / 180.0f;
    int width = 0, height = 0;
    if (m_pDevice != nullptr)
        RenderDevice::GetRenderTargetDims(0, width, height);
    if (width > 0 && height > 0)
        camera.m_fAspect = float(width) / float(height);
    camera.m_fVerticalFOV = 2.0f * std::atan(std::tan(camera.m_fHorizontalFOV / 2.0f) / camera.m_fAspect);
    camera.UpdateMatrices();
}

void Engine::SetFrameTiming(uint32_t (*now)(), void (*sleep)(uint32_t))
{
    s_now.store(now != nullptr ? now : &SystemNow);
    s_sleep.store(sleep != nullptr ? sleep : &SystemSleep);
}

// A new build is allowed only while no frame frozen by a pause exists and the last published frame
// has been taken by the render half.
bool Engine::MayBuild() const
{
    return !m_bFrozenFrameBuilt.load(std::memory_order_acquire) &&
           m_pReadyFrame.load(std::memory_order_acquire) == nullptr;
}

bool Engine::BuildHalf()
{
    // The frame built during a pause is being drawn, or a built frame is not taken yet (a stray wake-up):
    // building now would write a frame the render half may be reading. The caller waits for the next wake-up.
    // Both changes that end this (the render half taking the frame, the pause ending) signal the event after
    // they are made, so one made before the reset is seen by the second look.
    if (!MayBuild())
    {
        // Reset before the second look, so a Signal from the render half after this point leaves
        // the event set and the caller's wait returns at once.
        m_buildEvent.Reset();
        // The pause flag and the frozen flag change under this lock on the render thread, so the
        // second look cannot fall between those two changes.
        std::lock_guard<std::mutex> lock(m_pauseLock);
        if (!MayBuild())
            return false;
    }
    BuildBegin();
    // The splat's patches are allocated around the new build frame's eye, which BuildBegin has
    // just set, out to the baked blend end.
    if (TerrainRenderer* renderer = m_pTerrain != nullptr ? m_pTerrain->GetRenderer() : nullptr)
        if (TFrameDescr* frame = m_pBuildFrame.load())
            renderer->GetSplat().AllocPatches(frame->scene->eyePos, int(float(RenderConfig::BakedBlendEnd)));
    // The reflection is built before the main scene and shadow, so its culling and queues use the
    // main scene's visibility computed in BuildBegin.
    BuildReflection();
    BuildShadowmapAndScene();
    // Frozen before it is published: the render half keeps a frozen frame, so it must see both together.
    std::lock_guard<std::mutex> lock(m_pauseLock);
    if (m_bPaused.load(std::memory_order_acquire))
        m_bFrozenFrameBuilt.store(true, std::memory_order_release);
    // Publishing makes the frame visible to ProcessSingleFrame on the render thread; true tells
    // the caller one frame was built.
    m_pReadyFrame.store(m_pBuildFrame.load(), std::memory_order_release);
    return true;
}

// Any thread other than the render thread builds a frame and returns whether it did. The render
// thread draws, and always returns false, whether or not it drew.
bool Engine::ProcessSingleFrame(int)
{
    if (!IsRenderThread())
        return BuildHalf();
    const bool pause = RenderConfig::PauseRQ.m_Value != 0;
    if (RenderDevice::DoResourceFailed())
    {
        // Each failed frame adds one; once the count reaches kFailuresBeforeResume with resuming
        // allowed, the flag is cleared and drawing goes on; a frame without failure resets the
        // count.
        ++m_failureCount;
        if (m_failureCount < kFailuresBeforeResume || s_resumeFailedRender == 0)
            return false;
        DbgCat_Debug.Print("** IGNORING the resource failure flag and continuing as if nothing has happened!");
        RenderDevice::ClearResourceFailureStatus();
    }
    m_failureCount = 0;

    // The pause follows RenderConfig::PauseRQ and is switched under m_pauseLock, the lock
    // BuildHalf's second look takes.
    if (m_bPaused.load() != pause)
    {
        std::lock_guard<std::mutex> lock(m_pauseLock);
        m_bPaused.store(pause);
        // Leaving a pause: the frozen frame is not drawn again. The builder has been idle since it built it, so
        // it is woken to build afresh. Without a frozen frame the builder is building or has built a frame
        // that is drawn as usual.
        if (!pause && m_bFrozenFrameBuilt.exchange(false, std::memory_order_acq_rel))
        {
            m_pReadyFrame.store(nullptr, std::memory_order_release);
            m_buildEvent.Signal();
        }
    }
    // A skipped frame still wakes the builder; the flag is one-shot and cleared here, and nothing
    // is drawn.
    if (m_bSkipRender.load(std::memory_order_acquire))
    {
        m_buildEvent.Signal();
        m_bSkipRender.store(false, std::memory_order_release);
        m_bRendering.store(false);
        return false;
    }
    TFrameDescr* ready = m_pReadyFrame.load(std::memory_order_acquire);
    if (ready == nullptr)
    {
        m_bRendering.store(false);
        return false;
    }
    // RenderBegin takes the frame (m_pRenderFrame) and clears m_pReadyFrame unless it is frozen;
    // only then is the builder woken, so it builds into the other frame and MayBuild sees the slot
    // free.
    RenderBegin(ready);
    m_buildEvent.Signal();
    ready->OnFrameStart();
    // The skip flag is looked at again after the frame has been taken and started, so a skip
    // raised meanwhile still drops the drawing.
    if (m_bSkipRender.load(std::memory_order_acquire))
    {
        m_bSkipRender.store(false, std::memory_order_release);
        m_bRendering.store(false);
        return false;
    }
    // Reflection and shadow map come first: RenderScene samples the reflection target and the
    // shadow map that RenderShadowmap writes into the main scene's environment.
    RenderReflection();
    RenderShadowmap();
    RenderScene();
    return false;
}

// Tells whether a built frame waits to be drawn. With wait set it yields until one is published,
// then returns true; while a skip is pending it returns false at once, without waiting.
bool Engine::WaitBuildingFinish(bool wait)
{
    if (m_bSkipRender.load(std::memory_order_acquire))
        return false;
    auto ready = [this] { return m_pReadyFrame.load(std::memory_order_acquire) != nullptr; };
    if (!wait)
        return ready();
    while (!ready())
        std::this_thread::yield();
    return true;
}

void Engine::BuildBegin()
{
    // m_bBuilding stays true until BuildShadowmapAndScene has finished the main scene.
    m_bBuilding.store(true);
    m_buildCounter.fetch_add(1);
    m_pClock->Update();
    s_frameClockMs.store(int(m_pClock->GetTotal() * 1000.0f), std::memory_order_relaxed);
    GetShellLink().UpdateFrameBuckets(m_pClock->GetTotal(), m_pClock->GetDeltaTotal());
    // The event is reset so the builder's next wait lasts until the render half takes this frame
    // or the pause ends.
    m_buildEvent.Reset();
    if (ZEK::g_pGameSession != nullptr)
        m_animTime = ZEK::g_pGameSession->GetAnimTime();

    // Two frames alternate: the build goes into whichever one the render half is not drawing, so
    // the two halves never share a frame.
    TFrameDescr* frame = m_frames[0].get() != m_pRenderFrame.load() ? m_frames[0].get() : m_frames[1].get();
    m_pReadyFrame.store(nullptr, std::memory_order_release);
    // A requested clear is one-shot: the flag is taken and the whole frame emptied before reuse.
    if (m_bClearBuildFrame.exchange(false, std::memory_order_acq_rel))
        frame->Clear();
    frame->scene->built = false;
    m_pBuildFrame.store(frame, std::memory_order_release);

    // The realm's scene parameters go into the engine's shader environment, the device's clear colour and the
    // current camera's planes, before the camera is copied for this build; each scene then copies the environment.
    ZEK::GameSession* session = ZEK::g_pGameSession;
    ZEK::Realm* realm = session != nullptr ? session->GetRealm() : nullptr;
    TSceneDescr& main = *frame->scene;
    TSceneDescr& reflection = *frame->reflection;
    TSceneDescr& shadow = *frame->shadow;
    ShaderEnv* const env = m_pShaderEnv.get();
    if (realm != nullptr && realm->GetSceneParams() != nullptr && env != nullptr)
    {
        // The jitter offsets come from the current camera, or the render camera when there is
        // none.
        const Camera& jitter = m_pCamera != nullptr ? *m_pCamera : *m_pRenderCamera;
        SceneParamsSettings settings = ReadSceneParamsSettings();
        settings.tickMs = YOK::GetTickCount();
        settings.animTime = session->GetAnimTime();
        settings.jitterX = jitter.m_fOffsetX;
        settings.jitterY = jitter.m_fOffsetY;
        settings.horizonWaterLevel = float(GetHorizonWaterLevel());
        ApplySceneParams(UpdateSceneParams(*realm->GetSceneParams(), m_sceneTime, settings, *env));
        if (const D3DXVECTOR4* sun = env->GetVector(SVP_SunDirWorld))
            GameRenderObj::SetSunDirWorld(D3DXVECTOR3(sun->x, sun->y, sun->z));
    }
    if (m_pShadowBias != nullptr)
    {
        m_pShadowBias->OnFrameUpdate(env);
        // Bias slot 1 supplies the terrain's shadow faces to the shadow map.
        if (const IShadowBias::Bias* terrain = m_pShadowBias->Get(1))
            Shadowmap::SetTerrainFaces(terrain->faces);
        // Tweaking: the bias values follow the scripts every frame.
        if (s_enableShadowTweak.m_Value != 0)
        {
            YOK::CCriticalSectionGuard lock(ZEK::s_LuaAndGameStateCS);
            m_pShadowBias->UpdateFromLua();
        }
    }

    frame->clearColor = m_clearColor;
    // A frame whose camera is missing or not initialised is still built, but the render half draws
    // no reflection, shadow or scene for it.
    frame->cameraReady = m_pCamera != nullptr && m_pCamera->m_Frame.IsInited();
    m_bCameraPlaced.store(frame->cameraReady, std::memory_order_relaxed);

    UpdateCamera(); // the environment now holds the camera's transforms
    UpdateBillboardDistanceModifier();
    Particles::SetParticleCameraView(m_pRenderCamera->m_View);
    if (m_pFrustum != nullptr)
        m_pFrustum->CreateFrustum(*m_pRenderCamera);
    const bool shadows = RenderConfig::Shadowmap != 0;
    // Each scene gets its own copy of the engine environment, so per-scene transforms set later
    // (the reflection's view and projection, the shadow matrices) do not leak into the other
    // scenes.
    for (TSceneDescr* scene : {&main, &reflection, &shadow})
        if (scene->shaderEnv != nullptr && env != nullptr)
            *scene->shaderEnv = *env;

    main.Clear();
    main.active = true;
    main.renderMode = RenderModeScene;
    // Pass mask bit 1 is the scene pass and bit 2 the shadow pass; BuildShadowmapAndScene clears
    // bit 2 from the main scene again before building its queues.
    main.passMask = shadows ? 3u : 1u;
    main.camera = *m_pRenderCamera;
    main.eyePos = main.viewPos = m_pRenderCamera->m_Frame.GetPos();
    main.frameNum = GetNumFrames();
    main.viewFrustum.CreateFrustum(main.camera);
    // The main scene culls with its own view frustum; the terrain's visibility for it is computed
    // right away and marked done.
    main.cullFrustum = main.viewFrustum;
    if (m_pTerrain != nullptr)
        m_pTerrain->CalcVis(main);
    main.visibilityDone = true;
    m_pLastMainScene = &main;

    reflection.Clear();
    reflection.active = true;
    reflection.isReflection = true;
    reflection.renderMode = RenderModeReflection;
    reflection.passMask = 1;
    reflection.frameNum = main.frameNum;

    shadow.Clear();
    // The shadow scene starts as a copy of the main view and is active only with shadow maps on;
    // its cull frustum is replaced by the light's once the scene scan has been fitted.
    shadow.active = shadows;
    shadow.isShadow = true;
    shadow.renderMode = RenderModeShadowMap;
    shadow.passMask = 2;
    shadow.camera = *m_pRenderCamera;
    shadow.eyePos = shadow.viewPos = main.eyePos;
    shadow.frameNum = main.frameNum;
    shadow.viewFrustum = main.viewFrustum;
    shadow.cullFrustum = main.cullFrustum;

    if (m_pTerrain != nullptr)
        m_pTerrain->InvalidateGrassRenderer();
    BillboardObjectRenderer::Invalidate();
    GameRenderObj::CalcFrameWind();
    if (s_updateLights.m_Value != 0 && session != nullptr)
        Lights::FrameUpdate(session->GetGameTime(), session->GetAnimTime());
    DbgClearVectors();
}

// Builds the mirrored scene of the frame under construction. Turned off by config or when the
// terrain reports no visible water level (0), the scene is marked inactive but built and
// visibility done, so the render half skips it without waiting.
void Engine::BuildReflection()
{
    TFrameDescr& frame = *m_pBuildFrame.load();
    TSceneDescr& reflection = *frame.reflection;
    reflection.building = true;
    // The most visible water level of the main scene, from the terrain; without one no water is visible.
    const float level = m_pTerrain != nullptr ? m_pTerrain->CalcMostVisibleWaterLevel(*frame.scene) : 0.0f;
    // waterInView also gates the refraction copy in RenderScenePass, even when reflections are
    // switched off.
    frame.scene->waterInView = level != 0.0f;
    if (RenderConfig::WaterReflection == 0 || RenderConfig::RenderWater.m_Value == 0 || level == 0.0f)
    {
        frame.scene->reflectionOn = false;
        reflection.active = false;
        reflection.visibilityDone = true;
        reflection.building = false;
        reflection.built = true;
        return;
    }
    frame.scene->reflectionOn = true;
    reflection.active = true;
    // The mirror plane lies half a unit above the water level: level 20 mirrors the camera across
    // z = 20.5.
    MirrorCamera(frame.scene->camera, level + 0.5f, reflection.camera);
    reflection.eyePos = reflection.viewPos = reflection.camera.m_Frame.GetPos();
    reflection.viewFrustum.CreateFrustum(reflection.camera);
    reflection.cullFrustum = reflection.viewFrustum;
    if (reflection.shaderEnv != nullptr)
    {
        reflection.shaderEnv->SetTransform(STP_View, reflection.camera.m_View);
        // The reflection is drawn without the camera's jitter.
        const Camera& camera = frame.scene->camera;
        D3DXMATRIX unjitter, projection;
        D3DXMatrixTranslation(&unjitter, -camera.m_fOffsetX, -camera.m_fOffsetY, 0.0f);
        D3DXMatrixMultiply(&projection, &camera.m_Projection, &unjitter);
        reflection.shaderEnv->SetTransform(STP_Projection, projection);
    }
    // Keeps what lies above the mirror plane, in clip space.
    const D3DXPLANE world(0.0f, 0.0f, 1.0f, -(level + 0.5f) + RenderConfig::WaterClipPlaneOffset.m_Value);
    D3DXMATRIX viewProjection, inverse;
    D3DXMatrixMultiply(&viewProjection, &reflection.camera.m_View, &reflection.camera.m_Projection);
    // A plane is taken to clip space by the inverse transpose of the view-projection matrix; a
    // matrix that cannot be inverted leaves the clip plane as it was.
    if (D3DXMatrixInverse(&inverse, nullptr, &viewProjection) != nullptr)
    {
        D3DXMatrixTranspose(&inverse, &inverse);
        D3DXPlaneTransform(&reflection.clipPlane, &world, &inverse);
    }
    if (m_pTerrain != nullptr)
        m_pTerrain->CalcVis(reflection);
    reflection.visibilityDone = true;
    BuildRenderQueues(reflection);
    reflection.building = false;
    reflection.built = true;
}

void Engine::BuildShadowmapAndScene()
{
    TFrameDescr& frame = *m_pBuildFrame.load();
    TSceneDescr& main = *frame.scene;
    // The main scene's queues are built without the shadow bit; casters reach the shadow map
    // through the scene push during this build instead.
    main.passMask &= ~2u;
    main.active = true;
    main.building = true;
    // Without an active shadow scene no shadow map is passed, so the scene push feeds no scan and
    // the light fit is skipped.
    Shadowmap* shadowmap = frame.shadow->active ? m_pShadowmap.get() : nullptr;
    if (shadowmap != nullptr)
        shadowmap->BeginSceneScan(main);
    m_pScenePush->SetShadowmap(shadowmap); // the main scene's casters feed the scan
    BuildRenderQueues(main);
    m_pScenePush->SetShadowmap(nullptr);
    if (shadowmap != nullptr)
    {
        // The scan's fit sets the light matrices; a scan of too few points switches the shadow pass off.
        shadowmap->EndSceneScan();
        // EndSceneScan reports through main.active whether the fit had enough points; that result
        // becomes the shadow scene's activity and the main scene is set active again.
        frame.shadow->active = main.active;
        main.active = true;
        // Both the main and shadow environments get the fitted light matrices: the main scene for
        // sampling, the shadow scene for drawing.
        shadowmap->UpdateShaderEnvMatrices(main.shaderEnv);
        shadowmap->UpdateShaderEnvMatrices(frame.shadow->shaderEnv);
        shadowmap->GetShadowFrustum(frame.shadow->cullFrustum);
    }
    // Architect mode draws no shadows.
    if (frame.shadow->active && !s_VodirIsArchitectMode)
    {
        if (m_pTerrain != nullptr)
            m_pTerrain->CalcVis(*frame.shadow);
        frame.shadow->building = true;
        BuildRenderQueues(*frame.shadow);
        frame.shadow->building = false;
        frame.shadow->built = true;
    }
    PreciseSelection::EndAllocation();
    main.building = false;
    main.built = true;
    m_bBuilding.store(false);
    // Reset again at the end of the build, so the builder's following wait lasts until the render
    // half signals it.
    m_buildEvent.Reset();
}

// m_pBuildScene points at d only while its queues are built. Each call takes a new frame mark.
// Particles, their view plane and the scene-enumeration hooks are handled only for the main pass,
// neither reflection nor shadow.
void Engine::BuildRenderQueues(TSceneDescr& d)
{
    m_pBuildScene = &d;
    if (d.queue != nullptr)
        d.queue->SetRenderMode(RenderMode(d.renderMode));
    // The terrain pushes the visible objects of d through the scene push.
    m_pScenePush->SetShadowRange(float(RenderConfig::ShadowRange));
    m_pScenePush->SetNormalMapRange(float(RenderConfig::NormalmapRange));
    const uint32_t mark = AdvanceFrameMark();
    m_pScenePush->Begin(d, mark, d.camera.m_fCosModifier);
    const bool mainPass = !d.isReflection && !d.isShadow;
    if (mainPass && d.viewFrustum.GetNumPlanes() > 0)
        ParRenderObj::SetViewPlane(d.viewFrustum.GetPlane(0)); // particles sort along it
    if (mainPass)
        IFrameHooks::PreSceneEnum();
    if (m_pTerrain != nullptr)
        m_pTerrain->BuildRenderQueues(d, *m_pScenePush, m_pMap, mark, d.camera.m_fCosModifier);
    if (mainPass)
    {
        ParRenderObj::FlushQueues();
        IFrameHooks::PostSceneEnum();
    }
    m_pBuildScene = nullptr;
}

// Gameplay draws into the low-resolution target when one is allocated (index above zero),
// otherwise into the device's main target.
int Engine::GameplayTarget() const
{
    return m_lowResTarget > 0 ? m_lowResTarget : RenderDevice::GetMainRenderTargetIndex();
}

void Engine::SetDefaultPassState()
{
    RenderDevice::SetDefaultState();
    // The config holds the bias in thousandths: 500 gives 0.5.
    RenderDevice::SetMipmapLodBias(float(RenderConfig::MipmapLodBias.m_Value) * 0.001f);
    int width = 0, height = 0;
    RenderDevice::GetRenderTargetDims(GameplayTarget(), width, height);
    // The viewport covers the whole gameplay target; a target that reports no size leaves the
    // viewport as the default state set it.
    if (width > 0 && height > 0)
    {
        const D3DVIEWPORT9 viewport{0, 0, DWORD(width), DWORD(height), 0.0f, 1.0f};
        RenderDevice::SetViewport(&viewport);
    }
}

void Engine::RenderBegin(TFrameDescr* ready)
{
    m_bRendering.store(true);
    RenderDevice::SetClearColor(ready->clearColor);
    if (IsThereDelayedRenderOperations())
        ExecDelayedRenderOperations();
    RenderDebugAdvanceFrame();
    // The pause flag is sampled once here; the GC and grass updates below use this same value.
    const bool paused = m_bPaused.load();
    // Only the frame built during the pause is drawn again; a frame taken before it was built is drawn once,
    // as the builder starts the next one as soon as it is taken.
    m_bDrawingFrozen = paused && m_bFrozenFrameBuilt.load(std::memory_order_acquire);
    if (!m_bDrawingFrozen)
    {
        // The frozen frame is drawn again without advancing roads or animation, so it repeats
        // unchanged.
        if (IRoadSystem* roads = IRoadSystem::GetSessionRoadSystem())
            roads->OnRenderBegin();
        GrannyAnimAdvanceFrame();
    }
    // Nothing of the last frame stays bound.
    if (IDirect3DDevice9* d3d = RenderDevice::GetInterface())
    {
        for (int i = 0; i < RenderDevice::GetCapsInt(RenderDevice::CapsMaxStreams); ++i)
            d3d->SetStreamSource(UINT(i), nullptr, 0, 0);
        d3d->SetIndices(nullptr);
        for (int i = 0; i < RenderDevice::GetCapsInt(RenderDevice::CapsMaxSimultaneousTextures); ++i)
            d3d->SetTexture(DWORD(i), nullptr);
    }
    InfluenceGrid::Process();
    if (TerrainRenderer* renderer = m_pTerrain != nullptr ? m_pTerrain->GetRenderer() : nullptr)
        renderer->AllocPatches(ready->scene->eyePos);
    if (g_pTextureManager != nullptr)
        g_pTextureManager->ProcessSynthOps();
    // A new hardware profile drops this frame: the method returns before the frame is taken, so
    // m_pReadyFrame still holds it and the next call draws it with the rebuilt shaders.
    if (m_pShaderCache != nullptr && m_pShaderCache->UpdateHwProfile())
    {
        // Every shader variant is stale: the frame is dropped and drawn again with the new profile.
        CleanupFrames();
        if (m_pGC != nullptr)
            m_pGC->Clear();
        if (m_pTerrain != nullptr)
            m_pTerrain->RecreateShaders();
        return;
    }
    if (!paused && m_pGC != nullptr)
        m_pGC->Update(GetNumFrames());
    if (!paused && m_pTerrain != nullptr)
        m_pTerrain->UpdateGrassRenderer();
    ParRenderObj::AdvanceParamsAll();
    IRenderOp::AdvanceFrame();

    // From here BuildBegin treats this frame as in use and builds into the other one.
    m_pRenderFrame.store(ready);
    // The builder moves the current camera meanwhile: while a frame is drawn, the device reads its camera copy.
    if (ready->cameraReady)
        RenderDevice::SetCamera(&ready->scene->camera);
    // Taken: unless it is the frozen frame (drawn again), the next one must be built first.
    // (A failed exchange writes the current value into its first argument: keep ready intact.)
    if (TFrameDescr* expected = ready; !m_bDrawingFrozen)
        m_pReadyFrame.compare_exchange_strong(expected, nullptr);
    SetDefaultPassState();
    RenderDevice::ReallocMainRenderTarget();
    ReallocLinearDepth();
    if (m_pShadowmap != nullptr)
        m_pShadowmap->Realloc(false);
    ReallocReflection();
    ReallocRefraction();
    // The low-resolution target is reallocated when one exists or the shell asks for
    // low-resolution gameplay; the call may set m_lowResTarget.
    if (m_lowResTarget > 0 || GetShellLink().UseLowResForGameplay())
        RenderDevice::ReallocLowResRenderTarget(m_lowResTarget);
    BeginAAMotionBlurMovie();
    if (RenderConfig::UseGPUScreenshotAccumulation.m_Value != 0)
        EndAAMotionBlurScreenshot(nullptr, 0);
    EndAAMotionBlurMovie();
    BillboardObjectRenderer::Update();
    // The water's sun offset: the frame camera's projection offset, which also shifts the sun.
    WaterTargets::sunOffset[0] = ready->scene->camera.m_fOffsetX;
    WaterTargets::sunOffset[1] = ready->scene->camera.m_fOffsetY;
    // Decals read the game terrain's dirty height box, so they go before the terrain takes it.
    TerrainDecalRenderObj::Invalidate();
    if (m_pTerrain != nullptr)
    {
        m_pTerrain->UpdateLayers();
        m_pTerrain->ApplyInvalidation(ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealTime() : 0);
    }
    Minimap::UpdateObjectsTexture();
    // All plane bits set for this frame's culling; the top four bits stay clear.
    m_planeMask = 0x0FFFFFFF;
    // A changed texture set reloads the atlas index and frees all textures at the start of the
    // next frame, before any texture is used.
    if (TakeTextureSetChanged() && g_pTextureManager != nullptr)
    {
        g_pTextureManager->ReloadAtlasIndex();
        g_pTextureManager->Free();
        DbgCat_QV.Print("Engine: All textures reloaded!");
    }
    RenderDevice::BeginScene();
    PostEventForRenderHooks(RenderEventBeginScene);
    int gameplayWidth = 0, gameplayHeight = 0;
    RenderDevice::GetRenderTargetDims(GameplayTarget(), gameplayWidth, gameplayHeight);
    SetTexturePriorityWidth(float(gameplayWidth));
    RenderDevice::SetRenderTarget(GameplayTarget());
    PostProcess::Reload(false);
    if (g_pTextureManager != nullptr)
        g_pTextureManager->BeginScene();
    if (m_pTerrain != nullptr)
        m_pTerrain->UseTexturesDtm(*ready->scene);
    RenderDelayedAdvanceFrame();
}

namespace
{
// The reflection's throttle: the eye it was last drawn from, the attempts since and the last test's tick.
struct ReflectionSkip
{
    D3DXVECTOR3 lastEye{0.0f, 0.0f, 0.0f};
    uint32_t lastTick = 0;
    int counter = 0;
};
ReflectionSkip s_reflectionSkip;

YOK::RCPtr<Shader> s_blurShader;
bool s_blurTried = false;
// The depth resolve's "copy" pass, loaded on first use.
YOK::RCPtr<Shader> s_copyShader;
unsigned s_copyPass = ~0u;
bool s_copyTried = false;
} // namespace

// Loads the post-processing shader and its "copy" pass on the first call only; a failed load is
// not retried until FreeReflectionBlurResources. Returns true with the shader and pass begun and
// changes committed; on false nothing is begun.
bool BeginDepthCopyPass()
{
    if (!s_copyTried)
    {
        s_copyTried = true;
        if (IShaderCache* cache = GetEngineShaderCache())
            s_copyShader = cache->GetShader(YOK::StrID("shaders/QV/PostProcCommon.fx"));
        if (s_copyShader.Get() != nullptr)
            s_copyPass = s_copyShader->GetPassByName("copy");
    }
    Shader* shader = s_copyShader.Get();
    if (shader == nullptr || shader->GetEffect() == nullptr || s_copyPass >= unsigned(shader->GetPassCount()) ||
        !shader->BeginShader())
        return false;
    shader->BeginPass(int(s_copyPass));
    shader->CommitChanges();
    return true;
}

void EndDepthCopyPass()
{
    if (Shader* shader = s_copyShader.Get())
    {
        shader->EndPass();
        shader->EndShader();
    }
}

// Three full-screen passes: down_4x reads the big reflection into the small target, vgauss reads
// that into the temp target, hgauss reads the temp back into the small target. data carries the
// small target's size. Each target is resolved after its pass, even if the pass could not be
// begun.
void BlurReflection(int smallTarget, int tempTarget, IDirect3DTexture9* reflection)
{
    if (!s_blurTried)
    {
        s_blurTried = true;
        if (IShaderCache* cache = GetEngineShaderCache())
            s_blurShader = cache->GetShader(YOK::StrID("shaders/QV/PostProcCommon.fx"));
    }
    Shader* shader = s_blurShader.Get();
    if (shader == nullptr || shader->GetEffect() == nullptr || smallTarget <= 0 || tempTarget <= 0)
        return;
    int w = 0, h = 0;
    RenderDevice::GetRenderTargetDims(smallTarget, w, h);
    ID3DXEffect* effect = shader->GetEffect();
    const D3DXVECTOR4 data(float(w), float(h), 0.0f, 0.0f);
    const struct
    {
        const char* pass;
        int target;
        IDirect3DBaseTexture9* source;
    } passes[] = {{"down_4x", smallTarget, reflection},
                  {"vgauss", tempTarget, RenderDevice::GetRenderTargetTexture(smallTarget)},
                  {"hgauss", smallTarget, RenderDevice::GetRenderTargetTexture(tempTarget)}};
    for (const auto& p : passes)
    {
        Vodir3DHints::SetAttachmentInitialValueUnused(Vodir3D::Attachment::Color0);
        RenderDevice::SetRenderTarget(p.target);
        effect->SetTexture(shader->GetVarHandle(YOK::StrID("tex0")), p.source);
        effect->SetVector(shader->GetVarHandle(YOK::StrID("data")), &data);
        const unsigned pass = shader->GetPassByName(p.pass);
        if (pass < unsigned(shader->GetPassCount()) && shader->BeginShader())
        {
            shader->BeginPass(int(pass));
            shader->CommitChanges();
            RenderDevice::Rasterize();
            shader->EndPass();
            shader->EndShader();
        }
        RenderDevice::ResolveRenderTarget(p.target, RenderDevice::RTBufferColor);
    }
}

// Drops both shaders and clears the tried flags, so the next use loads them again.
void FreeReflectionBlurResources()
{
    s_blurShader = nullptr;
    s_blurTried = false;
    s_copyShader = nullptr;
    s_copyPass = ~0u;
    s_copyTried = false;
}

void Engine::RenderReflection()
{
    TFrameDescr* frame = m_pRenderFrame.load();
    if (frame == nullptr)
        return;
    TSceneDescr& reflection = *frame->reflection;
    // An unusable reflection is still marked rendered, so nothing that checks the flag waits on
    // it.
    if (!frame->cameraReady || !reflection.active || !reflection.built || m_reflectionTarget <= 0)
    {
        reflection.rendered = true;
        return;
    }
    // Throttle: a still eye redraws only every N-th attempt.
    const uint32_t now = s_now.load()();
    // The third column of the view matrix, used as the look direction to predict the eye.
    D3DXVECTOR3 look(reflection.camera.m_View._13, reflection.camera.m_View._23, reflection.camera.m_View._33);
    const D3DXVECTOR3 predicted =
        reflection.eyePos + look * (1000.0f * float(now - s_reflectionSkip.lastTick));
    s_reflectionSkip.lastTick = now;
    const int every = s_reflectionSkipFrames.m_Value;
    const D3DXVECTOR3 moved = predicted - s_reflectionSkip.lastEye;
    // With every = 3: after a redraw the counter is 1, so attempts at 1 and 2 are skipped if the
    // eye stayed within the distance, and the one at 3 redraws and resets it. Any move beyond
    // qv.ReflectionSkipDist redraws at once.
    if (every != 0 && s_reflectionSkip.counter % every != 0 &&
        std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z) <= float(s_reflectionSkipDist.m_Value))
    {
        ++s_reflectionSkip.counter;
        reflection.rendered = true;
        return;
    }
    s_reflectionSkip.lastEye = predicted;
    s_reflectionSkip.counter = 0;
    reflection.rendering = true;
    SetDefaultPassState();
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    if (d3d != nullptr)
    {
        // The clip plane built in clip space by BuildReflection keeps only what lies above the
        // water.
        d3d->SetClipPlane(0, &reflection.clipPlane.a);
        RenderDevice::SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    }
    RenderDevice::SetRenderTarget(m_reflectionTarget);
    PostEventForRenderHooks(RenderEventReflectionBegin);
    // The render scene and the shader environment are swapped for the pass and put back
    // afterwards, so the main scene's state is unchanged afterwards.
    TSceneDescr* const previous = m_pRenderScene;
    m_pRenderScene = &reflection;
    ShaderEnv* const engineEnv = Shader::GetShaderEnvironment();
    Shader::SetShaderEnvironment(reflection.shaderEnv);
    Vodir3DHints::SetAttachmentResultUnused(Vodir3D::Attachment::DepthStencil);
    RenderScenePass();
    Vodir3DHints::GetAndResetAttachmentResultUnused();
    m_pRenderScene = previous;
    Shader::SetShaderEnvironment(engineEnv);
    PostEventForRenderHooks(RenderEventReflectionEnd);
    RenderDevice::ResolveRenderTarget(m_reflectionTarget, RenderDevice::TRTBufferMask(3));
    // Marking the target valid lets RenderScenePass draw the horizon water from it.
    RenderDevice::SetRenderTargetValid(m_reflectionTarget);
    RenderDevice::SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    // The blur works on the big reflection texture and needs both small targets; without them it
    // returns without blurring.
    BlurReflection(m_reflectionSmallTarget, m_reflectionTempTarget, GetBigWaterReflectionTexture());
    ++s_reflectionSkip.counter;
    reflection.rendering = false;
    reflection.rendered = true;
}

// Draws the shadow map only for an active, built shadow scene with a placed camera and an existing
// shadow map, inside the shadow scene's own environment.
void Engine::RenderShadowmap()
{
    TFrameDescr* frame = m_pRenderFrame.load();
    if (frame == nullptr || m_pShadowmap == nullptr || !frame->shadow->active || !frame->shadow->built)
        return;
    if (!frame->cameraReady)
        return;
    SetDefaultPassState();
    frame->shadow->rendering = true;
    m_pRenderScene = frame->shadow;
    ShaderEnv* const engineEnv = Shader::GetShaderEnvironment();
    Shader::SetShaderEnvironment(frame->shadow->shaderEnv);
    m_pShadowmap->Render(*frame->shadow);
    // The drawn map goes into the main scene's environment, which RenderScene makes current next.
    m_pShadowmap->UpdateShaderEnvShadowmap(frame->scene->shaderEnv);
    m_pRenderScene = nullptr;
    Shader::SetShaderEnvironment(engineEnv);
    frame->shadow->rendering = false;
    frame->shadow->rendered = true;
    // Leaves the gameplay target bound for the scene pass.
    RenderDevice::SetRenderTarget(GameplayTarget());
}

void Engine::RenderScene()
{
    TFrameDescr* frame = m_pRenderFrame.load();
    // No scene without a placed camera.
    if (frame == nullptr || !frame->cameraReady)
    {
        m_bRendering.store(false);
        return;
    }
    TSceneDescr& main = *frame->scene;
    m_pRenderScene = &main;
    main.rendering = true;
    // The scene's environment is current while its objects draw.
    ShaderEnv* const engineEnv = Shader::GetShaderEnvironment();
    Shader::SetShaderEnvironment(main.shaderEnv);
    // The specialisation constants follow the camera's orthographic flag only when it changes;
    // while orthographic the shadow shader quality is forced to 0, otherwise it is the shell's
    // setting.
    if (main.camera.m_bOrthographic != m_bArchitectConstant)
    {
        m_bArchitectConstant = main.camera.m_bOrthographic;
        ShellLink& shell = GetShellLink();
        RenderDevice::SetSpecConstantBool(shell.GetIsArchitectModeSpecConstantName(), m_bArchitectConstant);
        RenderDevice::SetSpecConstantInt(shell.GetShadowShaderQualitySpecConstantName(),
                                         m_bArchitectConstant ? 0 : shell.GetShadowShaderQuality());
    }
    // The scene seen from the sun.
    if (RenderConfig::ShowShadowmap.m_Value != 0 && m_pShadowmap != nullptr && main.shaderEnv != nullptr)
        main.shaderEnv->SetTransform(STP_View, m_pShadowmap->GetLightView());
    SetDefaultPassState();
    Billboards::BeginRender(&main);
    RenderDevice::SetRenderTarget(GameplayTarget());
    RenderScenePass();
    // Streams, indices and textures are unbound after the scene, before post-processing draws.
    if (IDirect3DDevice9* d3d = RenderDevice::GetInterface())
    {
        for (int i = 0; i < RenderDevice::GetCapsInt(RenderDevice::CapsMaxStreams); ++i)
            d3d->SetStreamSource(UINT(i), nullptr, 0, 0);
        d3d->SetIndices(nullptr);
        for (int i = 0; i < RenderDevice::GetCapsInt(RenderDevice::CapsMaxSimultaneousTextures); ++i)
            d3d->SetTexture(DWORD(i), nullptr);
    }
    PostProcess::Render(1);
    PostEventForRenderHooks(RenderEventPostProcessDone);
    const int mainTarget = RenderDevice::GetMainRenderTargetIndex();
    // An index above zero means the scene went to an off-screen target; it is resolved and copied
    // into target 0.
    if (mainTarget > 0)
    {
        // The scene was drawn off-screen: onto the back buffer with it.
        RenderDevice::SetRenderTarget(mainTarget);
        RenderDevice::ResolveRenderTarget(mainTarget, RenderDevice::TRTBufferMask(3));
        RenderDevice::CopyCurrentRenderTarget(0);
        RenderDevice::SetRenderTarget(0);
    }
    // Without the interface, the shot is taken after post-processing and before code renderables,
    // debug output and the UI are drawn.
    if (m_shot.pending.load(std::memory_order_acquire) && !m_shot.withInterface)
        TakeScreenshot();
    CodeRenderables::Render(&main);
    Billboards::EndRender();
    RenderDebugRenderables();
    RenderDelayed();
    // Gameplay drawn at low resolution: scaled up into the main target (the back buffer by default).
    if (m_lowResTarget > 0)
    {
        RenderDevice::CopyCurrentRenderTarget(mainTarget);
        RenderDevice::SetRenderTarget(mainTarget);
    }
    UIL::Render();
    if (g_pTextureManager != nullptr)
        g_pTextureManager->EndScene();
    if (m_pCursor != nullptr)
        m_pCursor->Render();
    PostEventForRenderHooks(RenderEventInterfaceDone);
    // With the interface, the shot waits until the UI and cursor are drawn.
    if (m_shot.pending.load(std::memory_order_acquire) && m_shot.withInterface)
        TakeScreenshot();
    // The colour is stored before pending is released, so ReturnPixel, which reads after seeing
    // pending false, gets this value.
    if (m_pixel.pending.load(std::memory_order_acquire))
    {
        m_pixel.colour.store(ReadPixel(m_pixel.x, m_pixel.y));
        m_pixel.pending.store(false, std::memory_order_release);
    }
    DrawMiniFPSCounter();
    if (s_objectCounter.m_Value != 0)
    {
        const int n = GameRenderObj::GetNumInstances();
        // Red above 6000 instances, yellow above 4000, green above 2000, blue otherwise: 4500
        // shows yellow.
        const uint32_t colour = n > 6000 ? 0xFFFF0000u : n > 4000 ? 0xFFFFF000u : n > 2000 ? 0xFF00F000u : 0xFF4040FFu;
        DrawMiniCounter(1, 1, n, 0, colour);
    }
    RenderDevice::EndScene();
    // A frozen frame is kept for drawing again; any other frame is cleared and counted as
    // presented.
    if (!m_bDrawingFrozen)
    {
        frame->Clear();
        m_bFramePresented.store(true);
    }
    m_pRenderScene = nullptr;
    Shader::SetShaderEnvironment(engineEnv);
    RenderDevice::Present();
    main.rendering = false;
    main.rendered = true;
    m_bRendering.store(false);

    // The cap counts from the previous present: MaxFps 50 gives 20 ms, so 12 ms since it sleeps 8
    // more.
    const uint32_t since = s_now.load()() - m_lastPresentTick;
    if (const uint32_t rest = FrameRateCapSleep(RenderConfig::MaxFps.m_Value, since))
        s_sleep.load()(rest);
    // The tick is taken after the sleep, so the next frame is measured from the actual present.
    m_lastPresentTick = s_now.load()();
}

// Draws m_pRenderScene into the bound target: sky, z-pass, solids, water and transparents.
// Main-pass-only work (z-pass, horizon, linear depth, refraction, terrain transparents,
// post-process, picking) is keyed on the scene not being a reflection.
void Engine::RenderScenePass()
{
    TSceneDescr& scene = *m_pRenderScene;
    const bool mainPass = !scene.isReflection;
    ShaderEnv* const env = scene.shaderEnv;
    RenderDevice::Clear(7);
    PostEventForRenderHooks(RenderEventScenePassBegin);
    // The sky, with the water's clip plane off around it in the reflection.
    auto drawSky = [&]
    {
        if (!mainPass)
            RenderDevice::SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        m_pSky->Render(env);
        if (!mainPass)
            RenderDevice::SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    };
    // With no skybox Z range the sky is drawn first, behind everything; otherwise it is drawn
    // after the solids (below), not for an orthographic camera or in architect mode.
    if (RenderConfig::SkyboxZRange.m_Value == 0 && m_pSky != nullptr)
        drawSky();
    if (mainPass && scene.zpassQueue != nullptr && RenderConfig::EnableZPass.m_Value != 0 &&
        RenderConfig::ZPass.m_Value != 0)
        scene.zpassQueue->RenderZPass();
    const bool optimisedWater = GetShellLink().UseOptimizedWaterRendering();
    // Water drawn without the depth copy: nothing reads the depth after the pass unless a pick does.
    if (optimisedWater && !PreciseSelection::IsPickPending())
        Vodir3DHints::SetAttachmentResultUnused(Vodir3D::Attachment::DepthStencil);
    if (m_pTerrain != nullptr)
    {
        m_pTerrain->BeginRender(scene);
        m_pTerrain->RenderSolid();
    }
    if (scene.queue != nullptr)
        scene.queue->RenderSolid();
    if (m_pTerrain != nullptr)
    {
        // The DX81 render path switches texture transforms off on stages 0 to 3 after the
        // terrain's solids.
        if (std::strcmp(RenderConfig::strRenderPath.m_Value.c_str(), "GPU_DX81") == 0)
            for (DWORD stage = 0; stage < 4; ++stage)
                RenderDevice::SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
        if (mainPass || RenderConfig::ObjectBillboardsReflection.m_Value != 0)
            BillboardObjectRenderer::Draw(scene);
        if (mainPass)
            RenderHorizonSeabed(env);
    }
    if (RenderConfig::SkyboxZRange.m_Value != 0 && m_pSky != nullptr && !scene.camera.m_bOrthographic &&
        !s_VodirIsArchitectMode)
    {
        RenderDevice::ResetStateChanges();
        drawSky();
    }
    PostEventForRenderHooks(RenderEventSolidDone);
    Vodir3DHints::GetAndResetAttachmentResultUnused();
    // Linear depth is built from the solids' depth only when water is not drawn the optimised way.
    if (mainPass && !optimisedWater)
        BuildLinearDepth();
    if (m_pTerrain != nullptr)
    {
        if (mainPass)
        {
            // The solid image is copied into the refraction target before the terrain's
            // transparents (the water) draw over it.
            if (RenderConfig::RenderWater.m_Value != 0 && RenderConfig::WaterRefraction != 0 && scene.waterInView &&
                m_refractionTarget > 0 && !optimisedWater)
                RenderDevice::CopyCurrentRenderTarget(m_refractionTarget);
            Vodir3DHints::SetAttachmentResultUnused(Vodir3D::Attachment::DepthStencil);
            m_pTerrain->RenderTransparent();
            Vodir3DHints::GetAndResetAttachmentResultUnused();
            // Horizon water needs a valid reflection target unless reflections are switched off.
            if (RenderConfig::WaterReflection == 0 ||
                (m_reflectionTarget > 0 && RenderDevice::IsRenderTargetValid(m_reflectionTarget)))
                RenderHorizonWater(env);
        }
        m_pTerrain->EndRender();
    }
    if (mainPass)
        PostProcess::Render(0);
    if (scene.queue != nullptr)
        scene.queue->RenderTransparent();
    PostEventForRenderHooks(RenderEventTransparentDone);
    if (mainPass)
    {
        PreciseSelection::PickFramePoint();
        if (RenderConfig::ShowDepthBuffer.m_Value != 0)
            QV::ShowDepthBuffer();
    }
    // The scene's queues are emptied after drawing, except for the frozen frame, which is drawn
    // again.
    if (!m_bDrawingFrozen)
        scene.Clear();
}

// Resolves the gameplay target's depth and draws it, with the inverse of the scene's projection,
// into level 0 of m_pLinearDepth. The bound render target and depth stencil are saved and
// restored; the Get calls add references, released at the end. Missing pieces return before
// anything is bound.
void Engine::BuildLinearDepth()
{
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    Shader* shader = m_pLinearDepthShader.Get();
    if (m_pLinearDepth == nullptr || d3d == nullptr || shader == nullptr || shader->GetEffect() == nullptr ||
        m_pRenderScene == nullptr || m_pRenderScene->shaderEnv == nullptr)
        return;
    Vodir3DHints::SetAttachmentInitialValueUnused(Vodir3D::Attachment::Color0);
    const int gameplay = GameplayTarget();
    RenderDevice::ResolveRenderTarget(gameplay, RenderDevice::RTBufferDepth);
    IDirect3DTexture9* depth = RenderDevice::GetRenderTargetDepthTexture(gameplay);
    if (depth == nullptr)
        return;
    IDirect3DSurface9* colour = nullptr;
    IDirect3DSurface9* depthStencil = nullptr;
    IDirect3DSurface9* level = nullptr;
    d3d->GetRenderTarget(0, &colour);
    d3d->GetDepthStencilSurface(&depthStencil);
    if (m_pLinearDepth->GetSurfaceLevel(0, &level) >= 0 && level != nullptr)
    {
        d3d->SetRenderTarget(0, level);
        // No depth stencil while writing the depth texture's level, which is read as a texture in
        // the same pass.
        d3d->SetDepthStencilSurface(nullptr);
        ID3DXEffect* effect = shader->GetEffect();
        D3DXMATRIX inverse;
        const D3DXMATRIX* projection = m_pRenderScene->shaderEnv->GetTransform(STP_Projection);
        // ProjectionIT is set only when the projection exists and can be inverted; otherwise the
        // shader keeps its previous value.
        if (projection != nullptr && D3DXMatrixInverse(&inverse, nullptr, projection) != nullptr)
            effect->SetMatrix(shader->GetVarHandle(YOK::StrID("ProjectionIT")), &inverse);
        effect->SetTexture(shader->GetVarHandle(YOK::StrID("Tex")), depth);
        if (shader->BeginShader())
        {
            shader->BeginPass(0);
            shader->CommitChanges();
            RenderDevice::Rasterize();
            shader->EndPass();
            shader->EndShader();
        }
        level->Release();
    }
    d3d->SetRenderTarget(0, colour);
    d3d->SetDepthStencilSurface(depthStencil);
    if (colour != nullptr)
        colour->Release();
    if (depthStencil != nullptr)
        depthStencil->Release();
}

// Records a file screenshot request (kind 0) for the render thread; a request made while one is
// pending is dropped. pending is stored last, so RenderScene sees the filled fields.
void Engine::WriteScreenshot(const char* file, unsigned long width, unsigned long height)
{
    if (m_shot.pending.load(std::memory_order_acquire))
        return; // one request at a time: the render thread may be reading this one
    m_shot.file = file != nullptr ? file : "";
    m_shot.width = width;
    m_shot.height = height;
    m_shot.kind = 0;
    m_shot.withInterface = RenderConfig::InterfaceInScreenshot.m_Value != 0;
    m_shot.pending.store(true, std::memory_order_release);
}

// Records an upsampled-screenshot sample (kind 2) at x, y; file and size keep their previous
// values, and DoScreenshot does not pass them on for this kind.
void Engine::AddUpsampledScreenshotSample(int x, int y)
{
    if (m_shot.pending.load(std::memory_order_acquire))
        return;
    m_shot.kind = 2;
    m_shot.x = x;
    m_shot.y = y;
    m_shot.withInterface = RenderConfig::InterfaceInScreenshot.m_Value != 0;
    m_shot.pending.store(true, std::memory_order_release);
}

// Runs on the render thread from RenderScene; pending is cleared after the shot, which lets the
// next request in.
void Engine::TakeScreenshot()
{
    DoScreenshot(m_shot.kind, m_shot.file, m_shot.width, m_shot.height, m_shot.x, m_shot.y);
    m_shot.pending.store(false, std::memory_order_release);
}

// Kind 0 writes a file, kind 2 adds a sample; any other kind does nothing.
void Engine::DoScreenshot(int kind, const std::string& file, unsigned long width, unsigned long height, int x, int y)
{
    if (kind == 0)
        QV::WriteScreenshot(file.c_str(), width, height);
    else if (kind == 2)
        QV::AddUpsampledScreenshotSample(x, y);
}

uint32_t Engine::ReadPixel(int x, int y)
{
    return QV::GetPixel(x, y);
}

// One read at a time: a request while one is pending is dropped. RenderScene reads the pixel after
// the frame's interface is drawn.
void Engine::RequestPixel(int x, int y)
{
    if (m_pixel.pending.load(std::memory_order_acquire))
        return;
    m_pixel.x = x;
    m_pixel.y = y;
    m_pixel.pending.store(true, std::memory_order_release);
}

// False while a read is pending; otherwise true with the last colour read, or the field's initial
// value if none has been read yet.
bool Engine::ReturnPixel(unsigned* colour) const
{
    if (m_pixel.pending.load(std::memory_order_acquire))
        return false;
    if (colour != nullptr)
        *colour = m_pixel.colour.load();
    return true;
}

} // namespace QV
