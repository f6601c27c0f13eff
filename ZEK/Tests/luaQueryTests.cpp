// Object queries: classes, flags, areas, filters that break, evaluation, nested queries and the drag
// rectangle.
#include "luaClassManager.h"
#include "luaGameLinks.h"
#include "luaQuery.h"
#include "zekClassManager.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekScriptFixture.h"
#include "zekTerrain.h"

#include <string>

namespace luaQueryTests
{

// Lua world the queries work on. Each class in g_Classes lists its ancestors, enum flags and game
// flags. Its new records the C object in __cobjectToCObject. Hut lists House as a parent, so class
// 'House' also matches the Hut. xs is filled by Place, keyed by object pointer. ClassDescendants
// returns the names of the classes that list base among their ancestors.
const char* const kWorld = R"(
__cobjectToCObject = {}
xs = {}
objlist = { new = function(self) return setmetatable({}, {__index = {userdatatype__ = 'objlist'}}) end }
g_Classes = {}
local function new(cls, _, obj)
    local t = setmetatable({ __cobject = obj }, { __index = cls })
    __cobjectToCObject[obj] = t
    return t
end
local function class(name, fields, parents)
    fields.__parents = parents
    fields.__ancestors = {}
    for _, a in ipairs(parents) do fields.__ancestors[a] = true end
    fields.__classflags = 1
    fields.__gameflags = 0
    fields.new = new
    g_Classes[name] = fields
end
class('CObject', {}, {})
class('House', { __enumflags = 0x109 }, { 'CObject' })
class('Hut', { __enumflags = 0x109 }, { 'House', 'CObject' })
class('Smoke', { __enumflags = 0x1 }, { 'CObject' })
function ClassDescendants(base)
    local out = {}
    for name, fields in pairs(g_Classes) do if fields.__ancestors[base] then out[name] = true end end
    return out
end
)";

// SetUp builds a realm with a 65 x 65 terrain and a map, then places seven objects. TearDown
// resets the session before clearing the global pointer, then restores the saved links.
class QueryTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_EQ(Run(kWorld), "");
        // Comes after kWorld so that g_Classes exists when the static classes are reloaded.
        ZEK::ClassManager::ReloadStaticClasses();
        // Saved so that TearDown can restore the links that InstallGameObjectLinks replaces.
        m_links = ZEK::GetLuaGameLinks();
        ZEK::InstallGameObjectLinks();
        ZEK::LoadLuaQueries(L);
        session = std::make_unique<ZEK::GameSession>();
        ZEK::g_pGameSession = session.get();
        auto* realm = new ZEK::Realm();
        auto* terrain = new ZEK::Terrain();
        terrain->Reset(65, 65);
        realm->AdoptParts(terrain, ZEK::Map::CreateMap(YOK::Point(102400, 102400, YOK::kUnsetZ), 12));
        session->InitRealm(realm);
        // Five houses along x, a hut far away and a detached smoke.
        for (int i = 0; i < 5; i++)
            Place("House", YOK::Point(1000 + 100 * i, 1000, YOK::kUnsetZ));
        Place("Hut", YOK::Point(50000, 50000, YOK::kUnsetZ));
        Place("Smoke", YOK::Point(3000, 3000, YOK::kUnsetZ));
        // Smoke is placed last, so m_smoke points to it here.
        m_smoke->DetachFromMap();
        // Drops anything the setup left on the Lua stack.
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        session.reset();
        ZEK::g_pGameSession = nullptr;
        ZEK::GetLuaGameLinks() = m_links;
        ZEK::ClassManager::Done();
        ScriptTest::TearDown();
    }
    void Place(const char* cls, const YOK::Point& p)
    {
        // Created at the invalid position and moved afterwards. m_smoke ends up holding whichever
        // object was created last.
        ZEK::GameObject* o = ZEK::CreateGameObject(cls, ZEK::ptInvalidPos);
        ASSERT_NE(o, nullptr);
        o->SetPos(p);
        m_smoke = o;
        // Sets xs[object pointer] = x, so Lua eval functions can read an object's x via
        // xs[o.__cobject].
        lua_getglobal(L, "xs");
        lua_pushlightuserdata(L, o);
        lua_pushinteger(L, p.x);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }

    std::unique_ptr<ZEK::GameSession> session;
    ZEK::LuaGameLinks m_links;
    ZEK::GameObject* m_smoke = nullptr;
};

TEST_F(QueryTest, ClassesFlagsAndAreas)
{
    const struct
    {
        const char* query;
        const char* count;
    } cases[] = {
        {"{class = 'House'}", "6"},
        {"{classes = 'Hut, Smoke'}", "1"},
        {"{classes = {'Hut', 'Nope'}}", "1"},
        {"{}", "6"},
        {"{class = 'House', flags = 0x100}", "6"},
        {"{class = 'House', allflags = 0x1000}", "0"},
        {"{area = box(1000, 900, 1250, 1100)}", "3"},
        {"{area = point(1200, 1000), arearadius = 150}", "3"},
        {"{area = 'line', areapoint1 = point(1000, 1000), areapoint2 = point(1100, 1000), arearadius = 10}",
         "2"},
        {"{area = 'detached'}", "1"},
        {"{area = 'outsiders'}", "0"},
        {"{area = 'realm'}", "7"},
        {"{area = 'realm', class = 'Smoke'}", "1"},
        {"{area = 'nowhere', class = 'Hut'}", "1"},
    };
    for (const auto& c : cases)
    {
        std::string code = std::string("return CountObjects(") + c.query + ")";
        EXPECT_EQ(Run(code), c.count) << c.query << "\n" << zektest::g_console.AllErrors();
    }
    // GetObjects agrees with CountObjects: the detached Smoke is found only with area 'detached'.
    EXPECT_EQ(Run("return #GetObjects({class = 'Smoke'}), #GetObjects({class = 'Smoke', area = 'detached'})"),
              "0|1");
    EXPECT_NE(zektest::g_console.AllErrors().find("invalid class names given to query : Nope"),
              std::string::npos);
}

TEST_F(QueryTest, FilterBreakAndNestedQueries)
{
    // The filter counts its calls in n, which is reset between the two queries.
    EXPECT_EQ(Run(R"(
        local n = 0
        local function filter(o)
            n = n + 1
            if n == 3 then return "break" end
            return n <= 2
        end
        local all = GetObjects({class = 'House', area = box(900, 900, 1600, 1100), filter = filter})
        n = 0
        local counted = CountObjects({class = 'House', area = box(900, 900, 1600, 1100), filter = filter})
        return #all, counted
    )"),
              "5|2");
    // A query inside a filter runs on its own and the outer one goes on.
    EXPECT_EQ(Run(R"(
        local inner = 0
        local kept = GetObjects({class = 'House', filter = function(o)
            inner = inner + CountObjects({class = 'Hut'})
            return true
        end})
        return #kept, inner
    )"),
              "6|6");
}

TEST_F(QueryTest, MinimumNearestAndDragRect)
{
    // eval returns -x, so the minimum is the Hut at x 50000. The last value is the six objects
    // evaluated.
    EXPECT_EQ(Run(R"(
        local best, v, n = FindMinObject({class = 'House', eval = function(o) return -xs[o.__cobject] end})
        return best ~= false, v, n
    )"),
              "true|-50000|6");
    // Without eval, or with an eval returning a non-number, nothing is chosen: false, 0, 0.
    EXPECT_EQ(Run("return FindMinObject({class = 'House'})"), "false|0|0");
    EXPECT_EQ(Run("return FindMinObject({class = 'House', eval = function() return true end})"), "false|0|0");
    // The nearest house to x 1290 is the one at 1300, 10 away.
    EXPECT_EQ(Run("local o, d, n = FindNearest({class = 'House'}, point(1290, 1000)) return d, n"), "10|6");
    EXPECT_EQ(Run(R"(
        local list, corners = GetObjectsFromDragRect('House', point(5, 5), point(5, 5))
        return #list, #corners, corners[1]:x(), corners[4]:y()
    )"),
              "0|4|0|0");
    // Without a camera the heading is 0: the rectangle is the box of the two points.
    EXPECT_EQ(Run(R"(
        local list, corners = GetObjectsFromDragRect('House', point(900, 900), point(1250, 1100))
        return #list, corners[1]:x(), corners[2]:x(), corners[3]:y()
    )"),
              "3|900|1250|1100");
}

TEST(DragRectHeading, TruncatesTheAngleBeforeTheHalfTurn)
{
    struct Case
    {
        YOK::Point eye, lookAt;
        int heading;
    } cases[] = {
        {{0, 0, 0}, {-100, 50, 0}, 64},    {{0, 0, 0}, {-100, -50, 0}, 116}, {{0, 0, 0}, {100, 50, 0}, -64},
        {{0, 0, 0}, {0, 100, 0}, 0},       {{0, 0, 0}, {0, -100, 0}, -180},  {{0, 0, 0}, {-100, 0, 0}, 90},
        {{500, 500, 0}, {500, 500, 0}, 0},
    };
    // Cases: looking toward +y gives 0, toward -x gives 90, toward -y gives -180, and eye equal to
    // lookAt gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(ZEK::DragRectHeading(c.eye, c.lookAt), c.heading) << c.lookAt.x << "," << c.lookAt.y;
}

} // namespace luaQueryTests
