// The script table "terrain": queries, edits and map files of the current realm's terrain.

#include "luaTerrain.h"

#include "LuaCTypes.h"
#include "crMath.h"
#include "luaError.h"
#include "luaPoint.h"
#include "luaVars.h"
#include "zekAppSaveLoad.h"
#include "zekBakedGrass.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"
#include "zekTerrainTextures.h"
#include "zekSessionHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

using YOK::Point;

// Pushed by the normal queries on bad arguments, on a missing terrain, and for points outside the
// map.
const Point kDefaultNormal(0, 0, 4096);

// Set through SetTerrainRendererLink; every renderer-backed function below does nothing, or
// answers false, while it is null.
ITerrainRendererLink* s_renderer = nullptr;

// Silent lookup: unlike NeedTerrain it reports nothing when the realm or terrain is absent.
Terrain* CurrentTerrain()
{
    Realm* realm = CurrentRealm();
    return realm ? realm->GetTerrain() : nullptr;
}

// The terrain, or null after reporting which of realm and terrain is missing.
Terrain* NeedTerrain(lua_State* L)
{
    Realm* realm = CurrentRealm();
    if (realm == nullptr)
    {
        // The message names which pointer was null, so a script author can tell a missing realm
        // from a realm without terrain.
        LuaError(L, "pRealm != 0", 1);
        return nullptr;
    }
    Terrain* terrain = realm->GetTerrain();
    if (terrain == nullptr)
        LuaError(L, "pTerrain != 0", 1);
    return terrain;
}

bool Inside(const Terrain* t, const Point& p)
{
    // Half-open bounds: with a map 25600 wide, x = 25599 is inside and x = 25600 is outside.
    return p.x >= 0 && p.y >= 0 && p.x < t->GetSizeX() && p.y < t->GetSizeY();
}

YOK::Box WholeMap(const Terrain* t)
{
    // Covers the whole map in the x/y plane with z left unset; used to invalidate or rebuild
    // everything at once.
    return YOK::Box(Point(0, 0, YOK::kUnsetZ), Point(t->GetSizeX(), t->GetSizeY(), YOK::kUnsetZ));
}

// Reads the arguments; on failure reports and pushes the default.
template <class D, class... T> bool Read(lua_State* L, const D& fallback, T&... args)
{
    // The temporary parameter reader is destroyed at the end of the statement; the error text it
    // returns is used afterwards.
    if (const char* e = TLuaParams<T...>(L, args...).GetError())
    {
        LuaError(L, e, 1);
        // Callers that return 1 after a failed Read hand the script this fallback; those that
        // return 0 leave it unused on the stack.
        LuaPushValue(L, fallback);
        return false;
    }
    return true;
}

int PushNormal(lua_State* L, float x, float y, float z)
{
    // Scales unit components to hundredths; the +0.1 keeps a value such as 0.7, which scales to
    // just under 70, truncating to 70 instead of 69, while negatives truncate toward zero.
    LuaPushPoint(L, Point(int(x * 100.0f + 0.1f), int(y * 100.0f + 0.1f), int(z * 100.0f + 0.1f)));
    return 1;
}

// A point query answering a default outside the map (and without a terrain).
template <class D, class F> int PointQuery(lua_State* L, const D& fallback, F f)
{
    Point p;
    if (!Read(L, fallback, p))
        return 1;
    const Terrain* t = CurrentTerrain();
    // Missing terrain and out-of-map points both answer the same fallback as bad arguments, so the
    // script cannot tell them apart.
    if (t == nullptr || !Inside(t, p))
        return LuaPushValue(L, fallback);
    return LuaPushValue(L, f(*t, p));
}

// An area query over a point and radius.
template <class F> int AreaQuery(lua_State* L, F f)
{
    Point p;
    int r = 0;
    if (!Read(L, 0, p, r))
        return 1;
    const Terrain* t = CurrentTerrain();
    // The query result is truncated to int; without a terrain the answer is 0.
    return LuaPushValue(L, t ? int(f(*t, p, r)) : 0);
}

int l_IsPointInBounds(lua_State* L)
{
    return PointQuery(L, false, [](const Terrain&, const Point&) { return true; });
}
int l_IsPointUnderWater(lua_State* L)
{
    return PointQuery(L, false, [](const Terrain& t, const Point& p) { return t.IsPointUnderWater(p); });
}
int l_IsOceanWater(lua_State* L)
{
    return PointQuery(L, false, [](const Terrain& t, const Point& p) { return t.IsOceanWater(p); });
}
int l_IsWaterInRange(lua_State* L)
{
    Point p;
    int r = 0;
    if (!Read(L, false, p, r))
        return 1;
    const Terrain* t = CurrentTerrain();
    // Unlike PointQuery there is no in-map check, so the point is passed to IsWaterInRange as
    // given.
    return LuaPushValue(L, t != nullptr && t->IsWaterInRange(p, r));
}
int l_IsVerticalTerrain(lua_State* L)
{
    return PointQuery(L, false, [](const Terrain& t, const Point& p) {
        // The threshold comes from a script variable; when it is missing the threshold is 0 and
        // only normals with z exactly 0 count as vertical.
        const LuaVar* var = LuaVar::GetById("const.VerticalTextureZThreshold");
        const float threshold = var ? static_cast<const LuaFloat*>(var)->m_Value.Load() : 0.0f;
        return std::fabs(t.GetTerrainNormal(p).z) <= threshold;
    });
}
int l_GetHeight(lua_State* L)
{
    return PointQuery(L, 0, [](const Terrain& t, const Point& p) { return t.GetGroundHeight(p); });
}
int l_GetWaterHeight(lua_State* L)
{
    return PointQuery(L, 0, [](const Terrain& t, const Point& p) { return t.GetWaterHeight(p); });
}
int l_GetSurfaceHeight(lua_State* L)
{
    return PointQuery(L, 0, [](const Terrain& t, const Point& p) { return t.GetSurfaceHeight(p); });
}
int l_GetTerrainType(lua_State* L)
{
    return PointQuery(L, 0, [](const Terrain& t, const Point& p) {
        // Indexes the type map in 200-unit cells, row-major: point (450, 650) reads cell (2, 3) at
        // index 3 * cellsX + 2.
        return int(t.GetTypeMap()[size_t(p.y / 200) * size_t(t.GetCellsX()) + size_t(p.x / 200)]);
    });
}
int l_GetTerrainNormal(lua_State* L)
{
    Point p;
    if (!Read(L, kDefaultNormal, p))
        return 1;
    const Terrain* t = CurrentTerrain();
    if (t == nullptr || !Inside(t, p))
        return LuaPushValue(L, kDefaultNormal);
    // Uses the terrain's own normal; GetSurfaceNormal below instead derives one from surface
    // heights.
    const D3DXVECTOR3 n = t->GetTerrainNormal(p);
    return PushNormal(L, n.x, n.y, n.z);
}
int l_GetSurfaceNormal(lua_State* L)
{
    Point p;
    if (!Read(L, kDefaultNormal, p))
        return 1;
    const Terrain* t = CurrentTerrain();
    if (t == nullptr || !Inside(t, p))
        return LuaPushValue(L, kDefaultNormal);
    auto s = [t](int x, int y) { return float(t->GetSurfaceHeight(Point(x, y, YOK::kUnsetZ))); };
    // Central differences over 100 units, scaled to a slope per unit. A surface rising 100 toward
    // +x gives x = -1, y = 0, z = 1, normalised to about (-0.707, 0, 0.707) and pushed as (-70, 0,
    // 70).
    float x = (s(p.x - 50, p.y) - s(p.x + 50, p.y)) * 0.01f;
    float y = (s(p.x, p.y - 50) - s(p.x, p.y + 50)) * 0.01f;
    float z = 1.0f;
    const float len = std::sqrt(x * x + y * y + z * z);
    return PushNormal(L, x / len, y / len, z / len);
}
int l_GetIntersection(lua_State* L)
{
    Point p1, p2;
    if (!Read(L, 0, p1, p2))
        return 1;
    const Terrain* t = CurrentTerrain();
    if (t == nullptr)
        return LuaPushValue(L, 0);
    const int h1 = t->GetGroundHeight(p1), h2 = t->GetGroundHeight(p2);
    // Signed heights of each end above the ground, in 64 bits so the product below cannot
    // overflow.
    const int64_t d1 = int64_t(p1.z) - h1, d2 = int64_t(p2.z) - h2;
    // The product is negative only when one end is above the ground and the other below, so the
    // segment must cross it; a vertical segment (same x and y) is left to the fallback.
    if (d1 * d2 < 0 && (p1.x != p2.x || p1.y != p2.y))
    {
        // Since the product is negative d1 is not 0, so d1 <= 0 means p1 is the buried end and the
        // ray starts from p2, the end above ground.
        const Point& start = d1 <= 0 ? p2 : p1;
        const Point& other = d1 <= 0 ? p1 : p2;
        const D3DXVECTOR3 origin(float(start.x), float(start.y), float(start.z));
        // Direction is the full vector to the other end, not a unit vector.
        const D3DXVECTOR3 direction(float(other.x) - float(start.x), float(other.y) - float(start.y),
                                    float(other.z) - float(start.z));
        D3DXVECTOR3 hit(0, 0, 0);
        if (t->GetIntersection(origin, direction, hit, 1) == 1)
            return LuaPushValue(L, Point(int(hit.x), int(hit.y), int(hit.z)));
    }
    // Fallback: the end nearer the ground, dropped onto the ground; on a tie p2 is chosen.
    if (std::llabs(d1) < std::llabs(d2))
        return LuaPushValue(L, Point(p1.x, p1.y, h1));
    return LuaPushValue(L, Point(p2.x, p2.y, h2));
}
int l_GetAreaHeight(lua_State* L)
{
    return AreaQuery(L, [](const Terrain& t, const Point& p, int r) { return t.GetAreaHeightAvg(p, r, false); });
}
int l_GetAreaHeightRange(lua_State* L)
{
    return AreaQuery(L, [](const Terrain& t, const Point& p, int r) {
        int lo = 0, hi = 0;
        t.GetAreaHeightRange(p, r, false, lo, hi);
        // Reports the spread: lo = 900, hi = 1250 gives 350.
        return hi - lo;
    });
}
int l_GetAreaHeightMin(lua_State* L)
{
    return AreaQuery(L, [](const Terrain& t, const Point& p, int r) { return t.GetAreaHeightMin(p, r, false); });
}
int l_GetAreaHeightMax(lua_State* L)
{
    return AreaQuery(L, [](const Terrain& t, const Point& p, int r) { return t.GetAreaHeightMax(p, r, false); });
}
int l_GetAreaSurfaceMax(lua_State* L)
{
    // Same query as GetAreaHeightMax with the final flag set to true.
    return AreaQuery(L, [](const Terrain& t, const Point& p, int r) { return t.GetAreaHeightMax(p, r, true); });
}
int l_GetMapWidth(lua_State* L)
{
    const Terrain* t = CurrentTerrain();
    return LuaPushValue(L, t ? t->GetSizeX() : 0);
}
int l_GetMapHeight(lua_State* L)
{
    const Terrain* t = CurrentTerrain();
    return LuaPushValue(L, t ? t->GetSizeY() : 0);
}
int l_GetMapSize(lua_State* L)
{
    const Terrain* t = CurrentTerrain();
    // Returns no values at all without a terrain, whereas GetGrassMapSize still returns two zeros.
    if (t == nullptr)
        return 0;
    LuaPushValue(L, t->GetSizeX());
    return 1 + LuaPushValue(L, t->GetSizeY());
}
int l_GetGrassMapWidth(lua_State* L)
{
    const Terrain* t = CurrentTerrain();
    return LuaPushValue(L, t ? t->GetGrassW() : 0);
}
int l_GetGrassMapHeight(lua_State* L)
{
    const Terrain* t = CurrentTerrain();
    return LuaPushValue(L, t ? t->GetGrassH() : 0);
}
int l_GetGrassMapSize(lua_State* L)
{
    const Terrain* t = CurrentTerrain();
    LuaPushValue(L, t ? t->GetGrassW() : 0);
    return 1 + LuaPushValue(L, t ? t->GetGrassH() : 0);
}
int l_GetGrassVector(lua_State* L)
{
    int x = 0, y = 0;
    if (!Read(L, LuaNil(), x, y))
    {
        lua_pushnil(L);
        return 1;
    }
    Terrain* t = CurrentTerrain();
    std::vector<uint32_t> list;
    if (t != nullptr && x >= 0 && y >= 0 && x < t->GetGrassW() && y < t->GetGrassH())
    {
        // Only the copy happens under the grass lock; sorting and pushing work on the local copy.
        YOK::CCriticalSectionGuard lock(Terrain::csGrass);
        list = t->GetGrassVector(x, y);
    }
    std::sort(list.begin(), list.end());
    lua_createtable(L, int(list.size()), 0);
    for (size_t i = 0; i < list.size(); ++i)
    {
        // Each value is pushed as a signed 32-bit integer, so values of 2^31 and above arrive
        // negative; PlaceGrassVector reverses this when reading them back.
        lua_pushinteger(L, lua_Integer(int32_t(list[i])));
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}
int l_GetGrassClassList(lua_State* L)
{
    const std::vector<YOK::StrID>& names = BakedGrass::GetClassList();
    lua_createtable(L, int(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i)
    {
        lua_pushstring(L, names[i].c_str());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}
int l_IsPassable(lua_State* L)
{
    Point p;
    int pfClass = 0;
    // The class argument is optional; with only a point the class is 0.
    const char* e = lua_gettop(L) == 1 ? TLuaParams<Point>(L, p).GetError()
                                       : TLuaParams<Point, int>(L, p, pfClass).GetError();
    if (e)
    {
        LuaError(L, e, 1);
        return LuaPushValue(L, false);
    }
    const Terrain* t = CurrentTerrain();
    return LuaPushValue(L, t != nullptr && Inside(t, p) && t->IsPassable(p, pfClass));
}
int l_IsForcedImpassable(lua_State* L)
{
    return PointQuery(L, false, [](const Terrain& t, const Point& p) {
        const auto* g = t.GetForcedImpassableMap();
        // Reads the forced-impassable grid in 50-unit pass tiles; without that grid the answer is
        // false.
        return g != nullptr && g->GetBit(unsigned(p.x / 50), unsigned(p.y / 50));
    });
}
// Lets fixed tile sizes be registered as functions in the table below.
template <int V> int l_Constant(lua_State* L)
{
    return LuaPushValue(L, V);
}
int l_GetLowestWaterLevel(lua_State* L)
{
    const Terrain* t = NeedTerrain(L);
    if (t == nullptr)
        return LuaPushValue(L, -1);
    int lowest = -1;
    const unsigned short* heights = t->GetHeightMap();
    // Walks every height vertex; vertex (i, j) is sampled at world (200i, 200j), clamped to the
    // last in-map coordinate.
    for (int j = 0; j < t->GetHeight(); ++j)
        for (int i = 0; i < t->GetWidth(); ++i)
        {
            const int w = t->GetWaterHeight(
                Point(std::min(200 * i, t->GetSizeX() - 1), std::min(200 * j, t->GetSizeY() - 1), YOK::kUnsetZ));
            // Counts only vertices whose ground lies below the water there, keeping the lowest
            // such water height; -1 means none was found or there is no terrain.
            if (heights[size_t(j) * size_t(t->GetWidth()) + size_t(i)] < w && (lowest < 0 || w < lowest))
                lowest = w;
        }
    return LuaPushValue(L, lowest);
}
int l_HashPassability(lua_State* L)
{
    const Terrain* t = NeedTerrain(L);
    // The hash is passed through uint32_t to int, so large hashes reach the script as negative
    // numbers.
    return LuaPushValue(L, t ? int(uint32_t(t->HashGrids())) : 0);
}
int l_DumpMemoryUsed(lua_State* L)
{
    if (const Terrain* t = NeedTerrain(L))
        t->DumpMemoryUsed();
    return 0;
}

// Edits.
int l_SetHeightCircle(lua_State* L)
{
    Point p;
    int inner = 0, outer = 0, height = 0;
    // On bad arguments nothing is returned; the nil pushed by Read is left unused.
    if (!Read(L, LuaNil(), p, inner, outer, height))
        return 0;
    if (Terrain* t = NeedTerrain(L))
        t->SetHeightCircle(p, inner, outer, height);
    return 0;
}
int l_SetWaterCircle(lua_State* L)
{
    Point p;
    int inner = 0, outer = 0, level = 0;
    if (!Read(L, LuaNil(), p, inner, outer, level))
        return 0;
    if (Terrain* t = NeedTerrain(L))
        t->SetWaterCircle(p, inner, outer, level);
    return 0;
}
int l_ChangeHeightCircle(lua_State* L)
{
    Point p;
    int inner = 0, outer = 0, delta = 0;
    if (!Read(L, LuaNil(), p, inner, outer, delta))
        return 0;
    if (Terrain* t = NeedTerrain(L))
        t->SetHeightCircle(p, inner, outer, int(t->GetAreaHeightAvg(p, inner, false)) + delta);
    return 0;
}
int l_SmoothHeightCircle(lua_State* L)
{
    Point p;
    int radius = 0;
    if (!Read(L, LuaNil(), p, radius))
        return 0;
    // Blends from the mean at the centre out to the old heights at the radius.
    if (Terrain* t = NeedTerrain(L))
        t->SetHeightCircle(p, 0, radius, int(t->GetAreaHeightAvg(p, radius / 2, false)));
    return 0;
}
int l_SetWaterLevel(lua_State* L)
{
    int level = 0;
    if (!Read(L, false, level))
        return 1;
    if (Terrain* t = CurrentTerrain())
        std::fill_n(t->GetWaterMap(), size_t(t->GetWaterW()) * size_t(t->GetWaterH()), (unsigned short)(level));
    return 0;
}
int l_SetTerrainType(lua_State* L)
{
    Point p;
    int type = 0;
    if (!Read(L, 0, p, type))
        return 1;
    Terrain* t = NeedTerrain(L);
    if (t != nullptr && Inside(t, p))
        t->GetTypeMap()[size_t(p.y / 200) * size_t(t->GetCellsX()) + size_t(p.x / 200)] = (unsigned char)(type);
    return 0;
}
int l_SetTypeCircle(lua_State* L)
{
    Point p;
    int radius = 0, flat = 0, steep = 0;
    // Exactly three arguments selects the single-type form; any other count is read as point,
    // radius and two types.
    const bool four = lua_gettop(L) == 3 ? false : true;
    const char* e = four ? TLuaParams<Point, int, int, int>(L, p, radius, flat, steep).GetError()
                         : TLuaParams<Point, int, int>(L, p, radius, flat).GetError();
    if (e)
    {
        LuaError(L, e, 1);
        return 0;
    }
    Terrain* t = NeedTerrain(L);
    if (t == nullptr)
        return 0;
    if (four)
        t->SetTypeCircle(p, radius, (unsigned char)(flat), (unsigned char)(steep));
    else
        t->SetTypeCircle(p, radius, (unsigned char)(flat));
    return 0;
}
int l_ClearType(lua_State* L)
{
    int type = 0;
    if (!Read(L, LuaNil(), type))
        return 0;
    Terrain* t = NeedTerrain(L);
    if (t == nullptr)
        return 0;
    const size_t n = size_t(t->GetCellsX()) * size_t(t->GetCellsY());
    // Both the type map and the visible type map are filled, then the whole map is invalidated so
    // the new types are redrawn.
    std::fill_n(t->GetTypeMap(), n, (unsigned char)(type));
    std::fill_n(t->GetVisibleTypeMap(), n, (unsigned char)(type));
    t->InvalidateBoxType(WholeMap(t));
    return 0;
}
int l_RemapType(lua_State* L)
{
    std::map<int, int> table;
    // Read converts the script table to int keys and values before they are narrowed to bytes.
    if (!Read(L, LuaNil(), table))
        return 0;
    Terrain* t = NeedTerrain(L);
    if (t == nullptr)
        return 0;
    // Ascending keys: of two keys with the same low byte the larger one's value wins.
    std::map<unsigned char, unsigned char> bytes;
    for (const auto& [from, to] : table)
        bytes[(unsigned char)(from)] = (unsigned char)(to);
    t->RemapType(bytes);
    return 0;
}
int l_ScaleHeight(lua_State* L)
{
    int numerator = 0, denominator = 0;
    if (!Read(L, LuaNil(), numerator, denominator))
        return 0;
    if (Terrain* t = CurrentTerrain())
        t->ScaleHeight(numerator, denominator);
    return 0;
}
// With exactly one argument the box comes from it and a bad box makes the call do nothing; with
// none or several the whole map is used.
int BoxOrWhole(lua_State* L, void (Terrain::*op)(YOK::Box&))
{
    Terrain* t = NeedTerrain(L);
    if (t == nullptr)
        return 0;
    YOK::Box box = WholeMap(t);
    if (lua_gettop(L) == 1)
    {
        const YOK::Box* given = lua_CheckBox(L, 1, false);
        if (given == nullptr)
            return 0;
        box = *given;
    }
    (t->*op)(box);
    return 0;
}
int l_PackGrass(lua_State* L)
{
    return BoxOrWhole(L, &Terrain::PackGrass);
}
int l_UnpackGrass(lua_State* L)
{
    return BoxOrWhole(L, &Terrain::UnpackGrass);
}
int l_UpdateTerrainDebugDraw(lua_State* L)
{
    if (Terrain* t = NeedTerrain(L))
        t->InvalidateBoxPass(WholeMap(t));
    return 0;
}
int l_RebuildPassability(lua_State* L)
{
    if (Terrain* t = NeedTerrain(L))
        t->RebuildPassability(WholeMap(t), true);
    return 0;
}
int l_CalcWaterPass(lua_State* L)
{
    if (Terrain* t = NeedTerrain(L))
        t->CalcWaterPass(true);
    return 0;
}
int l_CalcDeepWaterPass(lua_State* L)
{
    int margin = 0;
    if (!Read(L, false, margin))
        return 1;
    if (Terrain* t = NeedTerrain(L))
        t->CalcDeepWaterPass(margin / 50);
    return 0;
}
int l_CreateImpassableGuardingArea(lua_State* L)
{
    if (Terrain* t = NeedTerrain(L))
        t->CreateImpassableGuardingArea();
    return 0;
}

int WaterAtVertex(const Terrain* t, int i, int j)
{
    // Converts a vertex index to world coordinates clamped into the map; the max(0, ...) keeps the
    // clamp's upper bound from falling below 0 on an empty map.
    const int x = std::clamp(200 * i, 0, std::max(0, t->GetSizeX() - 1));
    const int y = std::clamp(200 * j, 0, std::max(0, t->GetSizeY() - 1));
    return t->GetWaterHeight(Point(x, y, YOK::kUnsetZ));
}

void WriteBoth(Terrain* t, int i, int j, int value)
{
    const size_t at = size_t(j) * size_t(t->GetWidth()) + size_t(i);
    // Keeps the logical and visible height maps equal and clamps to the 16-bit range, so -5 stores
    // 0 and 70000 stores 65535.
    t->GetHeightMap()[at] = t->GetVisibleHeightMap()[at] = (unsigned short)(std::clamp(value, 0, 65535));
}

// Ring counts past half the smaller vertex count would reach outside the maps.
int ClampRings(const Terrain* t, int rings)
{
    // With 129 by 257 vertices at most 64 rings are processed.
    return std::clamp(rings, 0, std::min(t->GetWidth(), t->GetHeight()) / 2);
}

int l_RaiseUnderwaterEdges(lua_State* L)
{
    const int n = lua_gettop(L);
    // Arguments are read without type checks; depth is truncated to 16 bits, so -1 becomes 65535.
    // The defaults are depth 10 and one ring.
    const int depth = n >= 1 ? int((unsigned short)(lua_tointeger(L, 1))) : 10;
    const int requested = n >= 2 ? int(lua_tointeger(L, 2)) : 1;
    Terrain* t = NeedTerrain(L);
    if (t == nullptr)
        return 0;
    const int N = t->GetWidth(), M = t->GetHeight();
    const int rings = ClampRings(t, requested);
    // Only ever raises: a vertex below water minus depth is lifted to that level, and a higher
    // vertex is left alone, so corners visited twice are unaffected.
    auto raise = [&](int i, int j) {
        const int target = WaterAtVertex(t, i, j) - depth;
        if (target > t->GetHeightMap()[size_t(j) * size_t(N) + size_t(i)])
            WriteBoth(t, i, j, target);
    };
    // Ring k is rows k and M-1-k plus columns k and N-1-k.
    for (int k = 0; k < rings; ++k)
    {
        for (int i = 0; i < N; ++i)
        {
            raise(i, k);
            raise(i, M - 1 - k);
        }
        for (int j = 0; j < M; ++j)
        {
            raise(k, j);
            raise(N - 1 - k, j);
        }
    }
    // Heights changed outside the terrain's own setters, so both the height and passability caches
    // are invalidated for the whole map.
    t->InvalidateBoxHeight(WholeMap(t));
    t->InvalidateBoxPass(WholeMap(t));
    return 0;
}

int l_ComputeUnderwaterTerrainEdgesHeight(lua_State* L)
{
    int requested = 0, outer = 0, inner = 0;
    if (!Read(L, false, requested, outer, inner))
        return 1;
    Terrain* t = NeedTerrain(L);
    if (t == nullptr)
        return 0;
    const int N = t->GetWidth(), last = t->GetHeight() - 1;
    const int rings = ClampRings(t, requested);
    for (int k = 0; k < rings; ++k)
    {
        // Depth moves linearly from outer at ring 0 to inner at the last ring: with 5 rings, outer
        // 100 and inner 20, ring 2 uses 100 + 2 * (-80) / 4 = 60.
        const int64_t step = rings > 1 ? int64_t(k) * (int64_t(inner) - outer) / (rings - 1) : 0;
        const int depth = int((unsigned short)(outer + step));
        // The first four rings are set fully to water minus depth; beyond them k * 100 / (rings -
        // 1) percent of the old ground is kept. A single ring never divides, because its only k is
        // 0.
        const int64_t weight = k < 4 ? 0 : int64_t(k) * 100 / (rings - 1);
        auto shape = [&](int i, int j) {
            const int x = std::clamp(200 * i, 0, std::max(0, t->GetSizeX() - 1));
            const int y = std::clamp(200 * j, 0, std::max(0, t->GetSizeY() - 1));
            const int h = t->GetGroundHeight(Point(x, y, YOK::kUnsetZ));
            const int w = t->GetWaterHeight(Point(x, y, YOK::kUnsetZ));
            // Only underwater vertices are reshaped. With weight 50, ground 1000, water 1200 and
            // depth 60: 500 + 1140 * 50 / 100 = 1070.
            if (h < w)
                WriteBoth(t, i, j, int(weight * h / 100 + int64_t(std::max(w - depth, 0)) * (100 - weight) / 100));
        };
        if (k < N - k)
            for (int i = k; i <= N - 1 - k; ++i)
            {
                shape(i, k);
                shape(i, last - k);
            }
        // Columns start and end one row inside the ring, so the corners already done by the row
        // loop are not reshaped twice.
        if (k + 1 < last - k)
            for (int j = k + 1; j <= last - k - 1; ++j)
            {
                shape(k, j);
                shape(N - 1 - k, j);
            }
    }
    t->InvalidateBoxHeight(WholeMap(t));
    t->InvalidateBoxPass(WholeMap(t));
    return 0;
}

int l_SetNewRealmTerrain(lua_State* L)
{
    Point size;
    int gridHeight = 0, type = 0;
    std::string world, realm, folder, gameFolder;
    if (!Read(L, LuaNil(), size, gridHeight, type, world, realm, folder, gameFolder))
        return 0;
    // The terrain is only requested here; the returned counts are computed locally from the
    // requested size in metres.
    RequestSetNewTerrain(world.c_str(), realm.c_str(), folder.c_str(), gameFolder.c_str(), size, gridHeight, type);
    auto vertices = [](int metres) {
        // Metres to 200-unit cells, rounded up to a multiple of 16, plus one for the closing
        // vertex: 100 m gives 10000 units, 50 cells, 64, and so 65 vertices.
        const int64_t c = int64_t(double(metres) * 100.0) / 200;
        return int((c + 15) / 16 * 16 + 1);
    };
    LuaPushValue(L, vertices(size.x));
    return 1 + LuaPushValue(L, vertices(size.y));
}

// Map files.
int MapFile(lua_State* L, void (*op)(Terrain&, const char*, bool))
{
    const int n = lua_gettop(L);
    std::string name;
    bool flag = false;
    // Exactly two arguments reads a name and a flag; any other count reads the name alone with the
    // flag false.
    const char* e = n == 2 ? TLuaParams<std::string, bool>(L, name, flag).GetError()
                           : TLuaParams<std::string>(L, name).GetError();
    if (e)
    {
        LuaError(L, e, 1);
        lua_pushnil(L);
        return 1;
    }
    Terrain* t = NeedTerrain(L);
    if (t == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    op(*t, name.c_str(), flag);
    // Success returns nothing; only failures return nil.
    return 0;
}

int l_SaveHeightMap(lua_State* L)
{
    return MapFile(L, [](Terrain& t, const char* name, bool xored) { t.SaveTerrainHeightMap(name, xored); });
}
int l_SaveHeightMapUncompressed(lua_State* L)
{
    return MapFile(L, [](Terrain& t, const char* name, bool visible) {
        t.SaveTerrainHeightMapUncompressed(name, visible);
    });
}
int l_LoadHeightMap(lua_State* L)
{
    return MapFile(L, [](Terrain& t, const char* name, bool visible) {
        int w = 0, h = 0;
        bool xored = false;
        // The file's own parameters decide whether it is read as xored; the script's flag selects
        // only the visible map.
        t.ReadTerrainParameters(name, w, h, xored);
        t.LoadTerrainHeightMap(name, xored, visible);
    });
}
// The one-name map functions: exactly one string.
#define ZEK_TERRAIN_FILE(fn, call)                                                                               \
    int fn(lua_State* L)                                                                                          \
    {                                                                                                             \
        if (lua_gettop(L) != 1)                                                                                   \
        {                                                                                                         \
            LuaError(L, FormatArgsNumberError(L, 1), 1);                                                          \
            lua_pushnil(L);                                                                                       \
            return 1;                                                                                             \
        }                                                                                                         \
        return MapFile(L, [](Terrain& t, const char* name, bool) { t.call(name); });                              \
    }
ZEK_TERRAIN_FILE(l_SaveWaterHeightMap, SaveWaterHeightMap)
ZEK_TERRAIN_FILE(l_LoadWaterHeightMap, LoadWaterHeightMap)
ZEK_TERRAIN_FILE(l_SaveTypeMap, SaveTerrainTypeMap)
ZEK_TERRAIN_FILE(l_LoadTypeMap, LoadTerrainTypeMap)
ZEK_TERRAIN_FILE(l_SaveDeepWaterMap, SaveDeepWaterMap)
ZEK_TERRAIN_FILE(l_LoadDeepWaterMap, LoadDeepWaterMap)
ZEK_TERRAIN_FILE(l_SaveForcedImpassableMap, SaveForcedImpassableMap)
ZEK_TERRAIN_FILE(l_LoadForcedImpassableMap, LoadForcedImpassableMap)
ZEK_TERRAIN_FILE(l_SaveForcedPassableMap, SaveForcedPassableMap)
ZEK_TERRAIN_FILE(l_LoadForcedPassableMap, LoadForcedPassableMap)
#undef ZEK_TERRAIN_FILE

int l_ImportHeightMap(lua_State* L)
{
    std::string name;
    int low = 0, high = 0;
    if (!Read(L, LuaNil(), name, low, high))
    {
        lua_pushnil(L);
        return 1;
    }
    Terrain* t = NeedTerrain(L);
    if (t == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    // Bounds are truncated to 16 bits; a returned message is reported as a script error, otherwise
    // nothing is returned.
    if (const char* e = t->ImportTerrainHeightMap(name.c_str(), (unsigned short)(low), (unsigned short)(high)))
        LuaError(L, e, 1);
    return 0;
}


int l_PlaceGrassVector(lua_State* L)
{
    // Wrong argument forms are ignored silently rather than reported.
    if (lua_gettop(L) != 4 || lua_type(L, 1) != LUA_TNUMBER || lua_type(L, 2) != LUA_TNUMBER)
        return 0;
    const int x = int(lua_tointeger(L, 1)), y = int(lua_tointeger(L, 2));
    Terrain* t = CurrentTerrain();
    if (t == nullptr || x < 0 || y < 0 || x >= t->GetGrassW() || y >= t->GetGrassH())
        return 0;
    std::vector<unsigned int> descriptors;
    if (lua_istable(L, 3))
        for (int i = 1, n = int(lua_objlen(L, 3)); i <= n; ++i)
        {
            lua_rawgeti(L, 3, i);
            // Reads descriptors as signed integers, matching how GetGrassVector pushes them.
            descriptors.push_back(unsigned(int32_t(lua_tointeger(L, -1))));
            lua_pop(L, 1);
        }
    std::vector<std::string> names;
    if (lua_istable(L, 4))
        for (int i = 1, n = int(lua_objlen(L, 4)); i <= n; ++i)
        {
            lua_rawgeti(L, 4, i);
            const char* name = lua_tostring(L, -1);
            // Non-string entries become empty names, which match no current class.
            names.push_back(name ? name : "");
            lua_pop(L, 1);
        }
    const std::vector<YOK::StrID>& current = BakedGrass::GetClassList();
    // Maps each saved class index to its index in the current class list, 255 when the name is no
    // longer present; with duplicate current names the first match wins.
    std::vector<int> remap(names.size(), 255);
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = 0; j < current.size(); ++j)
            if (names[i] == current[j].c_str())
            {
                remap[i] = int(j);
                break;
            }
    std::vector<unsigned int> kept;
    for (unsigned int d : descriptors)
    {
        BakedGrass::TData r;
        BakedGrass::ResolveDescriptor(d, x, y, r, t);
        const size_t c = r.classIndex;
        // Descriptors whose class lies past the saved names, or whose class no longer exists, are
        // dropped.
        if (c >= remap.size() || remap[c] == 255)
            continue;
        if (remap[c] != int(c))
        {
            r.classIndex = uint8_t(remap[c]);
            r.cls = current[size_t(remap[c])];
            // Copies of the cell coordinates are passed, so the x and y used for every later
            // descriptor stay unchanged.
            int px = x, py = y;
            BakedGrass::BuildDescriptor(d, px, py, r, t);
        }
        kept.push_back(d);
    }
    // The filtered, remapped list replaces the cell's grass at (x, y).
    t->PlaceGrassVector(x, y, kept);
    return 0;
}

// Renderer functions.
int OneString(lua_State* L, std::string& text)
{
    if (const char* e = TLuaParams<std::string>(L, text).GetError())
    {
        LuaError(L, e, 1);
        return false;
    }
    return true;
}
int l_TestForWater(lua_State* L)
{
    YOK::Box* box = nullptr;
    if (!Read(L, false, box))
        return 1;
    return LuaPushValue(L, s_renderer != nullptr && s_renderer->TestForWater(*box));
}
int l_TestPointForWater(lua_State* L)
{
    Point p;
    int level = 0;
    // The level is optional; with only a point it is 0.
    const char* e = lua_gettop(L) == 1 ? TLuaParams<Point>(L, p).GetError()
                                       : TLuaParams<Point, int>(L, p, level).GetError();
    if (e)
    {
        LuaError(L, e, 1);
        return LuaPushValue(L, false);
    }
    return LuaPushValue(L, s_renderer != nullptr && s_renderer->TestPointForWater(p, level));
}
int l_RemapTerrain(lua_State* L)
{
    int from = 0, to = 0;
    if (!Read(L, LuaNil(), from, to))
        return 0;
    TerrainTextures::RemapIndex(from, to);
    // Layers are marked dirty so the renderer rebuilds them with the new texture mapping.
    if (s_renderer)
        s_renderer->MarkLayersDirty();
    return 0;
}
int l_ResetTerrains(lua_State*)
{
    TerrainTextures::ResetRemapping();
    if (s_renderer)
        s_renderer->MarkLayersDirty();
    return 0;
}
int l_InvalidateBakedTerrain(lua_State*)
{
    if (s_renderer)
        s_renderer->InvalidateBakedTerrain();
    return 0;
}
int l_RecreateLOD(lua_State*)
{
    if (s_renderer)
        s_renderer->RecreateLOD();
    return 0;
}
int l_SaveBakedTerrainToFile(lua_State* L)
{
    std::string name;
    if (OneString(L, name) && s_renderer)
        s_renderer->SaveBakedTerrainToFile(name.c_str());
    return 0;
}
int l_SaveTerrainTextures(lua_State*)
{
    if (s_renderer)
    {
        // Writes both baked maps to fixed paths; no argument is read.
        s_renderer->SaveBakedTerrainToFile("write/terrain.diff.tga");
        s_renderer->SaveBakedTerrainNMapToFile("write/terrain.norm.tga");
    }
    return 0;
}
int l_SaveBakedTexture(lua_State* L)
{
    std::string prefix;
    if (OneString(L, prefix) && s_renderer)
        s_renderer->SaveBakedTexture(prefix.c_str());
    return 0;
}
int l_LoadBakedTexture(lua_State* L)
{
    std::string prefix;
    if (OneString(L, prefix) && s_renderer)
        s_renderer->LoadBakedTexture(prefix.c_str());
    return 0;
}
int l_SaveAOTexture(lua_State* L)
{
    std::string prefix;
    if (!OneString(L, prefix) || s_renderer == nullptr)
        return 0;
    // The AO save needs the terrain as well as the renderer; without either it does nothing.
    if (Terrain* t = CurrentTerrain())
        s_renderer->SaveAOTexture(prefix.c_str(), *t);
    return 0;
}
int l_LoadAOTexture(lua_State* L)
{
    std::string prefix;
    if (OneString(L, prefix) && s_renderer)
        s_renderer->LoadAOTexture(prefix.c_str());
    return 0;
}
// The splat and vertex-buffer files: the name is checked; nothing is kept.
int l_NameOnly(lua_State* L)
{
    std::string name;
    OneString(L, name);
    return 0;
}

const luaL_Reg s_Terrain[] = {
    {"UpdateTerrainDebugDraw", l_UpdateTerrainDebugDraw},
    {"IsPointInBounds", l_IsPointInBounds},
    {"IsPointUnderWater", l_IsPointUnderWater},
    {"IsOceanWater", l_IsOceanWater},
    {"IsWaterInRange", l_IsWaterInRange},
    {"IsVerticalTerrain", l_IsVerticalTerrain},
    {"GetHeight", l_GetHeight},
    {"GetWaterHeight", l_GetWaterHeight},
    {"TestForWater", l_TestForWater},
    {"TestPointForWater", l_TestPointForWater},
    {"GetSurfaceHeight", l_GetSurfaceHeight},
    {"GetSurfaceNormal", l_GetSurfaceNormal},
    {"GetTerrainNormal", l_GetTerrainNormal},
    {"GetTerrainType", l_GetTerrainType},
    {"GetIntersection", l_GetIntersection},
    {"GetAreaHeight", l_GetAreaHeight},
    {"GetAreaHeightRange", l_GetAreaHeightRange},
    {"GetAreaHeightMin", l_GetAreaHeightMin},
    {"GetAreaHeightMax", l_GetAreaHeightMax},
    {"GetAreaSurfaceMax", l_GetAreaSurfaceMax},
    {"GetMapWidth", l_GetMapWidth},
    {"GetMapHeight", l_GetMapHeight},
    {"GetMapSize", l_GetMapSize},
    {"GetGrassMapWidth", l_GetGrassMapWidth},
    {"GetGrassMapHeight", l_GetGrassMapHeight},
    {"GetGrassMapSize", l_GetGrassMapSize},
    {"GetGrassVector", l_GetGrassVector},
    {"GetGrassClassList", l_GetGrassClassList},
    {"PlaceGrassVector", l_PlaceGrassVector},
    {"SetHeightCircle", l_SetHeightCircle},
    {"SetWaterCircle", l_SetWaterCircle},
    {"SetWaterLevel", l_SetWaterLevel},
    {"SmoothHeightCircle", l_SmoothHeightCircle},
    {"ChangeHeightCircle", l_ChangeHeightCircle},
    {"PackGrass", l_PackGrass},
    {"UnpackGrass", l_UnpackGrass},
    {"IsPassable", l_IsPassable},
    {"IsForcedImpassable", l_IsForcedImpassable},
    {"SetTerrainType", l_SetTerrainType},
    {"SetTypeCircle", l_SetTypeCircle},
    {"ClearType", l_ClearType},
    {"RemapType", l_RemapType},
    {"SaveHeightMap", l_SaveHeightMap},
    {"LoadHeightMap", l_LoadHeightMap},
    {"ImportHeightMap", l_ImportHeightMap},
    {"SaveWaterHeightMap", l_SaveWaterHeightMap},
    {"LoadWaterHeightMap", l_LoadWaterHeightMap},
    {"SaveTypeMap", l_SaveTypeMap},
    {"LoadTypeMap", l_LoadTypeMap},
    {"SaveDeepWaterMap", l_SaveDeepWaterMap},
    {"LoadDeepWaterMap", l_LoadDeepWaterMap},
    {"SaveForcedImpassableMap", l_SaveForcedImpassableMap},
    {"LoadForcedImpassableMap", l_LoadForcedImpassableMap},
    {"SaveForcedPassableMap", l_SaveForcedPassableMap},
    {"LoadForcedPassableMap", l_LoadForcedPassableMap},
    {"SaveHeightMapUncompressed", l_SaveHeightMapUncompressed},
    {"SetNewRealmTerrain", l_SetNewRealmTerrain},
    {"SaveBakedTerrainToFile", l_SaveBakedTerrainToFile},
    {"GameUnitsInMeter", l_Constant<100>},
    {"RoadTileSize", l_Constant<50>},
    {"HeightTileSize", l_Constant<200>},
    {"WaterTileSize", l_Constant<800>},
    {"TypeTileSize", l_Constant<200>},
    {"PassTileSize", l_Constant<50>},
    {"RemapTerrain", l_RemapTerrain},
    {"ResetTerrains", l_ResetTerrains},
    {"ScaleHeight", l_ScaleHeight},
    {"SaveBakedTexture", l_SaveBakedTexture},
    {"LoadBakedTexture", l_LoadBakedTexture},
    {"SaveAOTexture", l_SaveAOTexture},
    {"LoadAOTexture", l_LoadAOTexture},
    {"SaveSplatTextures", l_NameOnly},
    {"LoadSplatTextures", l_NameOnly},
    {"SaveTerrainVb", l_NameOnly},
    {"LoadTerrainVb", l_NameOnly},
    {"GetLowestWaterLevel", l_GetLowestWaterLevel},
    {"SaveTerrainTextures", l_SaveTerrainTextures},
    {"InvalidateBakedTerrain", l_InvalidateBakedTerrain},
    {"RecreateLOD", l_RecreateLOD},
    {"RebuildPassability", l_RebuildPassability},
    {"RaiseUnderwaterEdges", l_RaiseUnderwaterEdges},
    {"CalcDeepWaterPass", l_CalcDeepWaterPass},
    {"CalcWaterPass", l_CalcWaterPass},
    {"ComputeUnderwaterTerrainEdgesHeight", l_ComputeUnderwaterTerrainEdgesHeight},
    {"HashPassability", l_HashPassability},
    {"CreateImpassableGuardingArea", l_CreateImpassableGuardingArea},
    {"DumpMemoryUsed", l_DumpMemoryUsed},
    {nullptr, nullptr},
};

} // namespace

void SetTerrainRendererLink(ITerrainRendererLink* link)
{
    s_renderer = link;
}

ITerrainRendererLink* GetTerrainRendererLink()
{
    return s_renderer;
}

void LoadLuaTerrainFuncs(lua_State* L)
{
    // luaL_openlib creates or reuses the global table "terrain", fills it from s_Terrain and
    // leaves it on the stack; the pop restores the stack.
    luaL_openlib(L, "terrain", s_Terrain, 0);
    lua_pop(L, 1);
}

} // namespace ZEK
