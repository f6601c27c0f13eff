// The terrain-shaping, site and overlay script functions called with arguments built from arbitrary bytes
// (numbers up to the 32-bit limits, modes, objects or false, point lists and small grids) on a small realm.
// Nothing may read or write outside the maps or overflow.

#include "ConstructionLinks.h"
#include "LuaConstruction.h"
#include "LuaConstructionArgs.h"
#include "TerrainFlattening.h"
#include "luaBase.h"
#include "luaClassManager.h"
#include "luaConsole.h"
#include "luaGameLinks.h"
#include "luaGrid.h"
#include "luaPoint.h"
#include "luaVars.h"
#include "zekClassManager.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekGrid.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekTerrain.h"
#include "zekWalkableSurfaces.h"

extern "C"
{
#include "lauxlib.h"
}

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using YOK::Point;

// A 6400 × 6400 map owned by the realm and deleted with it. Init assigns the terrain after
// construction.
class FuzzRealm : public ZEK::Realm
{
  public:
    FuzzRealm() : m_map(ZEK::Map::CreateMap(Point(6400, 6400, YOK::kUnsetZ), 12)) {}
    ~FuzzRealm() override { delete m_map; }
    ZEK::IMap* GetMap() const override { return m_map; }
    ZEK::Terrain* GetTerrain() const override { return terrain.get(); }
    std::unique_ptr<ZEK::Terrain> terrain;

  private:
    ZEK::CMap* m_map;
};

// Road system for the test. pieces maps each road object to four control points and a crossroad
// flag. Unknown roads read as four (0, 0) points.
struct Roads : ZEK::IConstructionRoads
{
    std::map<const ZEK::GameObject*, std::pair<std::vector<Point>, bool>> pieces;
    std::vector<ZEK::GameObject*> joined;
    bool IsCrossroad(const ZEK::GameObject* road) override
    {
        auto it = pieces.find(road);
        return it != pieces.end() && it->second.second;
    }
    void GetRoadPoints(const ZEK::GameObject* road, Point out[4]) override
    {
        auto it = pieces.find(road);
        for (int i = 0; i < 4; ++i)
            out[i] = it != pieces.end() ? it->second.first[size_t(i)] : Point(0, 0);
    }
    // Returns every object in joined, whatever road is asked about, so out must have room for
    // joined.size() entries.
    int GetNeighbours(const ZEK::GameObject*, ZEK::GameObject** out) override
    {
        int n = 0;
        for (ZEK::GameObject* g : joined)
            out[n++] = g;
        return n;
    }
};

// Built once by Init and never reset between inputs, so whatever one input's calls leave in the
// realm, Lua state or objects carries over into later inputs.
std::map<std::string, ZEK::Entity> g_entities;
Roads g_roads;
FuzzRealm* g_realm = nullptr;
lua_State* L = nullptr;
std::vector<ZEK::GameObject*> g_objects;

// Resolves an entity name registered by BuildEntity, or gives null for any other name.
ZEK::Entity* LookupEntity(const char* name)
{
    auto it = g_entities.find(name);
    return it == g_entities.end() ? nullptr : &it->second;
}

// Two triangles covering the rectangle at height z, split along the diagonal from (x0, y0) to (x1,
// y1).
std::vector<ZEK::Entity::Surface> Rect(int x0, int y0, int x1, int y1, int z)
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

// Builds a single idle state. For each kind it stores the faces, sets that kind's mask bit (so
// kind must stay below 32) and extends the surfaces box over every corner.
void BuildEntity(const char* name, std::vector<std::pair<int, std::vector<ZEK::Entity::Surface>>> kinds)
{
    ZEK::Entity::State idle;
    for (auto& [kind, faces] : kinds)
    {
        idle.surfaces[kind] = faces;
        idle.surfacesKindMask |= 1 << kind;
        for (const ZEK::Entity::Surface& f : faces)
            for (const Point& c : f.corners)
                idle.surfacesBox.Extend(c);
    }
    std::vector<ZEK::Entity::State> states;
    states.push_back(std::move(idle));
    g_entities[name].Build(YOK::StrID(name), name, std::move(states), 0);
}

// Defines minimal class tables, each parented on CObject. ClassDescendants returns all five names
// for any base.
const char* const kClasses = R"(
g_Classes = {}
local function class(name, fields)
    fields.__parents = { 'CObject' }
    fields.__gameflags = 0
    fields.__classflags = fields.__classflags or 0
    fields.__enumflags = fields.__enumflags or 0
    fields.__ancestors = { CObject = true }
    g_Classes[name] = fields
end
g_Classes.CObject = { __parents = {}, __gameflags = 0, __classflags = 0, __enumflags = 0, __ancestors = {} }
class('House', { entity = 'House', __enumflags = 0x100 })
class('Cutter', { entity = 'Cutter', __enumflags = 0x100 })
class('Road', { __enumflags = 0x200000 })
class('Shrub', { entity = 'House', __enumflags = 0x800000 })
class('Buoy', { radius = 300 })
function ClassDescendants(base) return { House = true, Cutter = true, Road = true, Shrub = true, Buoy = true } end
)";

// Pushes the Lua table that stands for obj. Tables are cached in the global __cobjectToCObject
// under obj's light userdata, so repeated pushes of one object yield the same table. Each new
// table gets its __cobject field set to the pointer. Only that table is left on the stack; the
// cache table is removed.
void PushTwin(lua_State* state, ZEK::GameObject* obj)
{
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
}

// Discards all console output.
void Quiet(ZEK::ConsoleLine, const char*) {}

void Init()
{
    ZEK::SetConsoleSink(Quiet);
    L = ZEK::LuaCreateEnvironment();
    ZEK::g_pLua = L;
    ZEK::LuaRegisterTypes(L);
    ZEK::LoadLuaVars(L);
    ZEK::lua_RegisterGridType(L);
    // The session is static and the realm is never deleted, so both stay valid for every later
    // input.
    static ZEK::GameSession session;
    g_realm = new FuzzRealm();
    session.InitRealm(g_realm);
    ZEK::g_pGameSession = &session;
    g_realm->terrain = std::make_unique<ZEK::Terrain>();
    g_realm->terrain->Reset(33, 33);
    ZEK::WalkableSurfaces::InitRealm(g_realm);
    BuildEntity("House", {{2, Rect(0, 0, 800, 800, 0)}, {13, Rect(0, 0, 400, 400, 0)}});
    BuildEntity("Cutter", {{9, Rect(0, 0, 800, 800, 200)}, {10, Rect(100, 100, 700, 700, 200)}});
    // The entity lookup and the g_Classes script are set up before ReloadStaticClasses is called.
    ZEK::SetStaticClassEntityLookup(LookupEntity);
    luaL_loadbuffer(L, kClasses, std::strlen(kClasses), "=classes");
    lua_pcall(L, 0, 0, 0);
    ZEK::ClassManager::ReloadStaticClasses();
    std::atexit([] { ZEK::ClassManager::Done(); });
    ZEK::GetLuaGameLinks().pushLuaObject = PushTwin;
    // Every realm gets g_roads, and the water test answers true for every box and mode.
    ZEK::SetConstructionRoadsGetter([](ZEK::Realm*) -> ZEK::IConstructionRoads* { return &g_roads; });
    ZEK::SetTestForWaterHook([](const YOK::Box&, bool) { return true; });
    // Each object made here is kept in g_objects, where PushArg can pick it as an argument.
    auto make = [](const char* cls, Point p)
    {
        ZEK::GameObject* obj =
            new ZEK::GameObject(ZEK::ClassManager::GetStaticClass(YOK::StrID(cls)), false, p);
        g_objects.push_back(obj);
        return obj;
    };
    make("House", Point(1000, 1000, 1000));
    make("Cutter", Point(3000, 2000, 1200));
    make("Shrub", Point(1200, 3000, 1000));
    make("Buoy", Point(4000, 4000, 1000));
    ZEK::GameObject* road = make("Road", Point(2000, 3200, 1000));
    // A plain road piece whose control points have no heights.
    g_roads.pieces[road] = {{Point(2000, 3200), Point(2800, 3400), Point(3600, 3000), Point(4400, 3200)},
                            false};
    ZEK::GameObject* cross = make("Road", Point(1300, 5000, 1000));
    // A crossroad whose corners all carry heights.
    g_roads.pieces[cross] = {
        {Point(1000, 4700, 1000), Point(1000, 5300, 1100), Point(1600, 4700, 900), Point(1600, 5300, 1000)},
        true};
    // Only the plain road is listed as joined, so crossroad levelling always takes its
    // one-neighbour branch.
    g_roads.joined = {road};
}

// Reads the input byte by byte and yields 0 once it is used up, so inputs of any length produce
// complete arguments.
struct Bytes
{
    const uint8_t* p;
    size_t n;
    uint8_t U8() { return n ? (--n, *p++) : 0; }
    // Picks one of six number shapes. These are -128..127, multiples of 50 up to 12750, values
    // just below INT32_MAX, values just above INT32_MIN, a signed 16-bit magnitude, or four raw
    // bytes read high byte first.
    int32_t Int()
    {
        switch (U8() % 6)
        {
            case 0:
                return int32_t(U8()) - 128;
            case 1:
                return int32_t(uint32_t(U8()) * 50);
            case 2:
                return INT32_MAX - U8();
            case 3:
                return INT32_MIN + U8();
            case 4:
                return int32_t(U8() | U8() << 8) * (U8() & 1 ? -1 : 1);
            default:
            {
                uint32_t v = 0;
                for (int i = 0; i < 4; ++i)
                    v = v << 8 | U8();
                return int32_t(v);
            }
        }
    }
};

// Pushes one argument of eight kinds: a number, a mode string, an object's table, false, a list of
// points, a grid, an {object, byte} pair, or true.
void PushArg(Bytes& b)
{
    static const char* const modes[] = {"visible",    "Visible", "restore", "commit", "clearblocked",
                                        "setblocked", "test",    "stitch",  "dull",   "build"};
    switch (b.U8() % 8)
    {
        case 0:
            lua_pushnumber(L, b.Int());
            break;
        case 1:
            lua_pushstring(L, modes[b.U8() % 10]);
            break;
        case 2:
            PushTwin(L, g_objects[b.U8() % g_objects.size()]);
            break;
        case 3:
            lua_pushboolean(L, 0);
            break;
        case 4:
        {
            // Zero to six points; each z is either unset or a full Int.
            const int n = b.U8() % 7;
            lua_createtable(L, n, 0);
            for (int i = 0; i < n; ++i)
            {
                ZEK::LuaPushPoint(L, Point(b.Int(), b.Int(), b.U8() & 1 ? b.Int() : YOK::kUnsetZ));
                lua_rawseti(L, -2, i + 1);
            }
            break;
        }
        case 5:
            ZEK::PushNewGrid(L, 1 + b.U8() % 6);
            break;
        case 6:
        {
            lua_createtable(L, 2, 0);
            PushTwin(L, g_objects[b.U8() % g_objects.size()]);
            lua_rawseti(L, -2, 1);
            lua_pushnumber(L, b.U8());
            lua_rawseti(L, -2, 2);
            break;
        }
        default:
            lua_pushboolean(L, 1);
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initialiser runs Init only on the first input.
    static const bool ready = (Init(), true);
    (void)ready;
    static const lua_CFunction functions[] = {
        ZEK::l_IsTerrainTypeUnder,          ZEK::l_HasWaterAround,
        ZEK::l_GetWalkablePlaceObjects,     ZEK::l_GetRelativeSurfacesPoly,
        ZEK::l_SetGridValueForBuildSurface, ZEK::l_TerrainFlatten,
        ZEK::l_TerrainFlattenPolygon,       ZEK::l_GetPlaceZFlattening,
        ZEK::l_RoadSmoothTerrain,           ZEK::l_CrossroadSmoothTerrain,
        ZEK::l_GenerateConstructionOverlay, ZEK::l_GenerateShoreConstructionOverlay,
    };
    Bytes b{data, size};
    // At most four calls per input, ending early once the bytes run out.
    for (int call = 0; call < 4 && b.n > 0; ++call)
    {
        const int top = lua_gettop(L);
        lua_pushcfunction(L, functions[b.U8() % (sizeof(functions) / sizeof(functions[0]))]);
        const int args = b.U8() % 9;
        for (int i = 0; i < args; ++i)
            PushArg(b);
        // pcall catches the Lua errors that bad arguments raise, and settop drops whatever the
        // call left, so each call starts on the same stack.
        lua_pcall(L, args, LUA_MULTRET, 0);
        lua_settop(L, top);
    }
    return 0;
}
