#pragma once

// The graphics settings the options screen keeps between runs: resolution and antialiasing in the game's
// display options, nine quality options as texts under the "\GFX" registry sub-key.

extern "C"
{
#include "lua.h"
}

namespace VodirMR3Lua
{

// Vodir.LoadGFXSettings(): {Engine = {...}, Options = {...}}.
int l_LoadGFXSettings(lua_State* L);
// Vodir.SaveGFXSettings(engine, options): stores both and writes the registry file at once.
int l_SaveGFXSettings(lua_State* L);

} // namespace VodirMR3Lua
