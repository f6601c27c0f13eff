#pragma once

// The realm's global script functions: world and realm names, folder and box, pass-edit batches, path traces
// and distances, and nearby standing and lock points.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// Registers the sixteen functions in the globals; the stack is left as found.
void LoadLuaRealmFuncs(lua_State* L);

} // namespace ZEK
