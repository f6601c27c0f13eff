#pragma once

// The script table "XInput": game controllers in the XInput layout through YOK::g_pXInput. Without a service
// every function answers as if no controller existed.

#include <xinput.h>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

void LoadLuaXInputFuncs(lua_State* L);
// Pushes the state as a table, or nil for null.
void LuaPushXInputState(lua_State* L, const XINPUT_STATE* state);

} // namespace ZEK
