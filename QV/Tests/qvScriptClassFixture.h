#pragma once

// Game objects whose classes live in a script state: every class's `new` makes the object's twin with the
// script's NewTwin(obj), maps the object to it in __cobjectToCObject and keeps it in g_Objs in creation order;
// ClassDescendants names every class.
#include "zekGameObjectFixture.h"
#include "zekScriptFixture.h"

#include "luaGameLinks.h"
#include "zekClassManager.h"

#include <string>
#include <vector>

extern "C"
{
#include "lualib.h"
}

namespace qvScriptClassFixture
{

// Runs before the test's classes, in the same chunk: they call class(name, ancestors).
inline const char* const kClassPrelude = R"(
__cobjectToCObject = {}
g_Objs = {}
g_Classes = {}
local function class(name, ancestors)
    local anc = {}
    for _, a in ipairs(ancestors) do anc[a] = true end
    g_Classes[name] = { __parents = { ancestors[1] }, __ancestors = anc,
        new = function(cls, _, obj)
            local t = NewTwin(obj)
            __cobjectToCObject[obj] = t
            g_Objs[#g_Objs + 1] = t
            return t
        end }
end
function ClassDescendants(base)
    local out = {}
    for name in pairs(g_Classes) do out[name] = true end
    return out
end
)";

class Fixture : public zektest::GameObjectTest
{
  protected:
    // Opens the script state with the prelude and `classes`, links game objects to their twins and loads the
    // static classes from the script.
    void StartScript(const char* classes)
    {
        L = ZEK::LuaCreateEnvironment();
        ZEK::g_pLua = L;
        ZEK::LuaRegisterTypes(L);
        ASSERT_EQ(luaL_dostring(L, (std::string(kClassPrelude) + classes).c_str()), 0) << lua_tostring(L, -1);
        m_oldLinks = ZEK::GetLuaGameLinks();
        ZEK::InstallGameObjectLinks();
        ZEK::ClassManager::ReloadStaticClasses();
    }
    void TearDown() override
    {
        GameObjectTest::TearDown();
        ZEK::ClassManager::Done();
        ZEK::GetLuaGameLinks() = m_oldLinks;
        ZEK::g_pLua = nullptr;
        lua_close(L);
    }

    void Lua(const std::string& code) { ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1); }

    // The points as a script list of point(x, y, 0).
    static std::string PointList(const std::vector<YOK::Point>& pts)
    {
        std::string s = "{";
        for (const YOK::Point& p : pts)
            s += "point(" + std::to_string(p.x) + "," + std::to_string(p.y) + ",0),";
        return s + "}";
    }

    lua_State* L = nullptr;

  private:
    ZEK::LuaGameLinks m_oldLinks;
};

} // namespace qvScriptClassFixture
