/*
 * Owns a Lua state for one test: the constructor runs the script and only then swaps this object
 * in through YOK::SetScriptCalls, and the destructor swaps the earlier handler back before closing
 * the state, so nested instances must be destroyed in reverse order of creation. Each call reaches
 * the script only through its globals as they are at that moment, so a test may change them
 * between calls. Errors from loading the script or from the UI call are reported as non-fatal test
 * failures, and the lock calls only count nesting in lockDepth.
 */
#pragma once

// A small script VM behind the base library's script calls, for tests: runs a script text and serves
// TranslateText, TranslationTable and UI.ToggleHideUI from it.

#include "crScriptCalls.h"

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <gtest/gtest.h>

#include <string>

class YOKTestScript : public YOK::IScriptCalls
{
  public:
    explicit YOKTestScript(const char* script)
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        // On a compile or run error the message is left on top of the stack and reported, and
        // construction still goes on to install the handler.
        if (luaL_loadstring(L, script) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            ADD_FAILURE() << lua_tostring(L, -1);
        lua_settop(L, 0);
        m_previous = YOK::SetScriptCalls(this);
    }
    ~YOKTestScript() override
    {
        YOK::SetScriptCalls(m_previous);
        lua_close(L);
    }

    // A global number of the script, 0 when absent.
    double Number(const char* name)
    {
        lua_getglobal(L, name);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    // TranslationTable[key] as a string, "<nil>" when absent.
    std::string Entry(const char* key)
    {
        lua_getglobal(L, "TranslationTable");
        lua_getfield(L, -1, key);
        const std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<nil>";
        lua_pop(L, 2);
        return value;
    }

    lua_State* State() { return L; }

    int lockDepth = 0;
    // Counts every TranslateText call, failed ones included.
    int translateCalls = 0;

    void EnterScriptLock() override { ++lockDepth; }
    void LeaveScriptLock() override { --lockDepth; }
    bool TranslateText(const std::string& text, std::string& result) override
    {
        ++translateCalls;
        const int top = lua_gettop(L);
        lua_getglobal(L, "TranslateText");
        lua_pushlstring(L, text.data(), text.size());
        // Succeeds only when the call raises no error and returns a string or number; otherwise
        // result is left unchanged and restoring the saved top drops whatever the call left.
        const bool ok = lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1);
        if (ok)
            result = lua_tostring(L, -1);
        lua_settop(L, top);
        return ok;
    }
    bool HasTranslationTable() override
    {
        lua_getglobal(L, "TranslationTable");
        const bool table = lua_istable(L, -1);
        lua_pop(L, 1);
        return table;
    }
    bool TranslationTableHas(const std::string& key) override
    {
        lua_getglobal(L, "TranslationTable");
        lua_getfield(L, -1, key.c_str());
        const bool has = !lua_isnil(L, -1);
        lua_pop(L, 2);
        return has;
    }
    void TranslationTableSet(const std::string& key, const std::string& value) override
    {
        lua_getglobal(L, "TranslationTable");
        lua_pushlstring(L, value.data(), value.size());
        lua_setfield(L, -2, key.c_str());
        lua_pop(L, 1);
    }
    void ToggleHideUI(std::optional<bool> hide) override
    {
        const int top = lua_gettop(L);
        lua_getglobal(L, "UI");
        lua_getfield(L, -1, "ToggleHideUI");
        // Without a value the function gets no argument at all, so the script sees nil rather than
        // false.
        if (hide.has_value())
            lua_pushboolean(L, *hide);
        if (lua_pcall(L, hide.has_value() ? 1 : 0, 0, 0) != 0)
            ADD_FAILURE() << lua_tostring(L, -1);
        lua_settop(L, top);
    }

  private:
    lua_State* L = nullptr;
    YOK::IScriptCalls* m_previous = nullptr;
};
