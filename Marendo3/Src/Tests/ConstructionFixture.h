// Fixture for the construction tests: a script state with the construction functions, a session whose realm has
// an object map, and script classes bound to in-memory entities with the surfaces each test needs.
#pragma once

#include "ConstructionFlags.h"
#include "crMath.h"
#include "LuaConstruction.h"
#include "ObjectBounds.h"
#include "luaClassManager.h"
#include "luaGameLinks.h"
#include "zekClassManager.h"
#include "zekGameObjectFixture.h"
#include "zekScriptFixture.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace constructiontest
{

using YOK::Point;

inline const char* const kClasses = R"(
g_Classes = {}
local function class(name, fields, parents, ancestors)
    fields.__parents = parents
    fields.__gameflags = fields.__gameflags or 0
    fields.__classflags = fields.__classflags or 0
    fields.__enumflags = fields.__enumflags or 0
    fields.__ancestors = {}
    for _, a in ipairs(ancestors) do fields.__ancestors[a] = true end
    g_Classes[name] = fields
end
class('CObject', {}, {}, {})
class('Square', { entity = 'Square' }, { 'CObject' }, { 'CObject' })
class('BlockOnly', { entity = 'BlockOnly' }, { 'CObject' }, { 'CObject' })
class('WalkOnly', { entity = 'WalkOnly' }, { 'CObject' }, { 'CObject' })
class('Bare', { entity = 'Bare' }, { 'CObject' }, { 'CObject' })
class('Arrow', { entity = 'Arrow' }, { 'CObject' }, { 'CObject' })
class('Unit', { entity = 'Soldier', radius = 0 }, { 'CObject' }, { 'CObject' })
class('Bridge', { entity = 'Bridge', __classflags = 0x10000 }, { 'CObject' }, { 'CObject' })
class('House', { entity = 'House', __enumflags = 0x100 }, { 'CObject' }, { 'CObject' })
class('Cutter', { entity = 'Cutter', __enumflags = 0x100 }, { 'CObject' }, { 'CObject' })
class('Road', { __enumflags = 0x200000 }, { 'CObject' }, { 'CObject' })
class('Plank', { entity = 'Plank' }, { 'CObject' }, { 'CObject' })
class('Deck', { entity = 'Deck', __enumflags = 0x4018 }, { 'CObject' }, { 'CObject' })
class('Buoy', { radius = 300 }, { 'CObject' }, { 'CObject' })
class('Shrub', { entity = 'Square', __enumflags = 0x800000 }, { 'CObject' }, { 'CObject' })
function ClassDescendants(base)
    return { Square = true, BlockOnly = true, WalkOnly = true, Bare = true, Arrow = true, Unit = true, Bridge = true,
             House = true, Cutter = true, Road = true, Shrub = true, Buoy = true, Plank = true, Deck = true }
end
)";

// Two triangles covering the rectangle (x0, y0)-(x1, y1), heights z (unset by default).
inline std::vector<ZEK::Entity::Surface> Rect(int x0, int y0, int x1, int y1, int z = YOK::kUnsetZ)
{
    ZEK::Entity::Surface a, b;
    a.corners[0] = Point(x0, y0, z);
    a.corners[1] = Point(x1, y0, z);
    a.corners[2] = Point(x1, y1, z);
    b.corners[0] = Point(x0, y0, z);
    b.corners[1] = Point(x1, y1, z);
    b.corners[2] = Point(x0, y1, z);
    return {a, b};
}

inline std::map<std::string, ZEK::Entity>& Entities()
{
    static std::map<std::string, ZEK::Entity> entities;
    return entities;
}

inline ZEK::Entity* LookupEntity(const char* name)
{
    auto it = Entities().find(name);
    return it == Entities().end() ? nullptr : &it->second;
}

inline void BuildEntity(const char* name, std::vector<std::pair<int, std::vector<ZEK::Entity::Surface>>> kinds)
{
    ZEK::Entity::State idle;
    for (auto& [kind, faces] : kinds)
    {
        idle.surfaces[kind] = faces;
        idle.surfacesKindMask |= 1 << kind;
        for (const ZEK::Entity::Surface& f : faces)
            for (const Point& c : f.corners)
            {
                idle.surfacesBox.Extend(c);
                const int r = int(YOK::Sqrt64(uint64_t(int64_t(c.x) * c.x + int64_t(c.y) * c.y)));
                idle.surfacesRadius = std::max(idle.surfacesRadius, r);
            }
    }
    std::vector<ZEK::Entity::State> states;
    states.push_back(std::move(idle));
    Entities()[name].Build(YOK::StrID(name), name, std::move(states), 0);
}

class ConstructionTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptTest::SetUp();
        session = std::make_unique<ZEK::GameSession>();
        realm = new zektest::MapRealm(102400);
        session->InitRealm(realm);
        ZEK::g_pGameSession = session.get();

        Entities().clear();
        BuildEntity("Square", {{2, Rect(0, 0, 10, 10)}});
        BuildEntity("BlockOnly", {{13, Rect(0, 0, 40, 20)}, {14, Rect(0, 0, 5, 5)}});
        BuildEntity("WalkOnly", {{14, Rect(-20, -20, 20, 20)}});
        BuildEntity("Bare", {});
        // Longer along +x than wide, off the origin: turning it shows.
        BuildEntity("Arrow", {{2, Rect(10, -5, 100, 5)}, {0, Rect(0, -50, 200, 50)}});
        BuildEntity("Soldier", {{2, Rect(0, 0, 1, 1)}});
        // A ramp rising out of the ground along y: height -50 at y 0, 100 at y 400.
        ZEK::Entity::Surface ramp;
        ramp.corners[0] = Point(0, 0, -50);
        ramp.corners[1] = Point(400, 0, -50);
        ramp.corners[2] = Point(0, 400, 100);
        BuildEntity("Bridge", {{13, {ramp}}, {2, Rect(0, 0, 400, 400)}});
        // A building of 800 x 800 units on its own ground (heights 0 relative to the object).
        BuildEntity("House", {{2, Rect(0, 0, 800, 800, 0)}});
        // Min-height ground 200 units up and a max-height roof at the same height.
        // A long thin footprint along +x from the object's position.
        BuildEntity("Plank", {{2, Rect(0, -50, 1600, 50, 0)}});
        // A walkable platform 500 units above its position.
        BuildEntity("Deck", {{14, Rect(-1000, -1000, 1000, 1000, 500)}});
        BuildEntity("Cutter", {{9, Rect(0, 0, 800, 800, 200)}, {10, Rect(0, 0, 800, 800, 200)}});
        ZEK::SetStaticClassEntityLookup(LookupEntity);
        ASSERT_EQ(Run(kClasses), "");
        ZEK::ClassManager::ReloadStaticClasses();
        ZEK::g_ObjectBounds.clear();
        ZEK::LoadLuaConstruction(L);
        // Script twins: one table per object, made once and kept by the object's address.
        m_oldPush = ZEK::GetLuaGameLinks().pushLuaObject;
        ZEK::GetLuaGameLinks().pushLuaObject = [](lua_State* state, ZEK::GameObject* obj) {
            lua_getglobal(state, "__cobjectToCObject");
            if (!lua_istable(state, -1))
            {
                lua_pop(state, 1);
                lua_newtable(state);
                lua_pushvalue(state, -1);
                lua_setglobal(state, "__cobjectToCObject");
            }
            lua_pushlightuserdata(state, obj);
            lua_rawget(state, -2);
            if (lua_isnil(state, -1))
            {
                lua_pop(state, 1);
                lua_newtable(state);
                lua_pushlightuserdata(state, obj);
                lua_setfield(state, -2, "__cobject");
                lua_pushlightuserdata(state, obj);
                lua_pushvalue(state, -2);
                lua_rawset(state, -4);
            }
            lua_remove(state, -2);
        };
    }

    void TearDown() override
    {
        ZEK::GetLuaGameLinks().pushLuaObject = m_oldPush;
        objects.clear(); // the object map frees what stands on it
        ZEK::g_ObjectBounds.clear();
        ZEK::ClassManager::Done();
        ZEK::SetStaticClassEntityLookup(nullptr);
        session.reset();
        ZEK::g_pGameSession = nullptr;
        zektest::ScriptTest::TearDown();
    }

    ZEK::GameObject* Make(const char* cls, const Point& pos)
    {
        ZEK::CStaticClass* record = ZEK::ClassManager::GetStaticClass(YOK::StrID(cls));
        EXPECT_NE(record, nullptr) << cls;
        objects.push_back(new ZEK::GameObject(record, false, pos));

        return objects.back();
    }

    // Makes the object visible to scripts under a global name.
    void Expose(const char* name, ZEK::GameObject* obj)
    {
        ZEK::LuaPushGameObject(L, obj);
        lua_setglobal(L, name);
    }

    // Runs each chunk; with error, the log must hold it, else the log stays empty.
    void Check(const std::vector<zektest::ScriptCase>& cases, const char* error = nullptr)
    {
        for (const zektest::ScriptCase& c : cases)
        {
            zektest::g_console = zektest::ConsoleCapture();
            EXPECT_EQ(Run(c.source), c.expected) << c.source;
            if (error)
                EXPECT_NE(zektest::g_console.AllErrors().find(error), std::string::npos)
                    << c.source << ": " << zektest::g_console.AllErrors();
            else
                EXPECT_EQ(zektest::g_console.AllErrors(), "") << c.source;
        }
    }

    std::unique_ptr<ZEK::GameSession> session;
    zektest::MapRealm* realm = nullptr;
    std::vector<ZEK::GameObject*> objects;

  private:
    void (*m_oldPush)(lua_State*, ZEK::GameObject*) = nullptr;
};

} // namespace constructiontest
