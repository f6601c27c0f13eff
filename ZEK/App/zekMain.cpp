/*
 * Program entry. YokMain takes a named mutex so a second start ends at once, then builds the
 * application, whose script registration adds the construction scripts before the base set, and
 * runs it. Main boots the engine, creates and starts the game, runs it, and then tears down the
 * session and the game. A g_bQuit after a boot step ends early with the terminal shell
 * reinstalled.
 */
#include "zekApp.h"
#include "zekAppBoot.h"
#include "zekAppGame.h"
#include "zekAppLinks.h"
#include "zekStartupLog.h"
#include "zekGameSession.h"
#include "LuaConstruction.h"
#include "luaBase.h"
#include "zekConsolePlatform.h"

#include <windows.h>

namespace
{
constexpr const char* kMutexName = "Marendo3Mutex";
constexpr const char* kAppId = "Marendo3";
// The Windows error code ERROR_ALREADY_EXISTS.
constexpr DWORD kErrorAlreadyExists = 183;

class CMarendo3App : public ZEK::CGameApp
{
  public:
    ~CMarendo3App() override = default;
    void RegisterScriptFunctions() override
    {
        // Called through lua_call so it runs as a script-callable function; its results are
        // discarded.
        lua_pushcfunction(ZEK::g_pLua, luaopen_srp);
        lua_call(ZEK::g_pLua, 0, 0);
        ZEK::LoadLuaConstruction(ZEK::g_pLua);
        ZEK::CGameApp::RegisterScriptFunctions();
    }
};

} // namespace

namespace ZEK
{

void Main()
{
    InstallEngineLinks();
    AppBoot::Init();
    if (g_bQuit)
    {
        InstallTerminalShell(false);
        return; // the start-up failed and asked to end
    }
    auto* game = new Game;
    g_pGame = game;
    AppBoot::Start(*game);
    // Logs the engine links left unset once the boot has started the game.
    LogUnsetLinks(UnsetEngineLinks());
    if (g_bQuit)
    {
        // Neither run nor torn down: the boot stays as it is.
        InstallTerminalShell(false);
        g_pGame = nullptr;
        delete game;
        return;
    }
    game->Run();
    // The session is deleted before the game's own teardown.
    delete g_pGameSession;
    g_pGameSession = nullptr;
    game->Done();
    InstallTerminalShell(false);
    // The global is cleared before deletion, so it never points at a freed game.
    g_pGame = nullptr;
    delete game;
}

} // namespace ZEK

int YokMain()
{
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kMutexName);
    // A second process still gets a handle to the existing mutex; it closes it and leaves.
    if (GetLastError() == kErrorAlreadyExists)
    {
        if (mutex != nullptr)
            CloseHandle(mutex);
        return 0; // another instance runs
    }
    {
        CMarendo3App app;
        app.Init(kAppId);
        app.Run();
        // The mutex is held until the application has run and closed before the application is
        // destroyed.
        if (mutex != nullptr)
            CloseHandle(mutex);
    }
    return 0;
}
