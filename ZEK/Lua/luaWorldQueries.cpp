/*
 * Script queries and edits on the current realm: finding a free summon point, walkable heights at
 * or around a point, lowering the whole terrain, and listing a terrain texture's files. Each reads
 * its arguments through TLuaParams and Failed and returns no results on a parameter error. Each
 * reaches the realm through g_pGameSession, and with no session, realm or terrain it returns
 * nothing.
 */
#include "luaWorldQueries.h"

#include "LuaCTypes.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "luaLineOfSight.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekTerrain.h"
#include "zekTerrainTextures.h"
#include "zekWalkableSurfaces.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ZEK
{

namespace
{

using YOK::Point;

// The object's visual position must be recomputed.
constexpr uint32_t kPositionChanged = 0x8000000;

// The fields are 64-bit so the squared distances in l_GetSummonPt cannot overflow.
struct Circle
{
    int64_t x, y, r;
};

} // namespace

// Tries random points near centre until one is free or tries of them have failed. A point fails
// when it is off the pass grid, on a cell without the land-pass bit, or strictly inside the circle
// of clearance plus radius around any listed object. For an object of radius 50 at (0, 0) with
// clearance 10, (60, 0) is free and (59, 0) is blocked.
int l_GetSummonPt(lua_State* L)
{
    std::vector<GameObject*> objects;
    Point centre;
    int radius = 0, clearance = 0, tries = 0;
    YOK::StrID name;
    if (Failed(L, TLuaParams<std::vector<GameObject*>, Point, int, YOK::StrID, int, int>(L, objects, centre, radius,
                                                                                         name, clearance, tries)
                      .GetError()))
        return 0;
    Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    const Terrain* t = realm ? realm->GetTerrain() : nullptr;
    if (!t)
        return 0;
    const auto* land = t->GetGrid(Terrain::GridLandPass);
    std::vector<Circle> circles;
    for (GameObject* o : objects)
        if (o)
        {
            const Point p = o->GetVisualPos(o->GetTime(), false);
            circles.push_back({p.x, p.y, int64_t(clearance) + o->GetRadius()});
        }
    // The session must exist here, because the realm was found through it.
    YOK::RandomGenMercenneTwister& random = g_pGameSession->GetRandomGenerator();
    for (int failures = 0; failures < tries;)
    {
        int64_t dx = 0, dy = 0;
        if (radius > 0)
        {
            dx = random.Get(0, radius);
            dy = random.Get(0, radius);
            // Offsets outside the radius are redrawn without counting as failures, since tries
            // limits only rejected candidates; tries of 0 or less returns nothing at once.
            if (dx * dx + dy * dy >= int64_t(radius) * radius)
                continue;
        }
        const int64_t x = centre.x + dx, y = centre.y + dy;
        const int64_t cx = x / kPassCellSize, cy = y / kPassCellSize;
        // Negative coordinates are rejected before the grid is indexed, and a missing land grid
        // makes every try fail.
        if (x < 0 || y < 0 || cx >= t->GetPassW() || cy >= t->GetPassH() || !land ||
            !land->GetBit(unsigned(cx), unsigned(cy)))
        {
            ++failures;
            continue;
        }
        bool blocked = false;
        for (const Circle& c : circles)
            if ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) < c.r * c.r)
            {
                blocked = true;
                break;
            }
        if (blocked)
        {
            ++failures;
            continue;
        }
        return LuaPushValue(L, Point(int(x), int(y), YOK::kUnsetZ));
    }
    return 0;
}

// Returns the height, plus the object owning that surface as a second value only when there is
// one.
int l_GetWalkableObject(lua_State* L)
{
    Point p;
    if (Failed(L, TLuaParams<Point>(L, p).GetError()))
        return 0;
    GameObject* owner = nullptr;
    const int h = WalkableSurfaces::GetHeight(p, &owner, false);
    LuaPushValue(L, h);
    if (!owner)
        return 1;
    return 1 + LuaPushValue(L, owner);
}

int l_GetWalkableZInRadius(lua_State* L)
{
    Point p;
    int radius = 0;
    if (Failed(L, TLuaParams<Point, int>(L, p, radius).GetError()))
        return 0;
    // Eight samples on a ring plus the centre. Axis points sit at a; diagonal points sit at d on
    // each axis, about radius over the square root of two, so they also lie near the ring. Radius
    // 141 gives a = 141 and d = 100.
    const int64_t d = int64_t(radius) * 100 / 141, a = int64_t(radius) * 100 / 100;
    const int64_t offsets[9][2] = {{-d, -d}, {0, -a}, {d, -d}, {-a, 0}, {0, 0}, {a, 0}, {-d, d}, {0, a}, {d, d}};
    int hi = 0, lo = 0;
    GameObject* hiOwner = nullptr;
    GameObject* loOwner = nullptr;
    for (int i = 0; i < 9; ++i)
    {
        const Point s(int(std::clamp<int64_t>(p.x + offsets[i][0], INT32_MIN, INT32_MAX)),
                      int(std::clamp<int64_t>(p.y + offsets[i][1], INT32_MIN, INT32_MAX)), YOK::kUnsetZ);
        GameObject* owner = nullptr;
        const int h = WalkableSurfaces::GetHeight(s, &owner, false);
        // The first sample sets both extremes; on a tie the earlier sample keeps its owner.
        if (i == 0 || h > hi)
        {
            hi = h;
            hiOwner = owner;
        }
        if (i == 0 || h < lo)
        {
            lo = h;
            loOwner = owner;
        }
    }
    LuaPushValue(L, hi);
    LuaPushValue(L, lo);
    // A missing owner is pushed as false, so there are always four results.
    if (hiOwner)
        LuaPushValue(L, hiOwner);
    else
        lua_pushboolean(L, false);
    if (loOwner)
        LuaPushValue(L, loOwner);
    else
        lua_pushboolean(L, false);
    return 4;
}

int l_LowerTerrain(lua_State* L)
{
    int amount = 0;
    if (Failed(L, TLuaParams<int>(L, amount).GetError()))
        return 0;
    Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    Terrain* t = realm ? realm->GetTerrain() : nullptr;
    if (!t)
        return 0;
    // Height samples use unsigned 16-bit arithmetic, so the amount is taken modulo 65536, and a
    // sample of 50 lowered by 100 becomes 65486.
    const auto step = static_cast<unsigned short>(amount);
    const size_t samples = size_t(std::max(t->GetWidth(), 0)) * size_t(std::max(t->GetHeight(), 0));
    // Both maps hold width x height samples while the terrain is loaded, and none after it is freed.
    for (unsigned short* map : {t->GetHeightMap(), t->GetVisibleHeightMap()})
        if (map)
            for (size_t i = 0; i < samples; ++i)
                map[i] = static_cast<unsigned short>(map[i] - step);
    if (IMap* map = realm->GetMap())
    {
        std::vector<GameObject*> objects;
        map->GetObjects(objects, 0, ~0u);
        for (GameObject* o : objects)
        {
            const Point p = o->GetPos();
            // Objects without a height are only flagged for recomputation. The others lose amount
            // from z, clamped into the int range below INT32_MAX; an amount equal to kUnsetZ
            // unsets z instead.
            if (p.z == YOK::kUnsetZ)
                o->SetGameFlags(kPositionChanged);
            else
                o->SetPos(Point(p.x, p.y, amount == YOK::kUnsetZ
                                              ? YOK::kUnsetZ
                                              : int(std::clamp<int64_t>(int64_t(p.z) - amount, INT32_MIN,
                                                                        INT32_MAX - 1))));
        }
    }
    // Cached heights over the whole terrain are invalidated after the maps change.
    t->InvalidateBoxHeight(YOK::Box(Point(0, 0, YOK::kUnsetZ), Point(t->GetSizeX(), t->GetSizeY(), YOK::kUnsetZ)));
    return 0;
}

int l_GetTerrainTextureFiles(lua_State* L)
{
    int index = 0;
    if (Failed(L, TLuaParams<int>(L, index).GetError()))
        return 0;
    // An out-of-range index or missing properties gives no results. Empty names are left out, and
    // the rest keep the order diffuse, normal, specular.
    if (index < 0 || index >= TerrainTextures::GetTerrainsCount())
        return 0;
    const TerrainTextures::Props* props = TerrainTextures::GetProps(index);
    if (!props)
        return 0;
    std::vector<std::string> names;
    for (const std::string* n : {&props->diffuse, &props->normal, &props->specular})
        if (!n->empty())
            names.push_back(*n);
    return LuaPushValue(L, names);
}

} // namespace ZEK
