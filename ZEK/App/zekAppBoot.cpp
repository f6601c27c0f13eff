/*
 * Boots the engine in two calls and then by polling. AppBoot::Init sets up the console, game
 * state, file systems, the boot's async reader, version, Lua environment, localisation, critical
 * handler and script functions. AppBoot::Start runs the game's pre-load, creates the session,
 * builds the UI layer, mounts the packs and queues the preload ops. It then renders the loading
 * scene until the autorun op ends, and runs the post-load. The queued ops order themselves through
 * op handles: each mount waits for the op before it, particles and autorun wait for the entities,
 * and late init waits for the last preload mount and for s_bPostLoadDone, which Start sets after
 * InitPostLoad.
 */
#include "zekAppBoot.h"

#include "FileSystems/fsChangeNotifications.h"
#include "FileSystems/fsFacade.h"
#include "Formats/ioVersion.h"
#include "blkMemBlock.h"
#include "crDebug.h"
#include "crError.h"
#include "crRandom.h"
#include "crSystem.h"
#include "crTerminal.h"
#include "crTimeScope.h"
#include "locLoc.h"
#include "luaBase.h"
#include "luaError.h"
#include "luaVars.h"
#include "zekApp.h"
#include "zekConsole.h"
#include "zekExitStatus.h"
#include "zekEntityManager.h"
#include "zekFileSystems.h"
#include "zekGameSession.h"
#include "zekGameState.h"

#include "Particles/parManager.h"
#include "qvGrannyBinaryPack.h"
#include "qvUIL.h"
#include "reEngine.h"
#include "reShellLink.h"
#include "zekStartupLog.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

namespace ZEK
{

std::atomic<bool> g_bQuit{false};
YOK::IAsyncReader* s_pBootReader = nullptr;
unsigned long s_opMountDirs = 0;
YOK::RCPtr<YOK::IVersion> g_pVersion;

namespace
{
using YOK::IAsyncReader;

// Sampled at static initialisation, so SinceBoot counts from the module's load. The unsigned
// subtraction stays correct across a wrap of the tick count.
const DWORD s_nBootTick = YOK::Terminal::GetTickCount();
std::atomic<bool> s_bPostLoadDone{false};
unsigned long s_opEntities = 0;
unsigned long s_opPreloadMounts = 0;
unsigned long s_opLuaAutorun = 0;
unsigned long s_opLateInit = 0;

void ReloadTimeChanged(LuaVar* var);
// Defaults to 2000 ms. Each change through the variable is copied into YOK::s_uiReloadTime by
// ReloadTimeChanged.
LuaInt g_nFSChangeNotifyTimeMs("const.FSChangeNotifyTimeMs", 2000, ReloadTimeChanged);
LuaInt g_nProfiler("config.Profiler", 0);

void ReloadTimeChanged(LuaVar* var)
{
    YOK::s_uiReloadTime = static_cast<uint32_t>(static_cast<LuaInt*>(var)->m_Value);
}

int SinceBoot()
{
    return static_cast<int>(YOK::Terminal::GetTickCount() - s_nBootTick);
}

bool OpFinished(unsigned long op)
{
    // OpNone counts as finished, so an op handle that names no queued op never blocks.
    const IAsyncReader::ReadOpStatus status = s_pBootReader->GetOpStatus(op);
    return status == IAsyncReader::OpNone || status == IAsyncReader::OpDone || status == IAsyncReader::OpFailed;
}

void WaitForOp(unsigned long op)
{
    // Polls once per millisecond; an op that stays pending blocks the caller for good.
    while (!OpFinished(op))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

unsigned long QueueOp(IAsyncReader::Callback op, void* context)
{
    // An empty read with no buffer, so the reader only runs the callback and passes the context
    // through.
    return s_pBootReader->ReadAsync("", 0, 0, nullptr, op, context, 0);
}

struct MountOpContext
{
    TMountRequest request;
    unsigned long waitFor = 0;
};

IAsyncReader::ReadCallbackRet EntitiesOp(const char*, unsigned long, unsigned long, void*, void*)
{
    // The local's destructor logs the stage on every return, the early failures included.
    struct Done
    {
        ~Done() { LogStartupStage("entities loaded"); }
    } done;
    static int depth = 0;
    YOK::time_scope_t timer("EntitiesOp", depth);
    YOK::RCPtr<YOK::IBlock> file;
    // Open and CopyBlock return an error text and null on success. On either error, the op ends
    // without loading any entities.
    if (YOK::FS::Open(file, "Packs/Entities.dat", YOK::FS::OpenRead | YOK::FS::OpenShareRead) != nullptr)
        return IAsyncReader::CallbackKeep;
    YOK::RCPtr<YOK::IBlock> memory = YOK::CreateDynamicMemBlock(256);
    if (YOK::CopyBlock(file, memory, 0x100000) != nullptr)
        return IAsyncReader::CallbackKeep;
    // Entity loading takes the same lock as the autorun op, which runs the scripts.
    YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
    if (const char* err = EntityManager::LoadFromBlock(memory))
        if (DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print("Packs/Entities.dat: %s", err);
    return IAsyncReader::CallbackKeep;
}

IAsyncReader::ReadCallbackRet MountPackOp(const char*, unsigned long, unsigned long, void*, void* context)
{
    auto* mount = static_cast<MountOpContext*>(context);
    // Waiting inside the op is what chains the mounts in queue order. The context, allocated by
    // QueueMount, is freed here once the mount is done.
    WaitForOp(mount->waitFor);
    MountRequestPacks(mount->request);
    delete mount;
    return IAsyncReader::CallbackKeep;
}

IAsyncReader::ReadCallbackRet ParticlesOp(const char*, unsigned long, unsigned long, void*, void*)
{
    WaitForOp(s_opEntities);
    QV::Particles::BootLoadParticles();
    LogStartupStage("particles loaded");
    return IAsyncReader::CallbackFinished;
}

IAsyncReader::ReadCallbackRet LuaAutorunOp(const char*, unsigned long, unsigned long, void*, void*)
{
    // Autorun starts only after the entities are loaded.
    WaitForOp(s_opEntities);
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("LuaAutorunOp started");
    {
        YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
        static int depth = 0;
        YOK::time_scope_t timer("LuaAutoRun", depth);
        lua_State* L = g_pLua;
        // The top is saved so that whatever the script or its error leaves is dropped at the end.
        const int top = L != nullptr ? lua_gettop(L) : 0;
        if (L != nullptr && !LuaDoFile(L, "data/ZEK/autorun.lua", nullptr, false))
        {
            std::string text = "Critical error - a base engine Lua class didn't compile: ";
            // The error text is used only when the failed load left a string above the saved top.
            if (lua_gettop(L) > top && lua_isstring(L, -1))
                text += lua_tostring(L, -1);
            ShowMessageBox(text, "Problem in classes!");
            DbgCat_Debug.Error("%s", text.c_str());
            if (!YOK::FS::Exists("data/ZEK/autorun.lua"))
                ReportFailure("the start-up script data/ZEK/autorun.lua is missing (" +
                              SearchedFolders("data/ZEK/autorun.lua") + ")");
            else
                ReportFailure("the start-up script data/ZEK/autorun.lua failed: " + text);
            g_bQuit = true; // the game's scripts, and with them the run's end, are missing: end in order
        }
        if (L != nullptr)
            lua_settop(L, top);
    }
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("LuaAutorunOp ended");
    LogStartupStage("base classes loaded");
    return IAsyncReader::CallbackKeep;
}

IAsyncReader::ReadCallbackRet AsyncLateInitOp(const char*, unsigned long, unsigned long, void*, void*)
{
    // Needs both the last preload mount and Start's post-load; the flag is polled every
    // millisecond.
    WaitForOp(s_opPreloadMounts);
    while (!s_bPostLoadDone)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Split mesh buffers were loaded with the render engine's PostInit.
    if (!QV::GetShellLink().SplitGrannyMeshBuffers())
        if (const char* err = QV::GrannyBinaryPack::LoadMeshes())
            DbgCat_Debug.Error("LoadMeshes: %s", err);
    if (const char* err = QV::GrannyBinaryPack::LoadAnimations(""))
        DbgCat_Debug.Error("LoadAnimations: %s", err);
    LogStartupStage("meshes and animations loaded");
    return IAsyncReader::CallbackKeep;
}

IAsyncReader::ReadCallbackRet MountDirsOp(const char*, unsigned long, unsigned long, void*, void*)
{
    MountDirs();
    LogStartupStage("dirs mounted");
    return IAsyncReader::CallbackKeep;
}

unsigned long QueueMount(const char* path, bool inMemory, bool keep, unsigned long waitFor)
{
    // Every request mounts a folder. MountPackOp frees the context after the mount.
    auto* mount = new MountOpContext;
    mount->request.path = path;
    mount->request.folder = true;
    mount->request.inMemory = inMemory;
    mount->request.keep = keep;
    mount->waitFor = waitFor;
    return QueueOp(MountPackOp, mount);
}
} // namespace

void boot_start_preload()
{
    EntityManager::RegisterPersistentClasses(); // before "Packs/Entities.dat" is read
    s_opEntities = QueueOp(EntitiesOp, nullptr);
    // The mount chain runs Persist after the entities, Packs after Persist, Preload after Packs,
    // and Patches/Preload after Preload; late init waits on the last handle.
    const unsigned long persist = QueueMount("Packs/Persist", true, false, s_opEntities);
    const unsigned long packs = QueueMount("Packs", false, false, persist);
    const unsigned long preload = QueueMount("Packs/Preload", true, true, packs);
    s_opPreloadMounts = QueueMount("Packs/Patches/Preload", true, true, preload);
    // The particles' handle is not stored, so nothing polls for it.
    QueueOp(ParticlesOp, nullptr);
    s_opLuaAutorun = QueueOp(LuaAutorunOp, nullptr);
    s_opLateInit = QueueOp(AsyncLateInitOp, nullptr);
}

void AppBoot::Init()
{
    static int depth = 0;
    YOK::time_scope_t timer("bootInit", depth);
    InstallConsole();
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("Language: %s", YOK::GetLanguage().c_str());
    // The game state is created once; an existing one is kept.
    if (g_pApp != nullptr && g_pGameState == nullptr)
        g_pGameState = g_pApp->CreateGameState();
    {
        static int fsDepth = 0;
        YOK::time_scope_t fsTimer("bootInit_FileSystems", fsDepth);
        bootFileSystems();
    }
    // Reset before the reader is created, so late init in this boot waits for this boot's
    // post-load.
    s_bPostLoadDone = false;
    s_pBootReader = YOK::CreateYokAsyncReader("", 2);
    g_pVersion = YOK::LoadVersion("Version.txt", "2.01.477.107366");
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("Version: %s", g_pVersion->GetFullVersionName());
    // The environment must exist before the script functions are registered and fs_lua is run on
    // it. The settop drops whatever registration left on the stack.
    g_pLua = LuaCreateEnvironment();

    CheckStartInSafeMode();
    YOK::Loc::Init();
    YOK::Debug::SetCriticalHandler(CriticalHandlerMsgBox);
    YOK::RandomGenerator::Init();
    RegisterPathVersion(g_pVersion->GetFullVersionName(), "config.lua", YOK::GetAppId().c_str());
    YOK::Debug::ReadConfigFile("config.ini");
    {
        static int regDepth = 0;
        YOK::time_scope_t regTimer("bootInit_RegisterScriptFuncitons", regDepth);
        if (g_pApp != nullptr)
            g_pApp->RegisterScriptFunctions();
        fs_lua(g_pLua);
        lua_settop(g_pLua, 0);
    }
    if (g_bDeveloper)
        g_bDebugPrintsEnabled = true;

    g_Remapping[YOK::istring(YOK::GetExecDirectory())] = YOK::istring();
    YOK::FS::ChangeNotifications::Init(g_Remapping, {YOK::istring("AppData/ShaderCache")});
    LogStartupStage("AppBoot::Init");
}

void AppBoot::Start(IBootGame& game)
{
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("boot_start start: %d", SinceBoot());
    game.InitPreLoad();
    LogStartupStage("InitPreLoad");
    // The session is created once; an existing one is kept.
    if (g_pApp != nullptr && g_pGameSession == nullptr)
        g_pGameSession = g_pApp->CreateGameSession();
    // Without a render engine nothing draws the layer.
    if (QV::g_pRenderEngine != nullptr)
        QV::UIL::Build();
    game.RenderLoadingScene();

    {
        // Packs and patches are mounted under the file-system lock, before any preload op is
        // queued.
        YOK::CFSLockGuard lock;
        MountPacks("Packs", false, false);
        MountPacks("Packs/Patches", false, false);
    }
    RaiseHostFS();
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("boot_start packs mounted: %d", SinceBoot());
    LogStartupStage("packs mounted");

    boot_start_preload();
    LogStartupStage("preload queued");
    // Each pass renders one loading frame, with no sleep, until the autorun op is finished, failed
    // or unknown. InitPostLoad runs only after that.
    while (!OpFinished(s_opLuaAutorun))
        game.RenderLoadingScene();

    static int depth = 0;
    YOK::time_scope_t timer("InitPostLoad", depth);
    game.InitPostLoad();
    // Setting this after InitPostLoad releases AsyncLateInitOp.
    s_bPostLoadDone = true;
    LogStartupStage("InitPostLoad");
}

bool AppBoot::PreloadDone()
{
    // Reports done once the reader is gone, or once the late-init op is no longer pending.
    return s_pBootReader == nullptr || s_pBootReader->GetOpStatus(s_opLateInit) != IAsyncReader::OpPending;
}

void AppBoot::PostLoadBegin()
{
    if (s_pBootReader == nullptr)
        return; // the boot is over: nothing is left to mount
    // The handle is kept for PostLoadDone to poll.
    s_opMountDirs = QueueOp(MountDirsOp, nullptr);
    LogStartupStage("AppBoot::PostLoadBegin");
}

bool AppBoot::PostLoadDone()
{
    return s_pBootReader == nullptr || s_pBootReader->GetOpStatus(s_opMountDirs) != IAsyncReader::OpPending;
}

bool AppBoot::Done()
{
    LogStartupStage("AppBoot::Done");
    delete s_pBootReader;
    // Clearing the pointer makes PreloadDone and PostLoadDone answer true and makes PostLoadBegin
    // queue nothing afterwards.
    s_pBootReader = nullptr;
    UnmountKeptPacks();
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("Freeing %d items in DTM memory", 0);
    return true;
}

void AppBoot::Cleanup()
{
    ReleaseFileSystems();
}

} // namespace ZEK
