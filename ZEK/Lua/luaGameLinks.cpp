/*
 * Keeps the single LuaGameLinks table, built on first use.
 */
#include "luaGameLinks.h"

namespace ZEK
{

LuaGameLinks& GetLuaGameLinks()
{
    static LuaGameLinks links;
    return links;
}

} // namespace ZEK
