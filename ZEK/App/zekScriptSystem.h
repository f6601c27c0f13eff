#pragma once

// The registration of every script table into the one script state, in a fixed order, and the global
// start-up script; the engine variables that switch developer mode and the debug outputs.

#include <string>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class LuaVar;

// Registers everything into g_pLua and runs "Data/ZEK/Global/autorun.lua"; false (after the "Lua Error: "
// log line) when that script is missing or fails: the engine cannot run without it.
bool InitScriptSystem();
// Mounts a scripts folder at "Data/ZEK" unless the path space already has one: "Scripts/" two folders
// above the executable's.
void SetupZEKScriptsFolder();
// That folder for an executable's directory ("/"-separated, ending in "/"); empty without one.
std::string ScriptsFolderFor(const std::string& execDirectory);

void DeveloperChanged(LuaVar* var);
void OutputDebugStringChanged(LuaVar* var);
void AssertMessageChanged(LuaVar* var);
void LuaErrorMessageChanged(LuaVar* var);

// Each callback copies the config.* flag it is given into the engine's switch.

// Registration steps owned by libraries above the engine core (the port's library, the renderer's tables,
// ...): each installs its opener here at start-up; a step without one registers nothing.
enum class ScriptRegStep
{
    SharedLib,
    Port,
    UIL,
    SoundGlobal,
    ExportsGlobal,
    GameSession,
    SoundGame,
    ExportsGame,
    GameObject,
    Terrain,
    Realm,
    XInput,
    RandomMap,
    Keybindings,
    Grid,
    Camera,
    QVEngine,
    Dtm,
    Terminal,
    Reload,
    PathFinding,
    NetSerialize,
    RenderConfig,
    Count
};
using ScriptOpener = void (*)(lua_State* L);
void SetScriptOpener(ScriptRegStep step, ScriptOpener opener);

} // namespace ZEK
