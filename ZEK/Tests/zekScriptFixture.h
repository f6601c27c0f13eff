// Fixture for the script host tests: the engine state made by LuaCreateEnvironment with the engine's types and
// variables registered, and the console captured in memory.
#pragma once

#include "LuaCTypes.h"
#include "luaBase.h"
#include "luaConsole.h"
#include "luaError.h"
#include "luaPoint.h"
#include "luaVars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C"
{
#include "lauxlib.h"
}

namespace zektest
{

struct ConsoleCapture
{
    std::vector<std::string> errors; // ConsoleError lines
    std::vector<std::string> shown;  // ConsolePrint and ConsolePrintNoLog lines

    std::string AllErrors() const
    {
        std::string all;
        for (const std::string& line : errors)
            all += line + "\n";
        return all;
    }
};

inline ConsoleCapture g_console;

inline void CaptureConsole(ZEK::ConsoleLine kind, const char* text)
{
    (kind == ZEK::ConsoleLine::Error ? g_console.errors : g_console.shown).push_back(text);
}

class ScriptTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_console = ConsoleCapture();
        m_oldSink = ZEK::SetConsoleSink(CaptureConsole);
        L = ZEK::LuaCreateEnvironment();
        ZEK::g_pLua = L;
        ZEK::LuaRegisterTypes(L);
        ZEK::LoadLuaVars(L);
    }

    void TearDown() override
    {
        ZEK::g_pLua = nullptr;
        ZEK::LuaDeleteEnvironment(L);
        ZEK::SetConsoleSink(m_oldSink);
    }

    // Runs the chunk (named chunkName) under protection; its results as tostring texts joined by "|", or
    // "error: " and the message.
    std::string Run(const std::string& source, const char* chunkName = "=test")
    {
        const int top = lua_gettop(L);
        if (luaL_loadbuffer(L, source.data(), source.size(), chunkName) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        {
            std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_settop(L, top);
            return message;
        }
        std::string joined;
        for (int i = top + 1; i <= lua_gettop(L); ++i)
        {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            joined += (i > top + 1 ? "|" : "") + std::string(lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return joined;
    }

    lua_State* L = nullptr;

  private:
    ZEK::ConsoleSink m_oldSink = nullptr;
};

struct ScriptCase
{
    const char* source;
    const char* expected;
};

} // namespace zektest
