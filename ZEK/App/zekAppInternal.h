#pragma once

// Small helpers the application's source files share.

#include "zekAppGame.h"

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// The running game as the application's own class, or null.
inline Game* TheGame()
{
    return dynamic_cast<Game*>(g_pGame);
}

inline int PushFalse(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

} // namespace ZEK
