/*
 * Script functions that ask the installed texture manager for a texture's id in prefetch mode, and
 * whether that texture's load has finished. The manager pointer is process-wide state set through
 * SetTextureManagerRT.
 */
#include "luaTexturePrefetch.h"

#include "LuaCTypes.h"
#include "luaError.h"

#include <cstring>

namespace ZEK
{

namespace
{
ITextureManagerRT* s_manager = nullptr;
constexpr int kPrefetchMode = 2;
} // namespace

ITextureManagerRT* SetTextureManagerRT(ITextureManagerRT* manager)
{
    ITextureManagerRT* old = s_manager;
    s_manager = manager;
    return old;
}

ITextureManagerRT* GetTextureManagerRT()
{
    return s_manager;
}

int l_PrefetchTexture(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = TLuaParams<const char*>(L, name).GetError())
    {
        LuaError(L, error, 1);
        return 0;
    }
    const size_t n = std::strlen(name);
    // No name, or a folder: nothing to read.
    if (n == 0 || name[n - 1] == '/' || name[n - 1] == '\\' || !s_manager)
        return LuaPushValue(L, -1);
    return LuaPushValue(L, s_manager->GetTextureID(name, kPrefetchMode));
}

int l_IsTexturePrefetched(lua_State* L)
{
    if (lua_gettop(L) != 1 || !s_manager)
        return LuaPushValue(L, false);
    int id = -1;
    // A number is taken as an id; a string is looked up without registering it, so an unknown name
    // gives -1 and then false.
    if (lua_isnumber(L, 1))
        id = int(lua_tointeger(L, 1));
    else if (lua_type(L, 1) == LUA_TSTRING)
        id = s_manager->SafeGetTextureID(lua_tostring(L, 1), kPrefetchMode);
    else
        return LuaPushValue(L, false);
    return LuaPushValue(L, id != -1 && s_manager->IsTextureLoaded(id));
}

} // namespace ZEK
