// Fixture for world functions called from scripts: the game object fixture's session, realm and object map, a
// script state with the engine's types, the console captured, and objects handed to scripts as bare twins.
#pragma once

#include "zekGameObjectFixture.h"
#include "zekScriptFixture.h"

namespace zektest
{

class WorldScriptTest : public GameObjectTest
{
  protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        g_console = ConsoleCapture();
        m_oldSink = ZEK::SetConsoleSink(CaptureConsole);
        L = ZEK::LuaCreateEnvironment();
        ZEK::g_pLua = L;
        ZEK::LuaRegisterTypes(L);
        ZEK::GameObject::ClearSurfaceCache();
    }
    void TearDown() override
    {
        ZEK::g_pLua = nullptr;
        ZEK::LuaDeleteEnvironment(L);
        ZEK::SetConsoleSink(m_oldSink);
        ZEK::GameObject::ClearSurfaceCache();
        GameObjectTest::TearDown();
    }

    // A global table standing for the object's script twin.
    void SetTwin(const char* name, ZEK::GameObject* obj)
    {
        lua_newtable(L);
        lua_pushlightuserdata(L, obj);
        lua_setfield(L, -2, "__cobject");
        lua_setglobal(L, name);
    }

    std::string Run(const std::string& source)
    {
        const int top = lua_gettop(L);
        if (luaL_loadbuffer(L, source.data(), source.size(), "=test") != 0 ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        {
            std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_settop(L, top);
            return message;
        }
        std::string joined;
        for (int i = top + 1; i <= lua_gettop(L); ++i)
        {
            std::string text;
            if (const YOK::Point* p = ZEK::lua_CheckPoint(L, i, false))
                text = "(" + std::to_string(p->x) + "," + std::to_string(p->y) + "," +
                       (p->z == YOK::kUnsetZ ? std::string("g") : std::to_string(p->z)) + ")";
            else
            {
                lua_getglobal(L, "tostring");
                lua_pushvalue(L, i);
                lua_call(L, 1, 1);
                text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
                lua_pop(L, 1);
            }
            joined += (i > top + 1 ? "|" : "") + text;
        }
        lua_settop(L, top);
        return joined;
    }

    lua_State* L = nullptr;

  private:
    ZEK::ConsoleSink m_oldSink = nullptr;
};

inline ZEK::Entity::Surface Tri(YOK::Point a, YOK::Point b, YOK::Point c)
{
    ZEK::Entity::Surface s;
    s.corners[0] = a;
    s.corners[1] = b;
    s.corners[2] = c;
    return s;
}

} // namespace zektest
