/*
 * Registers the engine's script tables in the global script state in a fixed order and then runs
 * the global autorun script. Registration steps live in a table of openers indexed by
 * ScriptRegStep: defaults cover the engine's own exports, SetScriptOpener can replace or clear any
 * slot, and an empty slot is skipped. Before registration, "Data/ZEK" is mounted from a "Scripts"
 * folder two levels above the executable unless it already exists. A failed autorun is logged and
 * reported, naming either the searched folders or the script's error.
 */
#include "zekScriptSystem.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"
#include "crDebug.h"
#include "crSystem.h"
#include "luaBacktrace.h"
#include "luaBase.h"
#include "luaDebugger.h"
#include "luaError.h"
#include "luaExports.h"
#include "luaGameObject.h"
#include "luaGrid.h"
#include "luaEngineExports.h"
#include "luaGameSessionFuncs.h"
#include "luaPlatformExports.h"
#include "luaServiceExports.h"
#include "luaTerminalTarget.h"
#include "luaWorldExports.h"
#include "zekApp.h"
#include "zekAppBoot.h"
#include "zekAppGame.h"
#include "zekAppSaveLoad.h"
#include "zekGameState.h"
#include "luaQuery.h"
#include "luaPoint.h"
#include "luaSaveGame.h"
#include "luaVars.h"
#include "pluto.h"
#include "zekBounceController.h"
#include "zekCollision.h"
#include "zekEntityManager.h"
#include "ConstructionFlags.h"
#include "zekFileSystems.h"
#include "zekConsolePlatform.h"
#include "zekExitStatus.h"
#include "zekKeybindings.h"
#include "LuaSharedLib.h"
#include "luaNetSerialize.h"
#include "luaSound.h"
#include "luaUIL.h"
#include "luaXInput.h"
#include "luaPathfinding.h"
#include "luaRandomMap.h"
#include "luaRealm.h"
#include "luaTerrain.h"
#include "luaQVEngine.h"
#include "qvReload.h"
#include "qvCameraScript.h"
#include "reDtmLua.h"
#include "reRenderConfig.h"
#include "zekStartupLog.h"

#include <NLog.h>
#include "zekAppRenderer.h"

#include <array>
#include <string>

namespace ZEK
{

namespace
{
using OpenerTable = std::array<ScriptOpener, static_cast<size_t>(ScriptRegStep::Count)>;

// The engine's own exports are opened by default; later libraries fill their slots at start-up.
OpenerTable DefaultOpeners()
{
    // Value-initialised, so every step without a default, such as Port, stays empty until a
    // library sets it.
    OpenerTable openers{};
    openers[static_cast<size_t>(ScriptRegStep::ExportsGlobal)] = [](lua_State* L) { LuaLoadExportsForGlobalLua(L); };
    openers[static_cast<size_t>(ScriptRegStep::Terminal)] = [](lua_State* L) { LoadLuaTerminalFuncs(L); };
    openers[static_cast<size_t>(ScriptRegStep::GameSession)] = [](lua_State* L) { LoadLuaGameSessionFuncs(L); };
    openers[static_cast<size_t>(ScriptRegStep::ExportsGame)] = [](lua_State* L) { LuaLoadExportsForGameLua(L); };
    openers[static_cast<size_t>(ScriptRegStep::GameObject)] = [](lua_State* L) { LoadLuaGameObject(L); };
    // LoadLuaSharedLib's return value is used as the number of stack values to pop.
    openers[static_cast<size_t>(ScriptRegStep::SharedLib)] = [](lua_State* L) { lua_pop(L, LoadLuaSharedLib(L)); };
    openers[static_cast<size_t>(ScriptRegStep::NetSerialize)] = [](lua_State* L) { LoadLuaNetSerializeFuncs(L); };
    openers[static_cast<size_t>(ScriptRegStep::UIL)] = [](lua_State* L) { LuaInitUIL(L); };
    openers[static_cast<size_t>(ScriptRegStep::SoundGlobal)] = [](lua_State* L) { LuaLoadSoundForGlobalLua(L); };
    openers[static_cast<size_t>(ScriptRegStep::SoundGame)] = [](lua_State* L) { LuaLoadSoundForGameLua(L); };
    openers[static_cast<size_t>(ScriptRegStep::XInput)] = [](lua_State* L) { LoadLuaXInputFuncs(L); };
    openers[static_cast<size_t>(ScriptRegStep::PathFinding)] = [](lua_State* L) { LoadLuaPF(L); };
    openers[static_cast<size_t>(ScriptRegStep::RandomMap)] = [](lua_State* L) { InitRandomMap(L); };
    openers[static_cast<size_t>(ScriptRegStep::Realm)] = [](lua_State* L) { LoadLuaRealmFuncs(L); };
    openers[static_cast<size_t>(ScriptRegStep::Terrain)] = [](lua_State* L) { LoadLuaTerrainFuncs(L); };
    openers[static_cast<size_t>(ScriptRegStep::QVEngine)] = [](lua_State* L) { QV::LuaRegisterQVEngineFuncs(L); };
    openers[static_cast<size_t>(ScriptRegStep::Reload)] = [](lua_State* L) { QV::LuaLoadReloadFuncs(L); };
    openers[static_cast<size_t>(ScriptRegStep::Camera)] = [](lua_State* L) { QV::LuaRegisterCamera(L); };
    openers[static_cast<size_t>(ScriptRegStep::Dtm)] = [](lua_State* L) { QV::LuaRegisterDtm(L); };
    openers[static_cast<size_t>(ScriptRegStep::RenderConfig)] = [](lua_State* L) { QV::LuaLoadRenderConfigFuncs(L); };
    return openers;
}

// Built during static initialisation, before any SetScriptOpener call.
OpenerTable s_openers = DefaultOpeners();

void Open(ScriptRegStep step, lua_State* L)
{
    // An empty slot is skipped without error.
    if (ScriptOpener opener = s_openers[static_cast<size_t>(step)])
        opener(L);
}
} // namespace

// Script-visible config variables; each change callback copies the new value into the engine flag
// it controls.
LuaBool g_bDeveloperVar("config.Developer", g_bDeveloper, DeveloperChanged);
LuaBool g_bOutputDebugString("config.OutputDebugString", true, OutputDebugStringChanged);
LuaBool g_bAssertMessage("config.AssertMessage", true, AssertMessageChanged);
LuaBool g_bLuaErrorMessage("config.LuaErrorMessage", true, LuaErrorMessageChanged);

void DeveloperChanged(LuaVar* var)
{
    g_bDeveloper = static_cast<LuaBool*>(var)->m_Value;
}
void OutputDebugStringChanged(LuaVar* var)
{
    YOK::Debug::m_bOutputDebugString = static_cast<LuaBool*>(var)->m_Value;
}
void AssertMessageChanged(LuaVar* var)
{
    YOK::Debug::m_bAssertMessage = static_cast<LuaBool*>(var)->m_Value;
}
void LuaErrorMessageChanged(LuaVar* var)
{
    YOK::Debug::m_bLuaErrorMessage = static_cast<LuaBool*>(var)->m_Value;
}

void SetScriptOpener(ScriptRegStep step, ScriptOpener opener)
{
    // Only takes effect if it is called before InitScriptSystem, the only place the openers run.
    s_openers[static_cast<size_t>(step)] = opener;
}

std::string ScriptsFolderFor(const std::string& execDirectory)
{
    // Without a readable module path the directory is a message, not a folder.
    if (execDirectory.empty() || execDirectory.back() != '/')
        return std::string();
    std::string folder = execDirectory;
    // Example: "C:/Game/Bin/x64/" climbs to "C:/Game/Bin/", then "C:/Game/", giving
    // "C:/Game/Scripts/".
    for (int level = 0; level < 2; ++level)
    {
        const size_t last = folder.find_last_of('/', folder.size() - 2);
        // For a one-character folder such as "/" the search position wraps, so the size check is
        // what stops the climb.
        if (folder.size() < 2 || last == std::string::npos)
            break; // at the root already
        folder.resize(last + 1);
    }
    return folder + "Scripts/";
}

void SetupZEKScriptsFolder()
{
    // An existing "Data/ZEK" wins over the folder next to the executable.
    if (YOK::FS::Exists("Data/ZEK"))
        return;
    const std::string folder = ScriptsFolderFor(YOK::GetExecDirectory());
    // A failed mount is not reported here; the autorun check below reports the missing script.
    if (!folder.empty())
        SafeMountDir(folder.c_str(), "Data/ZEK");
}

bool InitScriptSystem()
{
    SetupZEKScriptsFolder();
    lua_State* L = g_pLua;
    // Reserves stack room for the registrations below.
    lua_checkstack(L, 256);
    // The stack height is restored after registration and after the autorun, dropping anything the
    // steps leave behind.
    const int top = lua_gettop(L);

    // The order of calls here, not the enum's order, decides when each opener runs.
    Open(ScriptRegStep::SharedLib, L);
    LuaRegisterTypes(L);
    LuaRegisterFlags(L);
    Open(ScriptRegStep::Port, L);
    Open(ScriptRegStep::UIL, L);
    Open(ScriptRegStep::SoundGlobal, L);
    Open(ScriptRegStep::ExportsGlobal, L);
    LoadLuaVars(L);
    Open(ScriptRegStep::GameSession, L);
    Open(ScriptRegStep::SoundGame, L);
    Open(ScriptRegStep::ExportsGame, L);
    Open(ScriptRegStep::GameObject, L);
    Open(ScriptRegStep::Terrain, L);
    Open(ScriptRegStep::Realm, L);
    LoadLuaQueries(L);
    Open(ScriptRegStep::XInput, L);
    InitLuaDebugger(L);
    InitLuaThreadProfiler(L);
    LuaInitBacktrace(L);
    Open(ScriptRegStep::RandomMap, L);
    Keybindings::LuaKeybindingFunction(L);
    lua_RegisterGridType(L);
    Open(ScriptRegStep::Camera, L);
    Open(ScriptRegStep::QVEngine, L);
    Open(ScriptRegStep::Dtm, L);
    Open(ScriptRegStep::Terminal, L);
    Open(ScriptRegStep::Reload, L);
    LoadBounceControllerFuncs(L);
    LuaInitPlutoPersist(L);
    Xbox360LuaFunctions(L);
    LuaRegConst(L, "GoldMaster", 1);
    LuaRegConst(L, "MCFG_USE_VISIBLE_HEIGHTMAP", 1);
    Open(ScriptRegStep::PathFinding, L);
    LoadCollisionFuncs(L);
    Open(ScriptRegStep::NetSerialize, L);
    Open(ScriptRegStep::RenderConfig, L);
    EntityManager::RegisterScriptFunctions(L);
    lua_newtable(L);
    lua_setglobal(L, "editor");
    pluto_open(L);
    lua_settop(L, top);

    LogStartupStage("script tables registered");
    if (LuaDoFile(L, "Data/ZEK/Global/autorun.lua", nullptr, false))
    {
        lua_settop(L, top);
        LogStartupStage("global autorun");
        return true;
    }
    // The error text is taken only when the failed run left a string above the saved top;
    // otherwise it is empty.
    const char* message = lua_gettop(L) > top && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    NLog::Write(NString(std::string("Marendo: Lua Error: ") + message + "\n"));
    constexpr const char* kAutorun = "Data/ZEK/Global/autorun.lua";
    std::string failure = "the start-up script ";
    failure += kAutorun;
    // A missing script and a failing one get different reports.
    if (!YOK::FS::Exists(kAutorun))
    {
        failure += " is missing (";
        failure += SearchedFolders(kAutorun);
        failure += "); the engine cannot run without it";
    }
    else
    {
        failure += " failed: ";
        // An empty error text is reported as "no message".
        failure += *message != 0 ? message : "no message";
    }
    ReportFailure(failure);
    lua_settop(L, top);
    return false;
}

} // namespace ZEK
