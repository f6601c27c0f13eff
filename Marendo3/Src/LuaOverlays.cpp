// The construction overlays.

#include "LuaConstructionArgs.h"

namespace ZEK
{

int l_GenerateConstructionOverlay(lua_State* L)
{
    LuaError(L, "GenerateConstructionOverlay is not available in this build", 1);
    return PushFalse(L);
}
int l_GenerateShoreConstructionOverlay(lua_State* L)
{
    LuaError(L, "GenerateShoreConstructionOverlay is not available in this build", 1);
    return PushFalse(L);
}

} // namespace ZEK
