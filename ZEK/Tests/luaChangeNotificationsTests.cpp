/*
 * Tests CLuaChangeNotificationsMonitor::Change. It calls the script global FileSystemChanged with
 * a list of {filename, change} tables, and reports a failing or missing handler to the console
 * under a fixed prefix. Both tests check that the stack height is the same after each call.
 */
#include "luaChangeNotifications.h"
#include "zekScriptFixture.h"

using zektest::ScriptTest;

TEST_F(ScriptTest, ChangeCallsTheScriptHandler)
{
    Run("function FileSystemChanged(t) seen = '' for i, c in ipairs(t) do "
        "seen = seen .. c.filename .. '=' .. c.change .. ';' end end");
    lua_pushnumber(L, 7); // the caller's own value stays
    const int top = lua_gettop(L);
    ZEK::CLuaChangeNotificationsMonitor monitor;
    // The change type 7 has no name, so it reaches the script as 'Unknown'.
    monitor.Change({{"a.lua", YOK::NotificationInfo::Modified},
                    {"b", YOK::NotificationInfo::ChangeType(7)},
                    {"c", YOK::NotificationInfo::Created},
                    {"d", YOK::NotificationInfo::Deleted}});
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Run("return seen"), "a.lua=Modified;b=Unknown;c=Created;d=Deleted;");
    EXPECT_TRUE(zektest::g_console.errors.empty());
}

TEST_F(ScriptTest, ChangeReportsAFailingHandler)
{
    const int top = lua_gettop(L);
    ZEK::CLuaChangeNotificationsMonitor monitor;
    Run("function FileSystemChanged() error('boom') end");
    monitor.Change({{"a.lua", YOK::NotificationInfo::Modified}});
    EXPECT_EQ(lua_gettop(L), top);
    // Level 0 keeps error() from adding a position, and the reported message is cut to 1023
    // characters.
    Run("function FileSystemChanged() error(string.rep('x', 2000), 0) end");
    monitor.Change({});
    EXPECT_EQ(lua_gettop(L), top);
    // A missing handler is reported with the same prefix as one that raises.
    Run("FileSystemChanged = nil");
    monitor.Change({});

    const std::string prefix = "Error while calling LUA function: FileSystemChanged\n";
    ASSERT_EQ(zektest::g_console.errors.size(), 3u);
    EXPECT_EQ(zektest::g_console.errors[0], prefix + "test:1: boom");
    EXPECT_EQ(zektest::g_console.errors[1], prefix + std::string(1023, 'x'));
    EXPECT_EQ(zektest::g_console.errors[2].rfind(prefix, 0), 0u);
    EXPECT_EQ(lua_gettop(L), top);
}
