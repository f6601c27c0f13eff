#pragma once

// The game-object script functions: the global object functions, the functions that take an entity or an
// object, the methods of g_CObjectFuncs, and the flag constants the scripts pass to them.

#include "zekMap.h"

extern "C"
{
#include "lua.h"
#include "lauxlib.h"
}

namespace ZEK
{

// Registers the three tables and the constants; leaves g_CObjectFuncs pushed and returns 1.
int LoadLuaGameObject(lua_State* L);

extern const luaL_Reg s_LuaObjectFuncs[];
extern const luaL_Reg s_LuaObjectAndGame[];
extern const luaL_Reg s_LuaGameObject[];

// Counts the objects that are both visible and buildings; FindPlace takes a count of 0 as free ground.
class BuildingsEnum : public IMapEnum
{
  public:
    EEnumerationStatus Object(GameObject*) override
    {
        ++count;
        return esContinue;
    }
    uint32_t GetFlagsAll() override { return 264; }
    int count = 0;
};

} // namespace ZEK
