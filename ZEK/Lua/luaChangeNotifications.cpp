/*
 * Turns a batch of folder changes into one protected call of the script global named by
 * g_pchLuaFSChangedFunc. The only argument is the array of records built by
 * LuaPushNotificationTable, and any error goes to the console.
 */
#include "luaChangeNotifications.h"

#include "luaBase.h"
#include "luaConsole.h"

#include <string>

namespace ZEK
{

const char* g_pchLuaFSChangedFunc = "FileSystemChanged";

namespace
{
const char* ChangeName(int type)
{
    switch (type)
    {
        case YOK::NotificationInfo::Created:
            return "Created";
        case YOK::NotificationInfo::Modified:
            return "Modified";
        case YOK::NotificationInfo::Deleted:
            return "Deleted";
        default:
            return "Unknown";
    }
}
} // namespace

void LuaPushNotificationTable(lua_State* L, const std::vector<YOK::NotificationInfo>& changes)
{
    // The array part is sized to the batch, and records go at 1..n in batch order, so an empty
    // batch passes an empty table.
    lua_createtable(L, int(changes.size()), 0);
    int index = 0;
    for (const YOK::NotificationInfo& change : changes)
    {
        lua_createtable(L, 0, 2);
        lua_pushlstring(L, change.path.data(), change.path.size());
        lua_setfield(L, -2, "filename");
        lua_pushstring(L, ChangeName(int(change.type)));
        lua_setfield(L, -2, "change");
        lua_rawseti(L, -2, ++index);
    }
}

void CLuaChangeNotificationsMonitor::Change(const std::vector<YOK::NotificationInfo>& changes)
{
    lua_State* L = g_pLua;
    if (L == nullptr)
        return;
    const int top = lua_gettop(L);
    lua_pushstring(L, g_pchLuaFSChangedFunc);
    // This is a raw read of the global, so no __index metamethod runs; a missing handler pushes
    // nil, and the pcall then fails and is reported like any other error.
    lua_rawget(L, LUA_GLOBALSINDEX);
    LuaPushNotificationTable(L, changes);
    if (lua_pcall(L, 1, 0, 0) != 0)
    {
        const char* message = lua_tostring(L, -1);
        std::string text = message != nullptr ? message : "(error object is not a string)";
        // The script message is cut to 1023 characters before the prefix and the function name are
        // added in front of it.
        if (text.size() > 1023)
            text.resize(1023);
        std::string line =
            std::string("Error while calling LUA function: ") + g_pchLuaFSChangedFunc + "\n" + text;
        ConsoleError(line.c_str());
    }
    lua_settop(L, top);
}

} // namespace ZEK
