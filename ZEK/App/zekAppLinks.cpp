/*
 * Fills the engine's link structures and hooks with the application's implementations: the script
 * calls, the interface-drawing link, the view, sky, object, render, world, cursor, platform and
 * terminal links, and the defaults of GameLinks. InstallEngineLinks runs the installers in a fixed
 * order, with the terminal links first and the GameLinks defaults last. Most lambdas look up the
 * render engine, texture manager, sky or application object at call time and fall back to doing
 * nothing, false, zero or empty when it does not exist yet. Paths that enter the scripts take
 * s_LuaAndGameStateCS and restore the Lua stack top. UnsetEngineLinks afterwards lists every slot
 * or single hook still unset as "Structure.slot" or by hook name.
 */
#include "zekAppLinks.h"
#include "zekAppLinkSlots.h"
#include "zekAppInternal.h"

#include "ConstructionLinks.h"
#include "LuaCTypes.h"
#include "LuaSharedLib.h"
#include "LuaSharedLibHooks.h"
#include "crDtmMemory.h"
#include "crScriptCalls.h"
#include "crTerminal.h"
#include "luaBase.h"
#include "luaConsole.h"
#include "luaError.h"
#include "crDebug.h"
#include "Sound/sndOpenALSound.h"
#include "zekEntityManager.h"
#include "luaEngineExports.h"
#include "luaEnvironmentExports.h"
#include "luaGameLinks.h"
#include "luaPlatformExports.h"
#include "luaQuery.h"
#include "luaServiceExports.h"
#include "luaTerminalTarget.h"
#include "luaTerrain.h"
#include "luaTexturePrefetch.h"
#include "luaViewExports.h"
#include "luaWorldExports.h"
#include "qvArchitectMode.h"
#include "qvBinkPlayer.h"
#include "qvCameraScript.h"
#include "qvGameRenderObj.h"
#include "qvMaxCam.h"
#include "qvRoadSystem.h"
#include "qvUILLink.h"
#include "luaQVEngine.h"
#include "Particles/parManager.h"
#include "Particles/parIRenderObj.h"
#include "reCamera.h"
#include "reDelayedOps.h"
#include "reDynamicTextureManager.h"
#include "reDtmLua.h"
#include "reEngine.h"
#include "reMathUtil.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reRenderObj.h"
#include "reSceneDescr.h"
#include "qvScenePush.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShellLink.h"
#include "reSky.h"
#include "reTextureLowLevel.h"
#include "reTextureManager.h"
#include "zekApp.h"
#include "zekAppBoot.h"
#include "zekAppConstruction.h"
#include "zekAppGame.h"
#include "zekAppRenderer.h"
#include "zekAppRendererLinks.h"
#include "zekAppSaveLoad.h"
#include "zekFileSystems.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekGameState.h"
#include "zekListener.h"
#include "zekSaveGame.h"
#include "zekTerrain.h"
#include "Input/BrixInput.h"
#include "Display/CVodirDisplayManager.h"

#include <windows.h>
#include <brixwin_dialogs.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace ZEK
{

namespace
{

// Read on every call rather than captured, so links installed before the render engine exists find
// it once it is made; may be null.
QV::Engine* Engine()
{
    return QV::g_pRenderEngine;
}

// The script calls of the base library: translation through the scripts' TranslateText and TranslationTable,
// the interface toggle, and the script lock around the terminal's dispatch.
class EngineScriptCalls final : public YOK::IScriptCalls
{
  public:
    // The terminal brackets its dispatch with this pair; it is the same lock every other script
    // path in this file takes, so dispatch and these calls never run scripts at once.
    void EnterScriptLock() override { s_LuaAndGameStateCS.Enter(); }
    void LeaveScriptLock() override { s_LuaAndGameStateCS.Leave(); }
    // Calls the script global TranslateText(text). result is written only when the call succeeds
    // and returns a string; a non-string return gives false and leaves result as it was. Without a
    // Lua state the answer is false.
    bool TranslateText(const std::string& text, std::string& result) override
    {
        lua_State* L = g_pLua;
        if (L == nullptr)
            return false;
        YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
        const int top = lua_gettop(L);
        lua_getglobal(L, "TranslateText");
        lua_pushlstring(L, text.data(), text.size());
        // A missing or non-function TranslateText makes the protected call fail, so that case goes
        // to the error report as well.
        bool ok = luaZK_pcall_named(L, "TranslateText", 1, 1, 0) == 0;
        if (ok && lua_isstring(L, -1))
            result = lua_tostring(L, -1);
        else if (!ok)
            LuaReportError(L);
        // The return value requires both a successful call and a string result, matching the only
        // case in which result was written.
        ok = ok && lua_isstring(L, -1);
        lua_settop(L, top);
        return ok;
    }
    // True exactly when the global TranslationTable exists and is a table.
    bool HasTranslationTable() override
    {
        return WithTable([](lua_State*) { return true; });
    }
    // A missing key and a key holding nil both read as absent. The pop leaves the table on top,
    // where WithTable's settop removes it.
    bool TranslationTableHas(const std::string& key) override
    {
        return WithTable(
            [&key](lua_State* L)
            {
                lua_pushlstring(L, key.data(), key.size());
                lua_gettable(L, -2);
                const bool has = !lua_isnil(L, -1);
                lua_pop(L, 1);
                return has;
            });
    }
    // Index -3 is the table below the pushed key and value. Without a table nothing is stored and
    // the call is silently dropped.
    void TranslationTableSet(const std::string& key, const std::string& value) override
    {
        WithTable(
            [&key, &value](lua_State* L)
            {
                lua_pushlstring(L, key.data(), key.size());
                lua_pushlstring(L, value.data(), value.size());
                lua_settable(L, -3);
                return true;
            });
    }
    // Calls UI.ToggleHideUI with the boolean when one is given, else with no argument. A missing
    // UI table or function is ignored without any report.
    void ToggleHideUI(std::optional<bool> hide) override
    {
        lua_State* L = g_pLua;
        if (L == nullptr)
            return;
        YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
        const int top = lua_gettop(L);
        lua_getglobal(L, "UI");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "ToggleHideUI");
            if (lua_isfunction(L, -1))
            {
                if (hide.has_value())
                    lua_pushboolean(L, *hide);
                if (lua_pcall(L, hide.has_value() ? 1 : 0, 0, 0) != 0)
                    LuaReportError(L);
            }
        }
        lua_settop(L, top);
    }

  private:
    // Runs f with the global TranslationTable on top; false when there is none.
    template <class F> static bool WithTable(F f)
    {
        lua_State* L = g_pLua;
        if (L == nullptr)
            return false;
        YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
        const int top = lua_gettop(L);
        lua_getglobal(L, "TranslationTable");
        // The short-circuit runs f only when the global really is a table, so every f may index -1
        // as the table.
        const bool result = lua_istable(L, -1) && f(L);
        lua_settop(L, top);
        return result;
    }
    // Expects the error message on top of the stack; a non-string top yields null, which
    // ConsoleErrorText skips.
    static void LuaReportError(lua_State* L)
    {
        ConsoleErrorText(lua_tostring(L, -1));
    }
    static void ConsoleErrorText(const char* text);
};

void EngineScriptCalls::ConsoleErrorText(const char* text)
{
    if (text != nullptr)
        DbgCat_Debug.Error("%s", text);
}

// Handed to YOK::SetScriptCalls by InstallTerminalLinks; UnsetEngineLinks only checks that some
// IScriptCalls is set.
EngineScriptCalls s_scriptCalls;

// What the interface drawing layer asks of the engine: the frame count, the clocks, script callbacks, object
// positions, the shell's switches and the engine's textures and shaders.
class EngineUILLink final : public QV::UILLink
{
  public:
    uint32_t GetNumFrames() override { return QV::RenderDevice::GetNumFrame(); }
    // Session real time truncated to 32 bits; without a session the base class's value is used.
    uint32_t GetGameRealTime() override
    {
        return g_pGameSession != nullptr ? uint32_t(g_pGameSession->GetRealTime()) : UILLink::GetGameRealTime();
    }
    // Asks the script global RealTime(). The base value stands whenever there is no Lua state,
    // RealTime is not a function, the call fails or it returns a non-number; a failure here is not
    // reported, unlike in RunScriptCallback.
    uint32_t GetScriptRealTime() override
    {
        lua_State* L = g_pLua;
        if (L == nullptr)
            return UILLink::GetScriptRealTime();
        YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
        const int top = lua_gettop(L);
        lua_getglobal(L, "RealTime");
        uint32_t now = UILLink::GetScriptRealTime();
        if (lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) == 0 && lua_isnumber(L, -1))
            now = uint32_t(lua_tointeger(L, -1));
        lua_settop(L, top);
        return now;
    }
    // reference is a Lua registry index. A value that is not a function is skipped, and an error
    // message is sent to the console only when it is a string.
    void RunScriptCallback(int reference) override
    {
        lua_State* L = g_pLua;
        if (L == nullptr)
            return;
        YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        if (lua_isfunction(L, -1) && lua_pcall(L, 0, 0, 0) != 0 && lua_isstring(L, -1))
            ConsoleError(lua_tostring(L, -1));
        lua_settop(L, top);
    }
    // The handle is read back as a GameObject address; only zero is rejected. The position is the
    // visual one at the object's own time.
    bool GetObjectPosition(uint64_t object, YOK::Point& position) override
    {
        const auto* game = reinterpret_cast<const GameObject*>(uintptr_t(object));
        if (game == nullptr)
            return false;
        position = game->GetVisualPos(game->GetTime(), false);
        return true;
    }
    bool IsArchitectMode() override { return QV::s_VodirIsArchitectMode.load(); }
    bool IsDeveloper() override { return g_bDeveloper; }
    bool IsSafeMode() override { return g_bStartInSafeMode; }
    bool UseOptimizedRenderPath() override { return QV::GetShellLink().UseOptimizedRenderPath(); }
    bool UseLowResForGameplay() override { return QV::GetShellLink().UseLowResForGameplay(); }
    YOK::RCPtr<QV::Shader> GetShader(YOK::StrID name) override
    {
        QV::IShaderCache* cache = QV::GetEngineShaderCache();
        // Null when the engine has no shader cache yet.
        return cache != nullptr ? cache->GetShader(name) : nullptr;
    }
};

// Installed by InstallRendererHooks. UnsetEngineLinks compares the current link's address with
// this object, so any other installed link counts as unset.
EngineUILLink s_uilLink;

// The camera the conversions use: the scene being rendered (render thread), else the engine's current one,
// else the game's own.
const QV::Camera* ViewCamera(bool rendering)
{
    // The render camera is preferred only when the caller passes rendering as true and the engine
    // has one.
    if (QV::Engine* engine = Engine())
    {
        if (rendering && engine->GetRenderCamera() != nullptr)
            return &engine->GetRenderCamera()->camera;
        if (engine->GetCamera() != nullptr)
            return engine->GetCamera();
    }
    return QV::CurrentGameCamera();
}

// The camera of the last built frame.
const QV::Camera* LastFrameCamera()
{
    // screenToGame, gameToCamera and lastFrameEye use this copy rather than ViewCamera, so with no
    // engine they all fail.
    return Engine() != nullptr ? Engine()->GetRenderCameraCopy() : nullptr;
}

// The renderer's own view links are installed first; the slots assigned below replace whatever it
// put there.
void InstallViewLinks()
{
    InstallRendererViewLinks();
    // Drag rectangles turn with the strategy camera's heading.
    SetQueryCameraLookup(&GameRtsCameraPoints);
    LuaViewLinks& links = GetLuaViewLinks();
    // False when no camera is found or the camera's conversion fails.
    links.gameToScreen = [](const YOK::Point& point, YOK::Point& out, bool rendering)
    {
        const QV::Camera* camera = ViewCamera(rendering);
        return camera != nullptr && camera->GameToScreen(point, out);
    };
    links.screenToGame = [](int x, int y, YOK::Point& out)
    {
        const QV::Camera* camera = LastFrameCamera();
        // The screen point carries YOK::kUnsetZ as its height.
        return camera != nullptr && camera->ScreenToGame(YOK::Point(x, y, YOK::kUnsetZ), out);
    };
    links.gameToCamera = [](const YOK::Point& point, const YOK::Point& eye, YOK::Point& out)
    {
        const QV::Camera* camera = LastFrameCamera();
        return camera != nullptr && camera->GameToCamera(point, eye, point, out);
    };
    links.lastFrameEye = [](float eye[3])
    {
        const QV::Camera* camera = LastFrameCamera();
        if (camera == nullptr)
            return false;
        const D3DXVECTOR3 pos = camera->m_Frame.GetPos();
        // The comma operator makes these three separate assignments.
        eye[0] = pos.x, eye[1] = pos.y, eye[2] = pos.z;
        return true;
    };
    // Negative sizes are clamped to 0 before the unsigned conversion, so -5 becomes 0 rather than
    // a huge width. Nothing happens without a running game.
    links.writeScreenshot = [](const char* file, int width, int height)
    {
        if (Game* game = TheGame())
            game->WriteScreenshot(file, (unsigned long)std::max(width, 0), (unsigned long)std::max(height, 0));
    };
    links.screenshotWritten = []
    {
        Game* game = TheGame();
        return game != nullptr && game->ScreenshotWritten();
    };
    links.requestPixel = [](int x, int y)
    {
        if (Engine() != nullptr)
            Engine()->RequestPixel(x, y);
    };
    // Pairs with requestPixel. False while no engine exists or the engine has no pixel to return,
    // and colour is left untouched in that case.
    links.returnPixel = [](uint32_t& colour)
    {
        unsigned value = 0;
        if (Engine() == nullptr || !Engine()->ReturnPixel(&value))
            return false;
        colour = value;
        return true;
    };
}

// Each sky link looks up the engine's sky when it is called.
void InstallSkyLinks()
{
    LuaSkyLinks& links = GetLuaSkyLinks();
    links.prefetch = [](const char* name)
    {
        if (QV::ISky* s = Engine() != nullptr ? Engine()->GetSky() : nullptr)
            s->Prefetch(name);
    };
    links.prefetchDone = []
    {
        QV::ISky* s = Engine() != nullptr ? Engine()->GetSky() : nullptr;
        // With no engine or no sky the prefetch reports done, so a script waiting on it does not
        // wait forever.
        return s == nullptr || s->PrefetchDone();
    };
    links.prefetchedName = []
    {
        QV::ISky* s = Engine() != nullptr ? Engine()->GetSky() : nullptr;
        // An empty name when there is no sky.
        return s != nullptr ? s->GetPrefetchedName() : std::string();
    };
    links.setName = [](const char* name, int time, int alpha, bool flag)
    {
        if (QV::ISky* s = Engine() != nullptr ? Engine()->GetSky() : nullptr)
            s->SetName(name, time, alpha, flag);
    };
    links.reset = []
    {
        if (QV::ISky* s = Engine() != nullptr ? Engine()->GetSky() : nullptr)
            s->Reset();
    };
    links.nearZ = [] { return float(QV::RenderConfig::NearZ.m_Value); };
}

// The sub-installers run first; the slots assigned below then override anything they set for the
// same members.
void InstallObjectLinks()
{
    InstallGameObjectLinks();
    InstallTerrainLinks();
    InstallRendererObjectLinks();
    InstallListenerLinks();
    QV::IRoadSystem::RegisterWithRealms();
    GameObjectLinks& links = GetGameObjectLinks();
    links.roadSurfaces = [](QV::IRoadSystem* roads, const GameObject* object, int kind,
                            std::vector<Entity::Surface>& out) { roads->GetSurfaces(object, kind, out); };
    links.roadSurfacesBox = [](QV::IRoadSystem* roads, const GameObject* object, YOK::Box& box, int& kinds)
    { roads->GetSurfacesBoundBox(object, box, kinds); };
    links.testRayTriangle = QV::TestRayTriangle;
    links.forgetGameObject = &QV::DelayForgetGameObject;
    links.forgetHiResObject = [](GameObject* object)
    {
        if (QV::CDynamicTextureManager* dtm = QV::CDynamicTextureManager::Get())
            dtm->RemoveHiResObject(object);
    };
    // Does nothing without an engine, without terrain or for a null object.
    links.keepRenderObject = [](GameObject* object, bool shutdownParticles, bool delay)
    {
        QV::Engine* engine = Engine();
        if (engine == nullptr || !engine->HasTerrain() || object == nullptr)
            return;
        // Off the render thread the render object changes hands on it, at the start of its next frame.
        QV::KeepRenderObject(object, shutdownParticles, delay || !QV::IsRenderThread());
    };
    links.getCurrentLOD = [](QV::IRenderObj* r) { return r->GetCurrentLOD(); };
    // Only GameRenderObj owners are cleared; other render objects are left as they are.
    links.clearRenderObjOwner = [](QV::IRenderObj* r)
    {
        if (auto* game = dynamic_cast<QV::GameRenderObj*>(r))
            game->ForgetGameObject();
    };
    // False for anything other than a GameRenderObj with an inner object; out is then unchanged.
    links.getSpotVisualPos = [](QV::IRenderObj* r, int spot, YOK::Point& out, int time)
    {
        auto* game = dynamic_cast<QV::GameRenderObj*>(r);
        if (game == nullptr || !game->HasInner())
            return false;
        game->GetSpotVisualPos(spot, out, time);
        return true;
    };
    links.getSpotVisualAxisAngle = [](QV::IRenderObj* r, int spot, YOK::Point& axis, int& angle)
    {
        auto* game = dynamic_cast<QV::GameRenderObj*>(r);
        if (game == nullptr || !game->HasInner())
            return false;
        game->GetSpotVisualAxisAngle(spot, axis, angle, -1);
        return true;
    };
    // A GetBBox result of 0 means no box and gives false. Otherwise the integer corners are
    // converted to float.
    links.getBBox = [](QV::IRenderObj* r, D3DXVECTOR3& mn, D3DXVECTOR3& mx)
    {
        YOK::Point a, b;
        if (r->GetBBox(a, b) == 0)
            return false;
        mn = D3DXVECTOR3(float(a.x), float(a.y), float(a.z));
        mx = D3DXVECTOR3(float(b.x), float(b.y), float(b.z));
        return true;
    };
}

// Script texture prefetching over the renderer's texture manager; nothing is prefetched before it exists.
class EngineTextureManagerRT final : public ITextureManagerRT
{
  public:
    // -1 stands for no id when the texture manager does not exist yet. mode is cast straight to
    // the manager's Mode enumeration.
    int GetTextureID(const char* name, int mode) override
    {
        QV::TextureManager* manager = QV::g_pTextureManager;
        return manager != nullptr ? int(manager->GetTextureID(name, QV::TextureManager::Mode(mode))) : -1;
    }
    int SafeGetTextureID(const char* name, int mode) override
    {
        QV::TextureManager* manager = QV::g_pTextureManager;
        return manager != nullptr ? int(manager->SafeGetTextureID(name, QV::TextureManager::Mode(mode))) : -1;
    }
    bool IsTextureLoaded(int id) override
    {
        QV::TextureManager* manager = QV::g_pTextureManager;
        // A texture counts as loaded when its pointer is non-null; id -1 is refused before the
        // lookup.
        return manager != nullptr && id != -1 && manager->GetTexturePtrUnsafe(uint32_t(id)) != nullptr;
    }
};

EngineTextureManagerRT s_textureManagerRT;

// The renderer's script links come first; the slots below replace its values. The texture
// prefetcher is registered last.
void InstallRenderLinks()
{
    QV::InstallRenderScriptLinks();
    LuaRenderLinks& links = GetLuaRenderLinks();
    links.frameNo = [] { return int(QV::RenderDevice::GetNumFrame()); };
    // 0 without an engine.
    links.frameMark = [] { return Engine() != nullptr ? int(Engine()->GetFrameMark()) : 0; };
    links.requestBillboards = &QV::Engine::RequestBillboards;
    links.setViewOffset = [](float x, float y)
    {
        // Changes the offset of the engine's current camera in place; ignored while there is none.
        if (QV::Camera* camera = Engine() != nullptr ? Engine()->GetCamera() : nullptr)
        {
            camera->m_fOffsetX = x;
            camera->m_fOffsetY = y;
        }
    };
    links.particlesReload = [] { QV::Particles::Manager::Reload(); };
    links.getParticleDetail = [] { return QV::Particles::Manager::GetDetailLevel(); };
    links.setParticleDetail = [](int level) { QV::Particles::Manager::SetDetailLevel(level); };
    // False when the particle manager makes no render object for the name; otherwise the new
    // object is placed at the point.
    links.placeParticle = [](const char* name, float x, float y, float z)
    {
        QV::Particles::IRenderObj* object = QV::Particles::Manager::CreateRenderObj(YOK::StrID(name));
        if (object == nullptr)
            return false;
        object->SetPos(D3DXVECTOR3(x, y, z));
        return true;
    };
    links.markTerrainLayersDirty = []
    {
        if (ITerrainRendererLink* terrain = GetTerrainRendererLink())
            terrain->MarkLayersDirty();
    };
    links.requestShaders = &QV::Engine::RequestShaders;
    links.texLLDump = &QV::TexLLDump;
    SetTextureManagerRT(&s_textureManagerRT);
}

// Mostly direct forwards to the save, load and world functions.
void InstallWorldLinks()
{
    LuaWorldLinks& links = GetLuaWorldLinks();
    links.saveGame = [](const std::string& path) { SaveGame(path); };
    links.loadGame = [](const std::string& path) { LoadGame(path); };
    links.isGameSaving = IsGameSaving;
    links.isGameLoading = IsGameLoading;
    links.isSettingNewTerrain = IsSettingNewTerrain;
    links.doSaveGame = DoSaveGame;
    links.lastSaveError = [] { return g_LastSaveError; };
    links.changeWorld = ChangeWorld;
    links.worldMissing = ReportWorldFailure;
    // An empty name while there is no game state.
    links.currentWorld = [] { return g_pGameState ? g_pGameState->GetWorld() : std::string(); };
    links.setRenderMode = SetRenderMode;
    links.isRendering = [] { return Engine() != nullptr && Engine()->IsRendering(); };
    links.presentedFrames = [] { return Engine() != nullptr ? Engine()->GetNumFrames() : 0u; };
    links.buildFrameManual = []
    {
        if (Game* game = TheGame())
            game->BuildFrameManual();
    };
    // Sleeps the calling thread, whichever thread the script runs on.
    links.sleepMs = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // Only raises the flag; the loops that poll g_bQuit do the quitting.
    links.quit = [] { g_bQuit = true; };
    links.isQuitting = [] { return g_bQuit.load(); };
}

// Every cursor link does nothing, or returns null, while the application object is missing.
void InstallCursorLinks()
{
    LuaCursorLinks& cursor = GetLuaCursorLinks();
    cursor.setApp = [](const char* file)
    {
        if (g_pApp)
            g_pApp->SetAppMouseCursor(file);
    };
    cursor.setUI = [](const char* file)
    {
        if (g_pApp)
            g_pApp->SetUIMouseCursor(file ? file : "");
    };
    cursor.setWait = [](bool on)
    {
        if (g_pApp)
            g_pApp->SetWaitMouseCursor(on);
    };
    cursor.setWaitFile = [](const char* file)
    {
        if (g_pApp)
            g_pApp->SetWaitMouseCursorFile(file);
    };
    cursor.get = []() -> const char* { return g_pApp ? g_pApp->GetMouseCursor() : nullptr; };
    cursor.isVSync = [] { return QV::RenderDevice::GetInterface() != nullptr && QV::RenderDevice::IsVSync(); };
    // Forwards cursor changes to the render engine when one exists.
    SetMouseCursorSink(
        [](const char* file)
        {
            if (Engine() != nullptr)
                Engine()->SetMouseCursor(file);
        });
}

// The record of the open and save dialogs, in the Windows layout; the emulation passes it through.
struct OpenFileRecord
{
    // The fields follow the Windows OPENFILENAMEA layout one for one, because FileDialog passes
    // this record as an LPOPENFILENAMEA.
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
// Any change that alters the record's size fails to compile.
static_assert(sizeof(OpenFileRecord) == 152);

// The emulation's open and save dialogs; the chosen file's Windows path.
bool FileDialog(bool save, const char* folder, const char* filter, unsigned flags, const char* fileName,
                std::string& chosen)
{
    // The buffer is zeroed and strncpy copies at most 2047 bytes, so the name stays terminated; a
    // longer initial name is cut, and a null one becomes empty.
    char buffer[2048] = {};
    std::strncpy(buffer, fileName != nullptr ? fileName : "", sizeof(buffer) - 1);
    OpenFileRecord record{};
    record.lStructSize = sizeof(record);
    record.lpstrFilter = filter;
    // Index 1 selects the first pair of the filter list.
    record.nFilterIndex = 1;
    record.lpstrFile = buffer;
    record.nMaxFile = sizeof(buffer);
    record.lpstrInitialDir = folder;
    record.Flags = flags;
    auto* ofn = reinterpret_cast<LPOPENFILENAMEA>(&record);
    // False when the dialog is cancelled or fails; chosen is then left untouched.
    if (!(save ? GetSaveFileNameA(ofn) : GetOpenFileNameA(ofn)))
        return false;
    // Copies up to the first NUL; with a multi-select result only the first part is taken.
    chosen = buffer;
    return true;
}

void InstallPlatformLinks()
{
    LuaPlatformLinks& links = GetLuaPlatformLinks();
    links.setupDirectories = &SetupDirectories;
    links.initRenderEngine = &Renderer::CreateEngine;
    links.fileDialog = &FileDialog;
    // Without g_pVersion the name is empty and the version object is null.
    SetVersionNameSource([] { return g_pVersion ? g_pVersion->GetFullVersionName() : ""; });
    SetVersionSource([]() -> YOK::IVersion* { return g_pVersion.Get(); });
}

void InstallTerminalLinks()
{
    LuaTerminalLinks& terminal = GetLuaTerminalLinks();
    terminal.keyboardVisible = Brixwin::IsBrixKeyboardVisible;
    terminal.hideKeyboard = Brixwin::HideBrixKeyboard;
    terminal.showKeyboard = []
    {
        Brixwin::BrixKeyboardSetFocusArea(0, 0, 32, 128);
        Brixwin::ShowBrixKeyboard(1, NString(), 0);
    };
    // The current physical resolution is converted to the main display's logical size. The answer
    // is false unless both sides come out positive.
    terminal.screenSize = [](int& width, int& height)
    {
        ResInfo info;
        CVodirDisplayManager::GetCurrentResolution(info);
        const CVodirDisplay display(CVodirDisplay::GetMainDisplayID());
        const NSizeT<float> size = display.FromPhysical(NSizeT<float>(float(info.width), float(info.height)));
        width = int(size.width);
        height = int(size.height);
        return width > 0 && height > 0;
    };
    // The script calls are installed here, with the terminal links.
    YOK::SetScriptCalls(&s_scriptCalls);
    // Before the boot: the render engine's window is made by the global start-up script.
    InstallTerminalShell(true);
}

// The orbit camera's selection: the script's GetSelection, under the script lock.
bool MaxCamSelection(D3DXVECTOR3& centre, int& count, float& firstRadius, D3DXVECTOR3& firstCentre)
{
    // Calls the script global GetSelection() under the script lock. A non-null result from
    // LuaReadValue is treated as a failed read and empties the selection, and null entries are
    // removed before use.
    lua_State* L = g_pLua;
    if (L == nullptr)
        return false;
    YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
    const int top = lua_gettop(L);
    std::vector<GameObject*> selection;
    lua_getglobal(L, "GetSelection");
    if (lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) == 0 && !lua_isnil(L, -1))
        if (LuaReadValue(L, lua_gettop(L), selection) != nullptr)
            selection.clear();
    lua_settop(L, top);
    std::erase(selection, nullptr);
    if (selection.empty())
        return false;
    D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
    for (GameObject* object : selection)
    {
        const YOK::Point p = object->GetVisualPos(object->GetTime(), false);
        // Each position is scaled by 0.01 before averaging: two objects at x 1000 and 3000 give a
        // centre x of (10 + 30) / 2 = 20.
        sum += D3DXVECTOR3(float(p.x), float(p.y), float(p.z)) * 0.01f;
    }
    centre = sum / float(selection.size());
    count = int(selection.size());
    // Radius and centre come only from the first selected object. Without a render object
    // firstRadius is 0 and firstCentre keeps its old value.
    const QV::IRenderObj* render = selection.front()->GetRenderObj();
    firstRadius = 0.0f;
    if (render != nullptr)
    {
        const QV::BSphere sphere = render->GetWorldBSphere();
        firstRadius = sphere.radius;
        firstCentre = sphere.center;
    }
    return true;
}

void InstallRendererHooks()
{
    QV::SetUILLink(&s_uilLink);
    QV::BinkPlayer::SetCallbackRunner(&RunRenderCallback);
    QV::MaxCam::SetSelectionQuery(&MaxCamSelection);
}

// Fills only slots that are still null, so anything already set through SetGameLinks is kept.
// notifyLevelChange, levels, warmerInitialise, warmerFlush and blockWhilePaused get no default
// here and stay null unless installed elsewhere.
void FillGameLinks()
{
    GameLinks& links = GetGameLinks();
    // Generic, so the same helper serves every slot type; value must convert to the slot's pointer
    // type.
    const auto fill = [](auto& slot, auto value)
    {
        if (slot == nullptr)
            slot = value;
    };
    fill(links.collect, &YOK::Terminal::Collect);
    fill(links.initializationCompleted, &Renderer::InitializationCompleted);
    fill(links.lateInit, &Renderer::LateInit);
    // The unary plus turns the capture-less lambda into a plain function pointer, which the slot
    // can take.
    fill(links.preloadQuant, +[]
         {
             QV::IShaderCache* cache = QV::GetEngineShaderCache();
             return cache != nullptr && cache->PreloadQuant();
         });
    fill(links.setTerrain, &Renderer::SetTerrain);
    fill(links.windowActive, &Renderer::WindowActive);
    fill(links.renderLoadingScene, &Renderer::RenderLoadingScene);
    fill(links.renderScene, &Renderer::RenderScene);
    fill(links.triggerSceneBuilding, &Renderer::TriggerSceneBuilding);
    fill(links.dtmAsMemoryManager, &YOK::DtmAsMemoryManager);
    fill(links.writeScreenshot, &Renderer::WriteScreenshot);
    fill(links.screenshotWritten, &Renderer::ScreenshotWritten);
    fill(links.numFrames, &Renderer::NumFrames);
    fill(links.renderPaused, &Renderer::Paused);
    fill(links.buildUI, &Renderer::BuildUI);
    fill(links.gatherRenderData, &Renderer::GatherRenderData);
    fill(links.buildFrame, &Renderer::BuildFrame);
    fill(links.processParticles, &Renderer::ProcessParticles);
    fill(links.skinning, &Renderer::Skinning);
    fill(links.postQuit, &Renderer::PostQuit);
    fill(links.waitFrameEvent, &Renderer::WaitFrameEvent);
    fill(links.clockStep, &Renderer::ClockStep);
    fill(links.worldAttached, &Renderer::WorldAttached);
    fill(links.createSoundLib, +[]() -> YOK::ISoundLib* { return YOK::CreateOpenALSound(); });
}

} // namespace

// The terminal links come first because the start-up script needs the terminal shell they install.
// FillGameLinks runs last, so any GameLinks slot set before this call keeps its value.
void InstallEngineLinks()
{
    InstallTerminalLinks();
    InstallWorldLinks();
    InstallCursorLinks();
    InstallPlatformLinks();
    InstallViewLinks();
    InstallSkyLinks();
    InstallObjectLinks();
    InstallRenderLinks();
    Game::InstallCameraScripts();
    Game::InstallSaveCameraLinks();
    InstallConstructionLinks();
    Renderer::InstallTerrainRendererLink(true);
    InstallRendererHooks();
    FillGameLinks();
}

// Each unset slot is reported as "Structure.slot", for example "LuaViewLinks.cursorPos". An empty
// result means every listed slot and hook is installed.
std::vector<std::string> UnsetEngineLinks()
{
    std::vector<std::string> unset;
    const auto add = [&unset](const char* structure, const std::vector<std::string>& slots)
    {
        for (const std::string& slot : slots)
            unset.push_back(std::string(structure) + "." + slot);
    };
    add("LuaViewLinks", UnsetSlots(GetLuaViewLinks()));
    add("LuaCursorLinks", UnsetSlots(GetLuaCursorLinks()));
    add("LuaRenderLinks", UnsetSlots(GetLuaRenderLinks()));
    add("LuaSkyLinks", UnsetSlots(GetLuaSkyLinks()));
    add("LuaWorldLinks", UnsetSlots(GetLuaWorldLinks()));
    add("LuaPlatformLinks", UnsetSlots(GetLuaPlatformLinks()));
    add("LuaGameLinks", UnsetSlots(GetLuaGameLinks()));
    add("LuaTerminalLinks", UnsetSlots(GetLuaTerminalLinks()));
    add("GameObjectLinks", UnsetSlots(GetGameObjectLinks()));
    add("SaveCameraLinks", UnsetSlots(GetSaveCameraLinks()));
    add("CameraScriptLinks", UnsetSlots(QV::GetCameraScriptLinks()));
    add("SharedLibHooks", UnsetSlots(GetSharedLibHooks()));
    add("GameLinks", UnsetSlots(GetGameLinks()));
    add("GameSwitches", UnsetSlots(QV::GetGameSwitches()));
    add("FontSettings", UnsetSlots(QV::GetFontSettings()));
    // Hooks that are not structures are reported by name alone.
    const auto single = [&unset](const char* name, bool set)
    {
        if (!set)
            unset.emplace_back(name);
    };
    single("YOK::IScriptCalls", YOK::GetScriptCalls() != nullptr);
    single("YOK::Terminal::IShell.platform", GetTerminalPlatform() != nullptr);
    single("QV::ShellLink", QV::IsShellLinkSet());
    // Set means installed as this file's own link; another installed link is reported as unset.
    single("QV::UILLink", &QV::GetUILLink() == &s_uilLink);
    single("QV::BinkPlayer.callbackRunner", QV::BinkPlayer::GetCallbackRunner() != nullptr);
    single("QV::MaxCam.selectionQuery", QV::MaxCam::GetSelectionQuery() != nullptr);
    single("QueryCameraLookup", GetQueryCameraLookup() != nullptr);
    single("ConstructionRoads", IsConstructionRoadsGetterSet());
    single("ConstructionTestForWater", IsTestForWaterHookSet());
    single("TerrainRendererLink", GetTerrainRendererLink() != nullptr);
    single("ITextureManagerRT", GetTextureManagerRT() != nullptr);
    return unset;
}

} // namespace ZEK
