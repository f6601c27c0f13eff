/*
 * Lua calls for system queries and switches: debug printing, application and executable names,
 * debugger detection, the user locale's separator and folder state checks. Directory setup,
 * post-process predicates and texture dumps go to the platform and render links, and each returns
 * false or does nothing while its link is unset. Minimap invalidation reaches the map through the
 * current game session's realm. Several calls are empty stubs or return a constant. Argument
 * errors go through Fail, or through FailFalse for queries that return a boolean.
 */
#include "luaSystemExports.h"

#include "FileSystems/fsTools.h"
#include "LuaCTypes.h"
#include "crDebug.h"
#include "crSystem.h"
#include "dtUTF8.h"
#include "luaEngineExports.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "luaPlatformExports.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace ZEK
{

namespace
{

// Reports the error through LuaError at level 1, then yields a single false for boolean queries.
int FailFalse(lua_State* L, const char* error)
{
    LuaError(L, error, 1);
    return LuaPushValue(L, false);
}

} // namespace

int l_DebugPrint(lua_State* L)
{
    std::string text;
    TLuaParams<std::string> params(L, text);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    // Verbatim: the text is no format.
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("%s", text.c_str());
    return 0;
}

int l_GetAppName(lua_State* L)
{
    return LuaPushValue(L, YOK::GetAppName(false));
}

int l_GetExecName(lua_State* L)
{
    return LuaPushValue(L, YOK::GetExecFilename());
}

int l_GetExecDirectory(lua_State* L)
{
    return LuaPushValue(L, YOK::GetExecDirectory());
}

int l_IsDebuggerPresent(lua_State* L)
{
    return LuaPushValue(L, ::IsDebuggerPresent() != FALSE);
}

int l_DumpMemStats(lua_State*)
{
    return 0;
}

int l_AllocALot(lua_State*)
{
    return 0;
}

int l_SetupDirectories(lua_State* L)
{
    bool flag = false;
    TLuaParams<bool> params(L, flag);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    const auto setup = GetLuaPlatformLinks().setupDirectories;
    // False when the platform link is unset.
    return LuaPushValue(L, setup != nullptr && setup(flag));
}

int l_GetPostProcPredicate(lua_State* L)
{
    std::string name;
    TLuaParams<std::string> params(L, name);
    if (!params.IsOK())
        return FailFalse(L, params.GetError());
    const auto get = GetLuaRenderLinks().getPostProcPredicate;
    return LuaPushValue(L, get != nullptr && get(name.c_str()));
}

int l_SetPostProcPredicate(lua_State* L)
{
    std::string name;
    int value = 0;
    TLuaParams<std::string, int> params(L, name, value);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (const auto set = GetLuaRenderLinks().setPostProcPredicate)
        set(name.c_str(), value != 0);
    return 0;
}

int l_InvalidateMinimap(lua_State* L)
{
    YOK::Point point;
    TLuaParams<YOK::Point> params(L, point);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    // A missing session, realm or map makes the call do nothing.
    Realm* realm = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
    if (IMap* map = realm != nullptr ? realm->GetMap() : nullptr)
        map->InvalidatePoint(point);
    return 0;
}

int l_XboxDeviceSuspend(lua_State*)
{
    return 0;
}

int l_XboxDeviceResume(lua_State*)
{
    return 0;
}

int l_XboxDeviceSuspended(lua_State* L)
{
    // Always reports the device as suspended.
    return LuaPushValue(L, true);
}

int l_TexLLDump(lua_State*)
{
    if (const auto dump = GetLuaRenderLinks().texLLDump)
        dump();
    return 0;
}

int l_GameObjectStats(lua_State* L)
{
    return LuaPushValue(L, GameObject::GetStats());
}

int l_ThousandsSeparator(lua_State* L)
{
    char16_t buffer[64] = {};
    // Reads the user locale's monetary thousands separator as UTF-16; a failed call returns an
    // empty string.
    const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SMONTHOUSANDSEP, reinterpret_cast<LPWSTR>(buffer),
                                      int(std::size(buffer)));
    if (length <= 0)
        return LuaPushValue(L, "");
    // Forces a terminator at length, capped at 63; for example, a length of 2 (one character plus
    // its terminator) writes 0 at index 2.
    buffer[std::min(length, int(std::size(buffer)) - 1)] = 0;
    const char* error = nullptr;
    const std::string text = YOK::UTF8::FromWchar(buffer, &error);
    // A conversion error gives an empty string instead of partial text.
    return LuaPushValue(L, error == nullptr ? text : std::string());
}

int l_IsFolderUnpacked(lua_State* L)
{
    std::string path;
    TLuaParams<std::string> params(L, path);
    if (!params.IsOK())
        return FailFalse(L, params.GetError());
    return LuaPushValue(L, YOK::IsFolderUnpacked(path.c_str()));
}

int l_IsFolderSynched(lua_State* L)
{
    std::string path;
    TLuaParams<std::string> params(L, path);
    if (!params.IsOK())
        return FailFalse(L, params.GetError());
    return LuaPushValue(L, YOK::IsFolderSynched(path.c_str()));
}

} // namespace ZEK
