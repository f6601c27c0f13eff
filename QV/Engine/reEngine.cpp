/*
 * Builds the render engine in three ordered phases and tears it down again. Init opens the
 * terminal window, creates the device (trying fallback resolutions), then the textures, shaders,
 * geometry buffers and shadow map, and registers the engine as the delayed-ops target. PostInit
 * adds the frame descriptors, the collector and the scene push gate, and LateInit adds atlases,
 * materials and the other subsystems. Shutdown undoes all of this once and clears each global
 * registration only while it still points at this engine. Other threads hand work to the render
 * thread through a locked video mode request with an atomic status, a locked camera copy and
 * atomic skip flags.
 */
#include "reEngine.h"
#include "qvArchitectMode.h"
#include "qvCursor.h"
#include "qvDrawText.h"
#include "qvEntity.h"
#include "qvFontRegistry.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "qvGrannyBinaryPack.h"
#include "qvGrannyFactory.h"
#include "qvSkinMeshFactory.h"
#include "qvStaticMeshFactory.h"
#include "qvTerrainHorizon.h"
#include "qvUIL.h"
#include "qvVertexMeshRenderObj.h"
#include "reImmediate.h"
#include "reMaterialManager.h"
#include "reShader.h"
#include "reShaderEnv.h"
#include "reTextureManager.h"
#include "zekBakedGrass.h"
#include "qvEnginePostproc.h"
#include "qvMiniFPSCounter.h"
#include "qvMinimap.h"
#include "qvSceneParams.h"

#include "reBillboards.h"
#include "qvRoadSystem.h"
#include "luaEngineExports.h"
#include "qvBillboardObjectRenderer.h"
#include "qvCodeRenderables.h"
#include "qvGameRenderObj.h"
#include "qvLights.h"
#include "qvPreciseSelection.h"
#include "Particles/parManager.h"
#include "Particles/parRenderObj.h"
#include "Particles/parRenderer.h"
#include "Particles/reTrailRenderObj.h"
#include "qvScenePush.h"
#include "qvTerrain.h"
#include "qvTerrainDecal.h"
#include "qvTerrainVis.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekSceneParams.h"
#include "reBufferLists.h"
#include "reCamera.h"
#include "reClock.h"
#include "reDelayedOps.h"
#include "reFrustum.h"
#include "reLogCategories.h"
#include "reRenderDevice.h"
#include "reRenderObj.h"
#include "reSceneDescr.h"
#include "reShaderCache.h"
#include "reShadowBias.h"
#include "reShadowmap.h"
#include "reShellLink.h"
#include "reSky.h"
#include "reDSG.h"
#include "reRenderVars.h"

#include "crSystem.h"
#include "crTimeScope.h"
#include "crTerminal.h"
#include "luaError.h"
#include "luaVars.h"

#include <cstring>
#include <string>
#include <vector>

namespace QV
{

// Cleared by the destructor only while it still points at the engine being destroyed.
Engine* g_pRenderEngine = nullptr;

namespace
{

// Read once, by PostInit, as the size passed to Minimap::Init.
ZEK::LuaInt s_miniMapSize("qv.MiniMapSize", 256);
// This and the next two values, with the wind power, are read by ReadSceneParamsSettings each time
// it is called.
ZEK::LuaInt s_shadowSoftBS("qv.ShadowSoftBS", 400);
ZEK::LuaInt s_sunPulseStrength("qv.SunPulseStrength", 0);
ZEK::LuaInt s_sunPulsePeriod("qv.SunPulsePeriod", 1000);
ZEK::LuaInt s_windPower("qv.WindPower", 0);
// LoadOptions turns the config values into EngineOptions. Full screen and the size can first be
// overwritten there from the registry and the shell link.
ZEK::LuaBool s_isFullscreen("config.IsFullscreen", false);
ZEK::LuaInt s_colorBits("config.ColorBits", 32);
ZEK::LuaInt s_vsync("config.VSync", 0);
ZEK::LuaInt s_depthBits("config.DepthBits", 0);
ZEK::LuaInt s_frequency("config.Frequency", 0);
ZEK::LuaInt s_maxVramMb("config.MaxVramMb", 0);
ZEK::LuaInt s_refRast("config.RefRast", 0);
ZEK::LuaStr s_align("config.Align", "");
ZEK::LuaInt s_width("config.Width", 0);
ZEK::LuaInt s_height("config.Height", 0);

// The category under which ApplyVideoModeChange logs the start and end of a mode change.
YOK::Debug::Category DbgCat_Render("render", 5);

// A stage of start-up: its time is logged under its name when the outermost call ends.
#define ENGINE_STAGE(var, name)                                                                                    \
    static int var##Depth = 0;                                                                                     \
    YOK::time_scope_t var(name, var##Depth)

// Logged critically by Init when every resolution it tries fails to create the device.
const char* const kNoDevice =
    "[[ZEK_1651][You need a supported DX9-compatible video card with a recent driver to play this game. Check our "
    "web site for a list of supported chipsets.][]]";

// The most recent mode request. ChangeVideoMode writes it and ApplyVideoModeChange copies it, both
// holding VideoModeLock.
struct VideoModeRequest
{
    int width = 0;
    int height = 0;
    int bits = 0;
    int refresh = 0;
    bool fullscreen = false;
    bool vsync = false;
};

YOK::CCriticalSection& VideoModeLock()
{
    // A function-local static is built on first use, so the lock exists whatever order the globals
    // are initialised in.
    static YOK::CCriticalSection lock("VideoModeParams");
    return lock;
}
// Only touched while VideoModeLock is held. A newer request overwrites an older one that has not
// been applied yet.
VideoModeRequest s_videoMode;
// Set last by the requester (release), read first by the render thread (acquire).
std::atomic<int> s_videoModeStatus{VideoModeDone};

// The registered hooks, ordered by pointer. A hook's own destructor removes it from this set.
std::set<IRenderHook*>& RenderHooks()
{
    static std::set<IRenderHook*> hooks;
    return hooks;
}

} // namespace

IRenderHook::~IRenderHook()
{
    // Unregistering in the base destructor means a derived hook never has to remove itself.
    Engine::RemoveRenderHook(this);
}

// Creates the clock, the scene push and both cameras. m_pRenderCamera is the copy that
// UpdateCamera refreshes under a lock for readers on other threads, and m_pOrthoCamera is used in
// architect mode.
Engine::Engine() : m_pClock(std::make_unique<Clock>()), m_pScenePush(std::make_unique<ScenePush>())
{
    m_pRenderCamera = std::make_unique<Camera>(false);
    // Point lights of the environment kinds take the realm's two environment colours.
    Lights::SetEnvColorSource(
        [](int time, unsigned& env1, unsigned& env2)
        {
            // Returns false, so no colours are given, when there is no session, no realm or no
            // scene params.
            ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
            ZEK::SceneParams* params = realm != nullptr ? realm->GetSceneParams() : nullptr;
            if (params == nullptr)
                return false;
            // Holding the params' lock makes both colours come from the same state of the params.
            YOK::CCriticalSectionGuard lock(params->GetLock());
            // The linear choice is read again on every call, so a change to UseLinearColor takes
            // effect on the next light that asks.
            const bool linear = int(RenderConfig::UseLinearColor) != 0;
            env1 = params->m_envColor1.Get(time, linear);
            env2 = params->m_envColor2.Get(time, linear);
            return true;
        });
    m_pOrthoCamera = std::make_unique<Camera>(true);
    IRoadSystem::RegisterWithRealms();
    ZEK::GetLuaRenderLinks().requestBillboards = &Engine::RequestBillboards;
}

// Shutdown returns at once when it has already run, so an explicit shutdown followed by
// destruction tears down only once.
Engine::~Engine()
{
    Shutdown();
    GameRenderObj::SetBuildCamera(nullptr);
    if (g_pRenderEngine == this)
        g_pRenderEngine = nullptr;
}

void Engine::LoadOptions(EngineOptions& options)
{
    // Zeroing gives every flag field a clean start before the |= below and leaves a terminator
    // after the copied name.
    std::memset(&options, 0, sizeof(options));
    std::string name = YOK::GetAppName(true);
    if (name.empty())
        name = YOK::GetAppId();
    // Copies at most size-1 bytes. With a 64-byte name field and a 100-character app name, 63
    // characters are copied and byte 63 keeps the zero from the memset.
    std::strncpy(options.name, name.c_str(), sizeof(options.name) - 1);

    // The saved full-screen choice (full screen the first time) and the game's display options' size.
    auto assign = [](auto& var, auto value) {
        // Writes and touches only on a real change, so an identical value triggers no Touch.
        if (var.m_Value.Load() != value)
        {
            var.m_Value = value;
            var.Touch();
        }
    };
    const NString key = Brixwin::GetBrixAppRegistryKey();
    // A saved choice wins. Without one, 1 is written to the registry and full screen is used, so
    // the first run is full screen.
    if (Brixwin::HasBrixRegistryValue(key, "FullScreen", HKEY_CURRENT_USER))
        assign(s_isFullscreen, GetBrixRegistryInt32(key, "FullScreen", HKEY_CURRENT_USER) != 0);
    else
    {
        SetBrixRegistryInt32(key, "FullScreen", 1, HKEY_CURRENT_USER);
        assign(s_isFullscreen, true);
    }
    // The shell link's resolution replaces the configured width and height, even when it reports
    // zeros.
    if (IsShellLinkSet())
    {
        int width = 0, height = 0;
        GetShellLink().GetResolution(width, height);
        assign(s_width, width);
        assign(s_height, height);
    }

    if (s_isFullscreen)
    {
        // Any ColorBits other than 16, including the default 32 or a 24, selects the second flag
        // of each pair.
        options.windowFlags |= 1u | (s_colorBits == 16 ? 2u : 4u);
        options.deviceFlags |= 0x400u | (s_colorBits == 16 ? 4u : 8u);
    }
    if (s_vsync != 0)
        options.deviceFlags |= 0x200u;
    if (s_refRast != 0)
        options.deviceFlags |= 0x100u;
    // Only exactly 16 selects flag 1. The default 0 and any other value select flag 2.
    options.deviceFlags |= s_depthBits == 16 ? 1u : 2u;
    options.width = s_width;
    options.height = s_height;
    options.refresh = s_frequency;
    options.iconId = 0;
    // Converts kilobytes to bytes, e.g. 2048 KB gives 2,097,152. Init replaces a result of zero or
    // less with 1 MB.
    options.vbChunkBytes = Vars::MeshVertexBufferChunkSizeKb * 1024;
    options.ibChunkBytes = Vars::MeshIndexBufferChunkSizeKb * 1024;
    options.maxVramMb = s_maxVramMb;
    // Each word is found by substring search, so words combine. "bottom-right" sets 0x10 | 0x40,
    // and an empty string sets nothing.
    const std::string& align = s_align.Get();
    const struct
    {
        const char* word;
        uint32_t flag;
    } words[] = {{"top", 8u}, {"bottom", 0x10u}, {"left", 0x20u}, {"right", 0x40u}};
    for (const auto& w : words)
        if (align.find(w.word) != std::string::npos)
            options.windowFlags |= w.flag;
}

void Engine::DoneTerminal()
{
    YOK::Terminal::Done();
}

bool Engine::InitTerminal(const EngineOptions& options)
{
    // The window flags are passed as an int, with the top-left word bits from LoadOptions
    // included.
    return YOK::Terminal::Init(options.name, options.width, options.height, int(options.windowFlags),
                               options.iconId);
}

void Engine::GetWindowSize(int& width, int& height)
{
    width = YOK::Terminal::GetWindowWidth();
    height = YOK::Terminal::GetWindowHeight();
}

bool Engine::InitDevice(int width, int height, unsigned flags, unsigned refresh)
{
    return m_pDevice->Init(width, height, flags, refresh);
}

// Returns the new target's index, or a negative value when creation fails; SimulateMaxVram stops
// at the first negative value. If SetSize makes a square target, it uses 512 × 512 × 4 bytes = 1
// MB, the unit the VRAM log line counts.
int Engine::CreateArtificialTarget()
{
    RenderDevice::RTCreateInfo info;
    info.SetSize(512);
    info.colorFormat = D3DFMT_A8R8G8B8;
    info.name = YOK::StrID("artificial RT");
    return RenderDevice::CreateRenderTarget(info);
}

void Engine::ReleaseArtificialTarget(int index)
{
    RenderDevice::ReleaseRenderTarget(index);
}

// Fills video memory with 1 MB targets, then frees maxVramMb of them, so roughly that much stays
// free. For example, if 1500 targets fit and maxVramMb is 256, then 256 are released and 1244 stay
// allocated.
void Engine::SimulateMaxVram(int maxVramMb)
{
    // 4096 one-megabyte targets is 4 GB. Reaching that count is treated as being unable to find
    // the limit.
    constexpr size_t kMostTargets = 4096;
    std::vector<int> held;
    while (held.size() < kMostTargets)
    {
        const int index = CreateArtificialTarget();
        if (index < 0)
            break;
        held.push_back(index);
    }
    if (held.size() == kMostTargets)
    {
        DbgCat_Debug.Print("** Setup of maximal VRAM failed: system can allocate more than 4Gb of VRAM?!\n");
        for (int index : held)
            ReleaseArtificialTarget(index);
    }
    else
    {
        // What stays held is what the limit does not leave free; it is kept for the device's life.
        int freed = 0;
        // Stops early when nothing is left. If maxVramMb is larger than the number of targets
        // created, every target is freed.
        while (freed < maxVramMb && !held.empty())
        {
            ReleaseArtificialTarget(held.back());
            held.pop_back();
            ++freed;
        }
        DbgCat_Debug.Print("** Maximal VRAM succeeded: %d RT-s allocated, %d RT-s freed (1 RT - 1mb)\n",
                           int(held.size()), freed);
    }
    // Running out was the point: it is no failure of the device.
    RenderDevice::ClearResourceFailureStatus();
}

bool Engine::Init(const EngineOptions& options)
{
    // The stage timers nest, so each block below logs its own time inside the total for Init.
    ENGINE_STAGE(whole, "Engine :: Init");
    int width = options.width;
    int height = options.height;
    {
        ENGINE_STAGE(stage, "Engine::Init::Terminal & Device");
        RenderConfig::SetHost(this);
        RenderConfig::Init();
        if (!InitTerminal(options))
        {
            DbgCat_QV.Critical("RenderWindow::Init failed");
            return false;
        }
        // Bit 1 is set by LoadOptions only in full screen. A window takes the size the terminal
        // actually gave it.
        if ((options.windowFlags & 1u) == 0)
            GetWindowSize(width, height);
    }

    {
        ENGINE_STAGE(stage, "Engine::Init::InitRenderDevice");
        m_pDevice = std::make_unique<RenderDevice>();
        // Tried in order, and the first success wins. For a request of 1920×1080 at 144 Hz that
        // fails, 1920×1080 at 60 Hz comes next, then the three fixed sizes.
        const struct
        {
            int width, height;
            unsigned refresh;
        } attempts[] = {{width, height, unsigned(options.refresh)},
                        {width, height, 60},
                        {1024, 768, 60},
                        {1280, 800, 60},
                        {1280, 720, 60}};
        bool ok = false;
        for (const auto& a : attempts)
            if ((ok = InitDevice(a.width, a.height, options.deviceFlags, a.refresh)))
            {
                width = a.width;
                height = a.height;
                break;
            }
        // The device is dropped when all five attempts fail, so PostInit and LateInit refuse to
        // run.
        if (!ok)
        {
            m_pDevice.reset();
            DbgCat_QV.Critical("%s", kNoDevice);
            return false;
        }
    }
    RenderConfig::SetDevice(m_pDevice.get());
    // Only a developer run with a positive limit holds memory back. This happens before the main
    // render targets are allocated.
    if (g_bDeveloper && options.maxVramMb > 0)
        SimulateMaxVram(options.maxVramMb);
    RenderDevice::ReallocMainRenderTarget();
    if (GetShellLink().UseLowResForGameplay())
        RenderDevice::ReallocLowResRenderTarget(m_lowResTarget);
    UpdateBillboardDistanceModifier();
    ReallocLinearDepth();
    RenderDevice::SetMaxAnisotropy(Vars::Anisotropy);
    // The terminal gets the size the device actually got, which may be a fallback rather than the
    // requested size.
    YOK::Terminal::UpdateResolution(width, height, YOK::Terminal::IsFullscreen());
    FontsInit();

    {
        ENGINE_STAGE(stage, "Engine::Init::TextureManager");
        InitTextureManager(RenderConfig::Dtm != 0);
        g_pTextureManager->SetDevice(RenderDevice::GetInterface());
    }

    {
        ENGINE_STAGE(stage, "Engine::Init::Shaders");
        m_pShaderEnv = std::make_unique<ShaderEnv>();
        m_pShaderCache.reset(CreateShaderCache());
        SetEngineShaderCache(m_pShaderCache.get());
        RecalcShaderVersion();
        Shader::SetDevice(m_pDevice.get());
        Shader::SetShaderEnvironment(m_pShaderEnv.get());
        // Each named texture is loaded now, and its id becomes one of the shader's fixed colour
        // textures.
        const auto id = [](const char* name) { return g_pTextureManager->GetTextureID(name, TextureManager::ModeLoad); };
        Shader::SetColorTextures(id("Common/ui/system/disabled_diffuse.dds"), id("Common/ui/system/black.dds"),
                                 id("Common/ui/system/red.dds"), id("Common/ui/system/green.dds"));
    }

    {
        ENGINE_STAGE(stage, "Engine::Init::GeomBuffers");
        IDirect3DDevice9* d3d = RenderDevice::GetInterface();
        VertexBuffer::SetDevice(d3d);
        IndexBuffer::SetDevice(d3d);
        // A non-positive chunk size from the options falls back to 1 MB.
        const int vbChunk = options.vbChunkBytes > 0 ? options.vbChunkBytes : 1024 * 1024;
        const int ibChunk = options.ibChunkBytes > 0 ? options.ibChunkBytes : 1024 * 1024;
        m_pVbList.reset(CreateVertexBufferChunkedList(vbChunk, "Meshes"));
        m_pIbList.reset(CreateIndexBufferChunkedList(ibChunk));
        VertexMeshFactory::Init(d3d, m_pVbList.get(), m_pIbList.get());
        StaticMeshFactory::Init(d3d, m_pVbList.get(), m_pIbList.get());
        SkinMeshFactory::Init(d3d, m_pVbList.get(), m_pIbList.get());
        GrannyFactory::Init(d3d, m_pVbList.get(), m_pIbList.get(), nullptr);
    }
    SetEngineLink(this);
    // From here on, queued delayed operations act on this engine. Shutdown sets the target and the
    // queue back to null.
    SetDelayedOpsTarget(this);
    // Registering the queue is what lets DelaySetMaterial and DelaySetRenderFlags reach these
    // queues.
    SetDelayedRenderOps(&GetDelayedRenderOpsQueue());

    {
        ENGINE_STAGE(stage, "Engine::Init::Entities");
        Entity::Init(false);
    }

    {
        ENGINE_STAGE(stage, "Engine::Init::Shadowmap");
        // The shadow map exists only when RenderConfig::Shadowmap is non-zero. Every later use of
        // it checks for null.
        if (RenderConfig::Shadowmap != 0)
            m_pShadowmap = std::make_unique<Shadowmap>(m_pDevice.get());
        m_pShaderCache->UpdateHwProfile();
        m_pShadowBias.reset(IShadowBias::Create());
        m_pShadowBias->Init();
        m_pShaderCache->UpdateHwProfile();
        if (m_pShadowmap != nullptr)
            m_pShadowmap->InitShaders();
    }

    {
        ENGINE_STAGE(stage, "Engine::Init::UIL");
        UIL::Init();
    }

    m_pShaderEnv->SetVector(SVP_SunDirWorld, D3DXVECTOR4(0.0f, 0.0f, -1.0f, 1.0f));
    m_pShaderEnv->SetFloat(SFP_FogStart, 10.0f);
    m_pShaderEnv->SetFloat(SFP_FogEnd, 430.0f);
    m_pShaderEnv->SetFloat(SFP_FogStart2, 10.0f);
    m_pShaderEnv->SetFloat(SFP_FogEnd2, 430.0f);
    m_pShaderEnv->SetFloat(SFP_ShadowmapRange, 120.0f);

    grInit(m_pDevice.get());
    ShellLink& shell = GetShellLink();
    // The shell decides the shadow shader quality. The architect constant starts false and
    // m_bArchitectConstant mirrors it.
    RenderDevice::SetSpecConstantInt(shell.GetShadowShaderQualitySpecConstantName(), shell.GetShadowShaderQuality());
    RenderDevice::SetSpecConstantBool(shell.GetIsArchitectModeSpecConstantName(), false);
    m_bArchitectConstant = false;
    return true;
}

bool Engine::PostInit()
{
    ENGINE_STAGE(whole, "Engine :: PostInit");
    // Needs a device from a successful Init. A second call after PostInitDone reports true and
    // changes nothing.
    if (m_pDevice == nullptr)
    {
        DbgCat_QV.Error("Engine::PostInit: no render device");
        return false;
    }
    if (PostInitDone())
        return true;
    m_pFrustum = std::make_unique<Frustum>();
    m_pDebugText = std::make_unique<CDrawText>("Lucida Console", 12, false, false);
    m_pDebugText->SetPos(5.0f, 90.0f);
    CodeRenderables::Init();
    if (ISky::Init())
        m_pSky.reset(CreateSkyCylinder());
    Minimap::Init(s_miniMapSize.m_Value);
    TrailRenderObj::Init();
    TerrainDecalRenderObj::Init();
    IInstStreamData::Init();
    // Each slot gets a fresh frame descriptor. Drawing starts with the first slot, while the build
    // and ready pointers stay as they were.
    for (auto& frame : m_frames)
    {
        frame = std::make_unique<TFrameDescr>();
        frame->Init(m_pDevice.get());
    }
    m_pRenderFrame.store(m_frames[0].get());
    // The collector's host is m_pGCHost when one was set, otherwise this engine.
    m_pGC = std::make_unique<RenderObjGC>(m_pGCHost != nullptr ? *m_pGCHost : *this);
    m_pScenePush->SetCollector(m_pGC.get());
    // Render objects are made once a frame was shown and the camera is placed. The gate runs on the render
    // thread too, while the frame build moves the camera: it reads what the last build recorded.
    m_pScenePush->SetCreateGate(
        [this] { return RenderDevice::GetNumFrame() > 0 && IsCameraPlaced(); });
    // -1 means the target has not been created yet.
    m_reflectionTarget = m_reflectionSmallTarget = m_reflectionTempTarget = m_refractionTarget = -1;
    if (m_pShadowBias != nullptr)
        m_pShadowBias->UpdateFromLua();
    // Reset followed by Update starts the clock's frame timing from now rather than from
    // construction.
    m_pClock->Reset();
    m_pClock->Update();
    Particles::SetFrameClockHook(&Engine::GetFrameClockMs);
    {
        // The packed model meshes: in buffers of their own at once when the game splits them, else loaded by
        // the boot once the packs are mounted.
        const bool split = GetShellLink().SplitGrannyMeshBuffers();
        GrannyBinaryPack::SetSplitMeshBuffers(split);
        // An error from InitMeshes is only logged, and loading still goes on when the buffers are
        // split.
        if (const char* err = GrannyBinaryPack::InitMeshes(""))
            DbgCat_QV.Error("Engine::PostInit: %s", err);
        if (split)
            if (const char* err = GrannyBinaryPack::LoadMeshes())
                DbgCat_QV.Error("Engine::PostInit: %s", err);
    }
    return true;
}

bool Engine::LateInit()
{
    // Like PostInit, LateInit needs a device and does nothing else without one. It ends by marking
    // the engine initialised.
    ENGINE_STAGE(whole, "Engine :: LateInit");
    if (m_pDevice == nullptr)
    {
        DbgCat_QV.Error("Engine::LateInit: no render device");
        return false;
    }
    {
        ENGINE_STAGE(stage, "LateInit::TextureManager");
        if (g_pTextureManager != nullptr)
            g_pTextureManager->LateInit();
    }
    {
        ENGINE_STAGE(stage, "LateInit::Atlases");
        if (g_pTextureManager != nullptr)
        {
            {
                ENGINE_STAGE(index, "LateInit::Atlases::ReloadAtlasIndex");
                g_pTextureManager->ReloadAtlasIndex();
            }
            ENGINE_STAGE(load, "LateInit::Atlases::LoadAtlases");
            g_pTextureManager->LoadAtlases();
        }
    }
    // Falls back to the globally registered shader cache when this engine owns none.
    IShaderCache* cache = m_pShaderCache != nullptr ? m_pShaderCache.get() : GetEngineShaderCache();
    {
        ENGINE_STAGE(stage, "LateInit::Shaders");
        if (cache != nullptr)
        {
            cache->LateInit();
            m_pLinearDepthShader = cache->GetShader(YOK::StrID("shaders/QV/lineardepth.fx"));
        }
    }
    {
        ENGINE_STAGE(stage, "LateInit::Materials");
        m_pMaterials.reset(CreateMaterialManager());
        // A failed material init is logged but does not fail LateInit. The entities then use the
        // manager as it stands.
        if (const char* err = m_pMaterials->Init(cache))
            DbgCat_QV.Error("Engine::LateInit: %s", err);
        Entity::SetMaterialManager(m_pMaterials.get());
    }
    {
        ENGINE_STAGE(stage, "LateInit::Subsystems");
        Lights::Init();
        PostProcess::Init();
        Terrain::Init();
        PreciseSelection::Init();
    }
    {
        ENGINE_STAGE(stage, "LateInit::Binary Meshes & Anims");
        // The packed meshes are finalised before entities precache their loaded data, which may
        // refer to them.
        GrannyBinaryPack::FinalizeMeshes();
        Entity::PrecacheAllLoadedData();
    }
    {
        ENGINE_STAGE(stage, "LateInit::Particles");
        m_pParRenderer = std::make_unique<ParRenderer>(RenderDevice::GetInterface());
    }
    {
        ENGINE_STAGE(stage, "LateInit::BillboardObjectRenderer");
        BillboardObjectRenderer::Init();
    }
    Billboards::Init(m_pDevice.get(), cache);
    InitHorizonWater();
    ZEK::BakedGrass::BuildClassList();
    m_bInitialised = true;
    return true;
}

bool Engine::Shutdown()
{
    // m_bShutdown is set before any teardown, so a call during teardown, including the one from
    // the destructor, returns at once.
    if (m_bShutdown)
        return true;
    m_bShutdown = true;
    // Frames are cleaned only with a device. Without one, Init never got as far as using them.
    if (m_pDevice != nullptr)
        CleanupFrames();
    m_pLinearDepthShader = nullptr;
    ShutdownMiniFPSCounter();
    DoneHorizonWater();
    PreciseSelection::Close();
    Terrain::Release();
    Lights::Done();
    ReleaseWaterTargets();
    if (m_lowResTarget > 0)
        RenderDevice::ReleaseRenderTarget(m_lowResTarget);
    // -1 marks that there is no low-resolution target.
    m_lowResTarget = -1;
    FreeReflectionBlurResources();
    // Passing a null terrain clears the old terrain's scene graph and the collector before the
    // collector itself is destroyed below.
    SetTerrain(nullptr, nullptr);
    m_pScenePush->SetCollector(nullptr);
    m_pScenePush->SetCreateGate(nullptr);
    m_pGC.reset();
    m_pParRenderer.reset();
    Particles::Manager::Done();
    m_pRenderFrame.store(nullptr);
    m_pBuildFrame.store(nullptr);
    m_pReadyFrame.store(nullptr);
    // Frames exist only after PostInit, which is also where IInstStreamData::Init runs, so Done is
    // paired with that Init.
    const bool hadFrames = m_frames[0] != nullptr;
    for (auto& frame : m_frames)
    {
        // The device may still read the camera copy of the frame drawn last.
        if (frame != nullptr && frame->scene != nullptr && RenderDevice::GetCamera() == &frame->scene->camera)
            RenderDevice::SetCamera(m_pCamera);
        frame.reset();
    }
    if (hadFrames)
        IInstStreamData::Done();
    m_pShadowBias.reset();
    m_pShadowmap.reset();
    // The debug text is one of the interface layer's renderers.
    m_pDebugText.reset();
    UIL::Done();
    BillboardObjectRenderer::Shutdown();
    Minimap::Done();
    m_pSky.reset();
    ISky::Done();
    Billboards::Done();
    CodeRenderables::Done();
    TrailRenderObj::Done();
    TerrainDecalRenderObj::Done();
    PostProcess::Done();
    Particles::SetFrameClockHook(nullptr);
    m_pFrustum.reset();
    Entity::SetMaterialManager(nullptr);
    Entity::UncacheAll();
    GrannyFactory::Done();
    SkinMeshFactory::Done();
    StaticMeshFactory::Done();
    VertexMeshFactory::Done();
    // The chunked lists are flushed before they are destroyed, and buffer creation loses its
    // device only after both lists are gone.
    if (m_pVbList != nullptr)
        m_pVbList->Flush();
    if (m_pIbList != nullptr)
        m_pIbList->Flush();
    m_pIbList.reset();
    m_pVbList.reset();
    VertexBuffer::SetDevice(nullptr);
    IndexBuffer::SetDevice(nullptr);
    // ~0u clears each colour and disabled texture id, since the texture manager is destroyed
    // below.
    Shader::SetColorTextures(~0u, ~0u, ~0u, ~0u);
    for (int i = 0; i < Shader::DisabledTextureCount; ++i)
        Shader::SetDisabledTexture(Shader::EDisabledTexture(i), ~0u);
    if (m_pDevice != nullptr)
        grDone();
    m_pMaterials.reset();
    // The materials' cache is the engine's: it goes with it.
    if (Material::GetShaderCache() == m_pShaderCache.get())
        Material::SetShaderCache(nullptr);
    if (GetEngineShaderCache() == m_pShaderCache.get())
        SetEngineShaderCache(nullptr);
    m_pShaderCache.reset();
    if (Shader::GetShaderEnvironment() == m_pShaderEnv.get())
        Shader::SetShaderEnvironment(nullptr);
    m_pShaderEnv.reset();
    if (m_pDevice != nullptr)
        DestroyTextureManager();
    DSG_DeleteAll();
    RenderConfig::Done();
    SetDelayedOpsTarget(nullptr);
    SetDelayedRenderOps(nullptr);
    if (&GetEngineLink() == this)
        SetEngineLink(nullptr);
    if (&RenderConfig::Host() == this)
        RenderConfig::SetHost(nullptr);
    // Captured before the reset, so the terminal is closed only when a device existed.
    const bool hadDevice = m_pDevice != nullptr;
    // Shaders must not keep the device this engine frees.
    if (hadDevice && Shader::GetD3DDevice() == RenderDevice::GetInterface())
        Shader::SetDevice(nullptr);
    m_pDevice.reset();
    if (hadDevice)
        DoneTerminal();
    // These are raw, non-owning pointers, and they are cleared so nothing points into the freed
    // frames.
    m_pRenderScene = m_pBuildScene = m_pLastMainScene = nullptr;
    m_pCursor = nullptr;
    m_bInitialised = false;
    return true;
}

void Engine::SetupCursors()
{
    m_pCursor = GetProperCursor();
}

void Engine::SetMouseCursor(const char* name)
{
    if (m_pCursor != nullptr)
        m_pCursor->Set(name);
}

Material* Engine::GetMaterial(const char* name)
{
    return m_pMaterials != nullptr ? m_pMaterials->Get(name) : nullptr;
}

void Engine::TriggerSceneBuilding()
{
    m_buildEvent.Signal();
}

void Engine::CleanupFrames()
{
    // Clears the drawn frame now. The build frame is cleared by the builder when it next takes it,
    // because m_bClearBuildFrame is set.
    ParRenderObj::AdvanceParamsAll();
    // The drawn frame is the render half's own; the other one is the builder's, cleared as it takes it next.
    // A frame ready before the cleanup is not drawn.
    if (TFrameDescr* drawn = m_pRenderFrame.load())
        drawn->Clear();
    m_bClearBuildFrame.store(true, std::memory_order_release);
    {
        // The ready frame and the frozen-frame flag change together under the pause lock, so a
        // reader holding that lock never sees one without the other.
        std::lock_guard<std::mutex> lock(m_pauseLock);
        m_pReadyFrame.store(nullptr, std::memory_order_release);
        m_bFrozenFrameBuilt.store(false, std::memory_order_release);
    }
    // Queued render operations are dropped along with the frames they were meant for.
    ReleaseDelayedRenderOperations();
    // Both halves skip. SkipFrameBuild lets building resume only after render skipping has been
    // cleared.
    m_bSkipRender.store(true, std::memory_order_release);
    m_bSkipBuild.store(true, std::memory_order_release);
}

bool Engine::SkipFrameBuild()
{
    // Reports the flag as it was before this call. For example, right after CleanupFrames it
    // returns true and keeps the flag. After render skipping is cleared, the next call still
    // returns true but clears the flag, and the call after that returns false.
    const bool skip = m_bSkipBuild.load(std::memory_order_acquire);
    if (!m_bSkipRender.load(std::memory_order_acquire))
        m_bSkipBuild.store(false, std::memory_order_release);
    return skip;
}

void Engine::AddWaitFrames(unsigned n)
{
    std::lock_guard<std::mutex> guard(m_waitMutex);
    m_waitFrames += n;
}

void Engine::DecrementWaitFrames()
{
    std::lock_guard<std::mutex> guard(m_waitMutex);
    // The count never goes below zero, so extra decrements are harmless.
    if (m_waitFrames > 0)
        --m_waitFrames;
}

unsigned Engine::ReadWaitFrames()
{
    std::lock_guard<std::mutex> guard(m_waitMutex);
    return m_waitFrames;
}

void Engine::SetCamera(Camera* camera)
{
    m_pCamera = camera;
    RenderDevice::SetCamera(camera);
    // With no camera, the placed flag drops, so the PostInit create gate blocks new render
    // objects.
    if (camera == nullptr)
    {
        m_bCameraPlaced.store(false, std::memory_order_relaxed);
        return;
    }
    UpdateCamera();
    // Particle motion starts from this camera in both its older and its current view.
    Particles::SetParticleCameraView(camera->m_View);
    // Called twice, so the older and the current particle matrices both come from this camera, and
    // particles show no motion between two views.
    Particles::Part_AdvanceMatrices();
    Particles::Part_AdvanceMatrices();
}

Camera* Engine::UpdateCamera()
{
    if (m_pCamera == nullptr)
        return nullptr;
    m_pCamera->UpdateMatrices();
    m_pCamera->UpdateCosModifier();
    // Architect mode looks through the orthographic camera, placed where the current one stands, once the
    // current camera has taken its architect pitch.
    if (s_VodirIsArchitectMode && GetShellLink().EnableOrthoCameraInArchitectMode() &&
        m_pCamera->m_Frame.IsArchitectView())
    {
        m_pOrthoCamera->m_Frame = m_pCamera->m_Frame;
        m_pOrthoCamera->UpdateMatrices();
        m_pOrthoCamera->UpdateCosModifier();
        {
            // The copy and the built flag change under the lock, so CopyLastFrameCamera reads a
            // whole camera.
            std::lock_guard lock(m_renderCameraLock);
            *m_pRenderCamera = *m_pOrthoCamera;
            m_bRenderCameraBuilt = true;
        }
        if (m_pShaderEnv != nullptr)
            m_pShaderEnv->SetCamera(*m_pOrthoCamera);
    }
    else
    {
        {
            std::lock_guard lock(m_renderCameraLock);
            *m_pRenderCamera = *m_pCamera;
            m_bRenderCameraBuilt = true;
        }
        if (m_pShaderEnv != nullptr)
            m_pShaderEnv->SetCamera(*m_pCamera);
    }
    return m_pCamera;
}

bool Engine::CopyLastFrameCamera(Camera& out) const
{
    std::lock_guard lock(m_renderCameraLock);
    // Returns false until UpdateCamera has made at least one copy.
    if (!m_bRenderCameraBuilt || m_pRenderCamera == nullptr)
        return false;
    out = *m_pRenderCamera;
    return true;
}

void Engine::SetFrustum(const Frustum& frustum)
{
    // Creates the frustum on demand, so this works before PostInit.
    if (m_pFrustum == nullptr)
        m_pFrustum = std::make_unique<Frustum>();
    *m_pFrustum = frustum;
    m_planeMask = 0x0FFFFFFF;
}

void Engine::SetWireframe(bool on)
{
    if (m_pDevice != nullptr)
        RenderDevice::SetWireframe(on);
}

void Engine::SetTerrain(ZEK::IMap* map, Terrain* terrain)
{
    // No collected render object outlives the scene graph it sits in.
    if (terrain == nullptr && m_pGC != nullptr)
    {
        if (m_pTerrain != nullptr && m_pTerrain->GetVis() != nullptr)
            m_pTerrain->GetVis()->ClearSceneGraph();
        m_pGC->Clear();
    }
    m_pTerrain = terrain;
    // The map is kept only together with a terrain.
    m_pMap = terrain != nullptr ? map : nullptr;
    SetHorizonTerrain(terrain);
    m_pScenePush->SetTerrainVis(terrain != nullptr ? terrain->GetVis() : nullptr);
    // The terrain's own drawing into the shadow map, into the shadow scene of the frame being drawn.
    if (terrain != nullptr)
        Shadowmap::SetTerrainRenderer(
            [](void* context, D3DCULL faces)
            {
                // The context is the engine passed below. Nothing is drawn without a terrain, a
                // frame being drawn, or that frame's shadow scene.
                Engine* engine = static_cast<Engine*>(context);
                TFrameDescr* frame = engine->GetRenderFrame();
                if (engine->m_pTerrain != nullptr && frame != nullptr && frame->shadow != nullptr)
                    engine->m_pTerrain->RenderInShadowmap(*frame->shadow, faces);
            },
            this);
    else
        Shadowmap::SetTerrainRenderer(nullptr, nullptr);
    if (m_pTerrain != nullptr)
        BillboardObjectRenderer::Init();
    // Runs for every change, including a change to null.
    DSG_Clear(); // the graphs' histories belong to the previous terrain
}

void Engine::PrecacheRenderObj(ZEK::GameObject* object)
{
    m_pScenePush->PrecacheRenderObj(object);
}

void Engine::RecreateRenderObj(ZEK::GameObject* object)
{
    m_pScenePush->RecreateRenderObj(object);
}

void Engine::KeepRenderObject(ZEK::GameObject* object)
{
    m_pScenePush->KeepRenderObject(object, false, false);
}

uint32_t Engine::AdvanceFrameMark()
{
    // Starting from 0, the first mark is 2, then 3, 4 and so on. If the counter wraps from
    // 0xFFFFFFFF, that call returns 0 and the next one jumps to 2, so 1 is skipped.
    m_frameMark += m_frameMark == 0 ? 2u : 1u;
    return m_frameMark;
}

void Engine::ChangeVideoMode(int width, int height, int bits, int refresh, bool fullscreen, bool vsync)
{
    YOK::CCriticalSectionGuard guard(VideoModeLock());
    s_videoMode = {width, height, bits, refresh, fullscreen, vsync};
    // The release store comes after the request is written, so a reader that sees Pending with
    // acquire order also sees the new mode.
    s_videoModeStatus.store(VideoModePending, std::memory_order_release);
}

int Engine::VideoModeChangeStatus()
{
    return s_videoModeStatus.load(std::memory_order_acquire);
}

void Engine::ApplyVideoModeChange()
{
    // A cheap check without the lock. It is repeated under the lock, so a request applied in
    // between is not applied twice.
    if (s_videoModeStatus.load(std::memory_order_acquire) != VideoModePending)
        return;
    {
        YOK::CCriticalSectionGuard guard(VideoModeLock());
        if (s_videoModeStatus.load(std::memory_order_acquire) != VideoModePending)
            return;
        const VideoModeRequest r = s_videoMode;
        // Earlier failures are cleared, so only a resource failure during this change turns the
        // result into Failed.
        RenderDevice::ClearResourceFailureStatus();
        GetShellLink().SetResolution(r.width, r.height);
        YOK::Terminal::UpdateResolution(r.width, r.height, r.fullscreen);
        YOK::Terminal::CenterWindow();
        int width = r.width;
        int height = r.height;
        // A window keeps the size the terminal actually gave it, not the requested size.
        if (!r.fullscreen)
            GetWindowSize(width, height);
        DbgCat_Render.Print("ChangeVideoMode begin: %d x %d (%s) vsync: %s", width, height,
                            r.fullscreen ? "fullscreen" : "windowed", r.vsync ? "on" : "off");
        bool ok = false;
        if (m_pDevice != nullptr)
        {
            m_pDevice->BeginChangeVideoMode();
            ok = m_pDevice->ChangeVideoMode(width, height, r.bits, r.refresh, r.fullscreen, r.vsync);
            m_pDevice->FinishChangeVideoMode();
        }
        ok = ok && !RenderDevice::DoResourceFailed();
        // Status is Done only when the device exists, accepted the mode, and no resource failed.
        // Otherwise it is Failed.
        s_videoModeStatus.store(ok ? VideoModeDone : VideoModeFailed, std::memory_order_release);
        YOK::Terminal::UpdateResolution(width, height, r.fullscreen);
        YOK::Terminal::CenterWindow();
    }
    // Interface items are clipped to the new screen, and the game window takes the keyboard again.
    UIL::SetClip();
    RenderConfig::BillboardDistanceModifier.Raise();
    if (HWND window = YOK::Terminal::GetHWND())
        SetFocus(window);
    DbgCat_Render.Print("ChangeVideoMode end.");
    TriggerSceneBuilding();
}

void Engine::AddRenderHook(IRenderHook* hook)
{
    // Null hooks are ignored, and adding the same hook twice keeps a single entry.
    if (hook != nullptr)
        RenderHooks().insert(hook);
}

void Engine::RemoveRenderHook(IRenderHook* hook)
{
    RenderHooks().erase(hook);
}

void Engine::PostEventForRenderHooks(ERenderEvent event)
{
    // A hook may remove itself while running: walk a copy.
    const std::set<IRenderHook*> hooks = RenderHooks();
    for (IRenderHook* hook : hooks)
        if (RenderHooks().count(hook) != 0)
            hook->Render(event);
}

bool Engine::IsRenderingPossible()
{
    if (m_pDevice == nullptr)
        return false;
    // The device's targets and its reset belong to the render thread.
    if (!IsRenderThread())
        return m_bRenderingPossible.load(std::memory_order_acquire);
    const bool possible = m_pDevice->IsRenderingPossible();
    m_bRenderingPossible.store(possible, std::memory_order_release);
    return possible;
}

void Engine::SetMaterial(IRenderObj* object, Material* material)
{
    object->SetMaterial(material);
}

void Engine::SetRenderFlags(IRenderObj* object, unsigned flags)
{
    object->SetRenderFlags(flags);
}

uint32_t Engine::GetLastUseFrame(IRenderObj* object)
{
    return object->GetLastUseFrame();
}

void Engine::SetLastUseFrame(IRenderObj* object, uint32_t frame)
{
    object->SetLastUseFrame(frame);
}

bool Engine::HasGameObject(IRenderObj* object)
{
    // True only for a GameRenderObj that a game object owns. Any other kind of render object gives
    // false.
    auto* game = dynamic_cast<GameRenderObj*>(object);
    return game != nullptr && game->IsOwnedByGameObject();
}

void Engine::DeleteRenderObj(IRenderObj* object)
{
    // The engine takes the object's ownership here, and the pointer is invalid after the call.
    delete object;
}

void Engine::RemoveFromSceneGraph(IRenderObj* object)
{
    if (m_pTerrain != nullptr && object != nullptr)
        m_pTerrain->RemoveFromSceneGraph(object);
}

void Engine::RecalcShaderVersion()
{
    if (m_pShaderCache != nullptr)
        if (const char* err = m_pShaderCache->CalcShaderCacheVersionHash())
            DbgCat_QV.Error("Engine: shader pack: %s", err);
}

IDirect3D9* Engine::GetDirect3D()
{
    IDirect3DDevice9* device = m_pDevice != nullptr ? RenderDevice::GetInterface() : nullptr;
    IDirect3D9* d3d = nullptr;
    // A negative HRESULT, or having no device, returns null. On success, COM has added a reference
    // that the caller must release.
    if (device == nullptr || device->GetDirect3D(&d3d) < 0)
        return nullptr;
    return d3d;
}

void Engine::PostProcessClearRenderTargets()
{
    PostProcess::ClearRenderTargets();
}

void Engine::PostProcessReload(bool force)
{
    PostProcess::Reload(force);
}

// Takes a snapshot of the current Lua values. Later changes show up only on the next call.
SceneParamsSettings ReadSceneParamsSettings()
{
    SceneParamsSettings s;
    s.windPower = s_windPower;
    s.sunPulseStrength = s_sunPulseStrength;
    s.sunPulsePeriod = s_sunPulsePeriod;
    s.shadowSoftBS = s_shadowSoftBS;
    return s;
}

} // namespace QV

#undef ENGINE_STAGE
