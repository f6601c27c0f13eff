// Fixture for world functions called from scripts: the game object fixture's session, realm and object map, a
// script state with the engine's types, the console captured, and objects handed to scripts as bare twins.
#pragma once

#include "zekClassManager.h"
#include "zekGameObjectFixture.h"
#include "zekPathfind.h"
#include "zekScriptFixture.h"

#include <memory>
#include <string>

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

// Script source recording the classes that `body` declares with class(name, fields, parents): each keeps
// its parents and ancestors, game flags 0, and class flags 0 unless given; ClassDescendants answers from the
// records.
inline std::string ClassScript(const std::string& body)
{
    return R"(
g_Classes = {}
local function class(name, fields, parents)
    fields.__parents = parents
    fields.__ancestors = {}
    for _, a in ipairs(parents) do fields.__ancestors[a] = true end
    fields.__gameflags = 0
    fields.__classflags = fields.__classflags or 0
    g_Classes[name] = fields
end
)" + body + R"(
function ClassDescendants(base)
    local out = {}
    for name, fields in pairs(g_Classes) do if fields.__ancestors[base] then out[name] = true end end
    return out
end
)";
}

// World functions over open ground: a square terrain of 16 x 16 type cells (17 x 17 vertices, 64 x 64 pass
// cells) in the realm. The realm shuts down and the static classes go at tear-down.
class TerrainScriptTest : public WorldScriptTest
{
  protected:
    void SetUp() override
    {
        WorldScriptTest::SetUp();
        realm->terrain = std::make_unique<ZEK::Terrain>();
        terrain = realm->terrain.get();
        terrain->Reset(17, 17);
        terrain->ResetGrids();
    }
    void TearDown() override
    {
        realm->shuttingDown = true;
        ZEK::ClassManager::Done();
        WorldScriptTest::TearDown();
    }

    // Runs the class script of body and loads the static classes from it; "" when the script ran.
    std::string LoadClasses(const std::string& body)
    {
        const std::string error = Run(ClassScript(body));
        ZEK::ClassManager::ReloadStaticClasses();
        return error;
    }

    // The realm's path context over the terrain, with class 0 set by stat0 (the fields of pathfind.stat0); ""
    // when the settings ran.
    std::string MakePathContext(const std::string& stat0)
    {
        const std::string error = Run(
            "pathfind = { basedefs = { hor = 10, diag = 14, pqInitSize = 4 }, stat0 = { " + stat0 + " } }");
        if (!error.empty())
            return error;
        realm->CreatePathContext();
        realm->GetPathContext()->SetTerrain(terrain);
        terrain->SetPassClassMasks(realm->GetPathContext()->PassMasks());
        return "";
    }

    // Closes a pass cell of the land grid.
    void Block(int x, int y)
    {
        terrain->GetGrid(ZEK::Terrain::GridLandPass)->SetBit(false, unsigned(x), unsigned(y));
    }

    ZEK::Terrain* terrain = nullptr;
};

} // namespace zektest
