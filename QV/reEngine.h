#pragma once

// The renderer's root object: owns the render device, the mesh buffer lists, the cameras, the object
// collector and the frame double buffer, drives the start-up stages and shutdown, and takes video-mode
// requests from any thread for the render thread to apply.

#include "reBufferLists.h"
#include "reRenderDevice.h"
#include "reDelayedOps.h"
#include "reEngineLink.h"
#include "reRenderConfig.h"
#include "reRenderObjGC.h"

#include "crSync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace ZEK
{
class IMap;
}

namespace QV
{

class Clock;
class IShadowBias;
class ISky;
class Shadowmap;
class ScenePush;
class Terrain;

class TFrameDescr;
class TSceneDescr;

// Render hook events, raised on the render thread.
enum ERenderEvent : int
{
    RenderEventBeginScene = 0,
    RenderEventReflectionBegin = 1,
    RenderEventReflectionEnd = 2,
    RenderEventShadowmapBegin = 3,
    RenderEventShadowmapEnd = 4,
    RenderEventScenePassBegin = 5,
    RenderEventSolidDone = 6,
    RenderEventTransparentDone = 7,
    RenderEventPostProcessDone = 8,
    RenderEventInterfaceDone = 9,
};

// The reflection target's size for percent of a gameplay target, each side rounded down to a multiple of 4.
void ReflectionTargetSize(int percent, int width, int height, int& outWidth, int& outHeight);
// Milliseconds to sleep after a frame with maxFps (0: no cap) when sinceLastPresent ms have passed.
uint32_t FrameRateCapSleep(int maxFps, uint32_t sinceLastPresent);

class IRenderHook
{
  public:
    // Unregisters the hook, whether it was added or not.
    virtual ~IRenderHook();
    virtual void Render(ERenderEvent event) = 0;
};

struct EngineOptions
{
    char name[256];
    int32_t width;
    int32_t height;
    uint32_t windowFlags; // 1 full-screen, 2 16-bit, 4 32-bit, 8 top, 0x10 bottom, 0x20 left, 0x40 right
    uint32_t deviceFlags; // 1/2 16/24-bit depth, 4/8 16/32-bit colour, 0x100 reference, 0x200 vsync, 0x400 full
    int32_t refresh;
    int32_t vbChunkBytes;
    int32_t ibChunkBytes;
    uint32_t iconId;
    int32_t maxVramMb;
};

enum EVideoModeStatus : int
{
    VideoModeDone = 0,
    VideoModePending = 1,
    VideoModeFailed = 2,
};

class Engine : public EngineLink, public RenderConfigHost, public DelayedOpsTarget, public RenderObjGCHost
{
  public:
    Engine();
    ~Engine() override;
    Engine(const Engine&) = delete;

    // A script's request for shader precompilation, carried out by the next frame that can be rendered.
    static void RequestShaders();
    void PrecompileShaders();
    Engine& operator=(const Engine&) = delete;

    static void LoadOptions(EngineOptions& options);
    // False when the window or no device mode could be made.
    bool Init(const EngineOptions& options);
    // False (nothing done) without a device.
    bool PostInit();
    bool LateInit();
    bool InitializationCompleted() const { return m_bInitialised; }
    bool Shutdown();

    // Frame control. One half of a frame: the render half on the render thread, the build half elsewhere.
    void ProcessSingleFrame(int = 0);
    bool WaitBuildingFinish(bool wait);
    void TriggerSceneBuilding() override;
    void CleanupFrames() override;
    bool SkipFrameBuild();
    void SetSceneTime(int ms) { m_sceneTime = ms; }
    void AddWaitFrames(unsigned n);
    void DecrementWaitFrames();
    unsigned ReadWaitFrames();

    // Requests from any thread, served by the render half.
    void WriteScreenshot(const char* file, unsigned long width, unsigned long height);
    void AddUpsampledScreenshotSample(int x, int y);
    bool ScreenshotWritten() const { return !m_shot.pending.load(std::memory_order_acquire); }
    void RequestPixel(int x, int y);
    bool ReturnPixel(unsigned* colour) const;

    TFrameDescr* GetRenderFrame() const { return m_pRenderFrame.load(); }
    TSceneDescr* GetRenderCamera() const { return m_pRenderScene; }
    bool IsBuilding() const { return m_bBuilding.load(); }
    bool IsRendering() const { return m_bRendering.load(); }
    // A frame was built during the pause; no other is built until it ends.
    bool IsFrozenFrameBuilt() const { return m_bFrozenFrameBuilt.load(); }
    bool WasFramePresented() const { return m_bFramePresented.load(); }
    void ClearFramePresented() { m_bFramePresented.store(false); }

    // Time source and sleep of the frame-rate cap (null restores the system's).
    static void SetFrameTiming(uint32_t (*now)(), void (*sleep)(uint32_t));

    // Cameras.
    void SetCamera(Camera* camera);
    Camera* UpdateCamera();
    Camera* GetCamera() const { return m_pCamera; }
    Camera* GetRenderCameraCopy() const { return m_pRenderCamera.get(); }
    void SetFrustum(const Frustum& frustum);
    void SetWireframe(bool on) override;

    // The session's terrain and map (not owned): null until the terrain renderer exists; replacing it clears
    // the collector. Each scene build runs the terrain's object pass through the scene push.
    void SetTerrain(ZEK::IMap* map, Terrain* terrain);
    Terrain* GetTerrain() const { return m_pTerrain; }
    bool HasTerrain() override { return m_pTerrain != nullptr; }

    // Where the terrain's object pass pushes the objects of the scene being built.
    ScenePush* GetScenePush() const { return m_pScenePush.get(); }

    uint32_t AdvanceFrameMark();
    uint32_t GetFrameMark() const { return m_frameMark; }
    void SetFrameMarkForTesting(uint32_t mark) { m_frameMark = mark; }
    int AdvanceShaderReloadVer() { return ++m_shaderReloadVer; }
    int GetShaderReloadVer() const { return m_shaderReloadVer; }

    // Video mode: any thread requests, the render thread applies.
    void ChangeVideoMode(int width, int height, int bits, int refresh, bool fullscreen, bool vsync) override;
    void ApplyVideoModeChange();
    int VideoModeChangeStatus() override;

    // Render hooks, called in address order on the raising thread.
    static void AddRenderHook(IRenderHook* hook);
    static void RemoveRenderHook(IRenderHook* hook);
    static void PostEventForRenderHooks(ERenderEvent event);

    bool IsRenderingPossible();
    IDirect3D9* GetDirect3D() override;
    void RenderConfigSetDevice(RenderDevice* device) override { RenderConfig::SetDevice(device); }
    // Post-processing around a device reset.
    void PostProcessClearRenderTargets() override;
    void PostProcessReload(bool force) override;

    // Delayed operations on render objects (render thread).
    void SetMaterial(IRenderObj* object, Material* material) override;
    void SetRenderFlags(IRenderObj* object, unsigned flags) override;

    // The collector's view of render objects. Until game render objects tell their owner, every one counts as
    // owned (kept for the full limit); loose objects leave no scene graph while there is no terrain renderer.
    uint32_t GetLastUseFrame(IRenderObj* object) override;
    void SetLastUseFrame(IRenderObj* object, uint32_t frame) override;
    bool HasGameObject(IRenderObj*) override { return true; }
    void DeleteRenderObj(IRenderObj* object) override;
    void RemoveFromSceneGraph(IRenderObj*) override {}
    uint32_t GetNumFrames() override { return m_pDevice != nullptr ? RenderDevice::GetNumFrame() : 0; }

    RenderDevice* GetDevice() const { return m_pDevice.get(); }
    Shadowmap* GetShadowmap() const { return m_pShadowmap.get(); }
    IShadowBias* GetShadowBias() const { return m_pShadowBias.get(); }
    ISky* GetSky() const { return m_pSky.get(); }
    RenderObjGC* GetRenderObjGC() const { return m_pGC.get(); }
    // How the collector reaches render objects; set before PostInit (the collector is made only with it).
    void SetRenderObjGCHost(RenderObjGCHost* host) { m_pGCHost = host; }
    VertexBufferChunkedList* GetVertexBufferList() const { return m_pVbList.get(); }
    IndexBufferChunkedList* GetIndexBufferList() const { return m_pIbList.get(); }
    const YOK::CSyncEvent& GetBuildEvent() const { return m_buildEvent; }
    int GetBuildCounter() const { return int(m_buildCounter.load()); }

  protected:
    void BuildBegin();
    void BuildReflection();
    void BuildShadowmapAndScene();
    void BuildRenderQueues(TSceneDescr& d);
    void RenderBegin(TFrameDescr* ready);
    void RenderReflection();
    void RenderShadowmap();
    void RenderScene();
    void RenderScenePass();
    void TakeScreenshot();
    // The device's part of a screenshot request and a pixel read; overridable until the device offers them.
    virtual void DoScreenshot(int kind, const std::string& file, unsigned long width, unsigned long height, int x,
                              int y);
    virtual uint32_t ReadPixel(int x, int y);

    struct ScreenshotRequest
    {
        std::atomic<bool> pending{false};
        bool withInterface = false;
        int kind = 0;
        int x = 0;
        int y = 0;
        std::string file;
        unsigned long width = 0;
        unsigned long height = 0;
    };
    struct PixelRequest
    {
        std::atomic<bool> pending{false};
        int x = 0;
        int y = 0;
        std::atomic<uint32_t> colour{0};
    };

    // The window; the device of one mode. Overridable for headless runs.
    virtual bool InitTerminal(const EngineOptions& options);
    virtual bool InitDevice(int width, int height, unsigned flags, unsigned refresh);
    // Window size when not full-screen.
    virtual void GetWindowSize(int& width, int& height);

    YOK::CSyncEvent m_buildEvent{false, "Build frames"};
    std::unique_ptr<Clock> m_pClock;
    std::unique_ptr<ScenePush> m_pScenePush;
    std::unique_ptr<RenderDevice> m_pDevice;
    std::unique_ptr<VertexBufferChunkedList> m_pVbList;
    std::unique_ptr<IndexBufferChunkedList> m_pIbList;
    Camera* m_pCamera = nullptr;
    std::unique_ptr<Camera> m_pRenderCamera;
    std::unique_ptr<Camera> m_pOrthoCamera;
    std::mutex m_waitMutex;
    unsigned m_waitFrames = 0;
    std::unique_ptr<Frustum> m_pFrustum;
    uint32_t m_planeMask = 0x0FFFFFFF;
    Terrain* m_pTerrain = nullptr;
    ZEK::IMap* m_pMap = nullptr;
    int m_sceneTime = 0;
    std::unique_ptr<RenderObjGC> m_pGC;
    RenderObjGCHost* m_pGCHost = nullptr;
    uint32_t m_frameMark = 0;
    int m_shaderReloadVer = 0;
    std::atomic<bool> m_bSkipRender{false};
    std::atomic<bool> m_bSkipBuild{false};
    std::atomic<uint32_t> m_buildCounter{1};
    std::unique_ptr<TFrameDescr> m_frames[2];
    std::atomic<TFrameDescr*> m_pRenderFrame{nullptr};
    // The frame being built (builder) and the frame ready to draw: set (release) once its main scene is built,
    // null while none is; the render half takes frames only through it.
    std::atomic<TFrameDescr*> m_pBuildFrame{nullptr};
    std::atomic<TFrameDescr*> m_pReadyFrame{nullptr};
    TSceneDescr* m_pRenderScene = nullptr;
    TSceneDescr* m_pBuildScene = nullptr;
    TSceneDescr* m_pLastMainScene = nullptr;
    std::atomic<bool> m_bBuilding{false};
    std::atomic<bool> m_bRendering{false};
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bFrozenFrameBuilt{false};
    std::atomic<bool> m_bFramePresented{false};
    int m_failureCount = 0;
    uint32_t m_lastPresentTick = 0;
    ScreenshotRequest m_shot;
    PixelRequest m_pixel;
    bool m_bInitialised = false;
    bool m_bShutdown = false;
    // Modules made at PostInit: the shadow map (when shadows are on), the bias sets and the sky.
    std::unique_ptr<Shadowmap> m_pShadowmap;
    std::unique_ptr<IShadowBias> m_pShadowBias;
    std::unique_ptr<ISky> m_pSky;
};

extern Engine* g_pRenderEngine;

} // namespace QV
