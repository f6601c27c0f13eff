// Group placement: formation slots around a destination, moved to where the units can walk, and speed
// percentages so that the group arrives together.

#include "luaPathfinding.h"

#include "LuaCTypes.h"
#include "crMath.h"
#include "luaError.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace ZEK
{

namespace
{

using YOK::Point;

// Rotates every offset in place about the origin by angle and leaves z alone. Division truncates
// toward zero. Dividing by 4096 takes the products of SinCos's fixed-point results back to world
// units, so (100, 0) turned by 90 comes out at about (0, 100).
void Turn(std::vector<Point>& offsets, int angle)
{
    int s = 0, c = 0;
    YOK::SinCos(angle, s, c);
    for (Point& o : offsets)
    {
        const int64_t x = (int64_t(c) * o.x - int64_t(s) * o.y) / 4096;
        const int64_t y = (int64_t(s) * o.x + int64_t(c) * o.y) / 4096;
        o.x = int32_t(x);
        o.y = int32_t(y);
    }
}

// The reachability grid around the destination, flooded for the class.
struct SamplePlacement
{
    // The formation slots relative to the centre. Prepare turns them in place, so each later try
    // adds its extra turn on top of this first one.
    std::vector<Point> offsets;
    // The destination read from the script. The flood starts here, and it is the best centre when
    // no candidate scores above zero.
    Point centre;
    // The winning candidate centre from Prepare. Its z is unset for the four shifted candidates
    // and copied from centre otherwise.
    Point best;
    // Empty until Prepare emplaces it. Try, SlotOf and the preview dereference it, so they may run
    // only after Prepare returned true.
    std::optional<YOK::BitGrid> grid;
};

// Steps 1 to 3: turned offsets, the flooded grid and the best formation centre. False without a terrain.
bool Prepare(SamplePlacement& p, const Point& extent, int angle, int pfclass)
{
    const Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (terrain == nullptr)
        return false;
    Turn(p.offsets, angle);
    const int64_t length = PlaneDistance(extent, Point(0, 0, 0));
    // Half-width of the grid in cells, taken from the plane length of extent and capped at 2^20.
    // For example, extent (300, 400) gives length 500 and m = 11, so the grid is 22 × 22 cells
    // with the destination's cell in the middle.
    const int m = int(std::min<int64_t>(length / 50 + 1, 1 << 20));
    p.grid.emplace(Point(PassCell(p.centre.x) - m, PassCell(p.centre.y) - m, 0), Point(2 * m, 2 * m, 0), false);
    FindReachable(terrain, p.centre, *p.grid, pfclass);

    int s = 0, c = 0;
    YOK::SinCos(angle, s, c);
    const int64_t h = extent.y;
    // With SinCos scaled by 4096 as in Turn, dividing by 16384 gives a quarter of extent.y and
    // dividing by 8192 gives half. The four shifted candidates step that far both ways along the
    // turned axis.
    const int64_t qx = int64_t(s) * h / 16384, qy = int64_t(c) * h / 16384;
    const int64_t hx = int64_t(s) * h / 8192, hy = int64_t(c) * h / 8192;
    const struct
    {
        int64_t x, y;
        bool ground;
        int weight;
    } candidates[5] = {{p.centre.x, p.centre.y, false, 100},
                       {p.centre.x - qx, p.centre.y + qy, true, 80},
                       {p.centre.x - hx, p.centre.y + hy, true, 60},
                       {p.centre.x + qx, p.centre.y - qy, true, 80},
                       {p.centre.x + hx, p.centre.y - hy, true, 60}};
    p.best = p.centre;
    int64_t bestScore = 0;
    // Scores each candidate by the slots that land on reachable cells: +1 for a set cell, -1
    // otherwise, then weighted. With 10 slots, 8 reachable from the centre scores 6, while all 10
    // reachable from a quarter shift scores 80 × 10 / 100 = 8 and wins.
    for (const auto& cand : candidates)
    {
        int64_t count = 0;
        for (const Point& o : p.offsets)
            count += p.grid->Get(PassCell(int(int32_t(cand.x + o.x))), PassCell(int(int32_t(cand.y + o.y)))) ? 1 : -1;
        const int64_t score = cand.weight * count / 100;
        // The comparison is strict and starts from 0. Ties keep the earlier candidate, and when no
        // score is positive, best stays at the centre with the centre's z.
        if (score > bestScore)
        {
            bestScore = score;
            p.best = Point(int32_t(cand.x), int32_t(cand.y), cand.ground ? YOK::kUnsetZ : p.centre.z);
        }
    }
    return true;
}

// Steps 4.1 to 4.3 for one unit: the slot's walk-back point r and the slot itself.
Point SlotOf(const GameObject* unit, const Point& best, const Point& offset, const Point& centre, YOK::BitGrid& grid,
             Point& r)
{
    // The slot target is best plus offset. It gets a height only when both the offset and best
    // have one.
    const Point target(int32_t(int64_t(best.x) + offset.x), int32_t(int64_t(best.y) + offset.y),
                       offset.HasZ() && best.HasZ() ? int32_t(int64_t(offset.z) + best.z) : YOK::kUnsetZ);
    // r is the point nearest the target on the way back to centre whose cell is set, or centre
    // itself when there is none.
    r = GetReachablePointBetween(centre, target, grid);
    // When even r's cell is unset, the unit keeps its current visual position; a null unit gets r
    // instead.
    if (grid.Get(PassCell(r.x), PassCell(r.y)))
        return r;
    return unit ? unit->GetVisualPos(unit->GetTime(), false) : r;
}

// Holds one tried turn: a slot and a walking distance per offset, plus the mean that
// PlaceSampleTryAngle returned.
struct Buffer
{
    std::vector<Point> points;
    std::vector<int> distances;
    int mean = 0;
};

void Try(Buffer& b, const std::vector<GameObject*>& units, const SamplePlacement& p, int angle,
         YOK::BitGrid& grid)
{
    // Resetting both vectors means entries past the unit count hold zero distance and an unset-z
    // point, whatever an earlier try left there.
    b.points.assign(p.offsets.size(), Point(0, 0, YOK::kUnsetZ));
    b.distances.assign(p.offsets.size(), 0);
    b.mean = PlaceSampleTryAngle(units, p.offsets, p.best, angle, p.centre, b.points, b.distances, grid);
}

enum class Variant
{
    TwoWays,
    FourWays,
    OneWay,
};

// Reads the units, an integer it ignores, the offsets, extent, centre and angle. It returns the
// slots and speed percentages, and, except for OneWay, the index of the chosen buffer. Empty units
// return nothing.
int Place(lua_State* L, Variant variant)
{
    std::vector<GameObject*> units;
    int unused = 0;
    SamplePlacement p;
    Point extent;
    int angle = 0;
    if (const char* e = TLuaParams<std::vector<GameObject*>, int, std::vector<Point>, Point, Point, int>(
                            L, units, unused, p.offsets, extent, p.centre, angle)
                            .GetError())
    {
        LuaError(L, e, 1);
        lua_pushboolean(L, false);
        return 1;
    }
    if (units.empty())
        return 0;
    if (p.offsets.size() < units.size())
    {
        LuaError(L, "PlaceSample: fewer offsets than units", 1);
        lua_pushboolean(L, false);
        return 1;
    }
    // FourWays floods for class 0. The other variants use the first unit's class when that unit
    // and its class exist.
    const int pfclass =
        variant == Variant::FourWays ? 0 : (units[0] && units[0]->GetClass() ? units[0]->GetClass()->m_nPFClass : 0);
    if (!Prepare(p, extent, angle, pfclass))
    {
        LuaError(L, "pRealm != 0", 1);
        lua_pushboolean(L, false);
        return 1;
    }
    Buffer buffers[2];
    int chosen = 0;
    Try(buffers[0], units, p, 0, *p.grid);
    if (variant != Variant::OneWay)
    {
        Try(buffers[1], units, p, 180, *p.grid);
        const int a0 = buffers[0].mean, a180 = buffers[1].mean;
        if (variant == Variant::TwoWays)
            chosen = a0 >= a180 ? 1 : 0;
        else
        {
            // FourWays overwrites the worse of 0 and 180 with 90, then overwrites the worse
            // survivor with 270, and keeps the better of the two. The returned index names a
            // buffer, not a turn.
            const int with90 = a0 < a180 ? 1 : 0;
            Try(buffers[with90], units, p, 90, *p.grid);
            const int other = 1 - with90;
            const int with270 = buffers[with90].mean < buffers[other].mean ? other : with90;
            Try(buffers[with270], units, p, 270, *p.grid);
            chosen = buffers[with270].mean < buffers[1 - with270].mean ? with270 : 1 - with270;
        }
    }
    const Buffer& b = buffers[chosen];
    // A speed is the unit's distance as a percentage of the mean, clamped to 50..150. With mean
    // 200, distance 300 gives 150, and distance 60 gives 30, which is raised to 50. Zero distances
    // and entries past the unit count stay at 100.
    std::vector<int> speeds(b.distances.size(), 100);
    const int64_t mean = std::max(b.mean, 1);
    for (size_t i = 0; i < units.size() && i < b.distances.size(); ++i)
        if (b.distances[i] != 0)
            speeds[i] = int(std::clamp<int64_t>(int64_t(b.distances[i]) * 100 / mean, 50, 150));
    LuaPushValue(L, b.points);
    LuaPushValue(L, speeds);
    if (variant == Variant::OneWay)
        return 2;
    lua_pushinteger(L, chosen);
    return 3;
}

} // namespace

// Handles as many slots as the smallest of the four sizes. Each distance runs from the unit's
// visual position to its walk-back point r, not to the slot. The mean divides by the whole
// distances vector, so zero entries past n lower it.
int PlaceSampleTryAngle(const std::vector<GameObject*>& units, const std::vector<Point>& offsets, const Point& centre,
                        int angle, const Point& from, std::vector<Point>& points, std::vector<int>& distances,
                        YOK::BitGrid& grid)
{
    std::vector<Point> turned;
    const std::vector<Point>* use = &offsets;
    // Only a nonzero angle makes a turned copy, so the caller's offsets are never changed.
    if (angle != 0)
    {
        turned = offsets;
        Turn(turned, angle);
        use = &turned;
    }
    const size_t n = std::min({units.size(), use->size(), points.size(), distances.size()});
    for (size_t i = 0; i < n; ++i)
    {
        Point r;
        points[i] = SlotOf(units[i], centre, (*use)[i], from, grid, r);
        const Point v = units[i] ? units[i]->GetVisualPos(units[i]->GetTime(), false) : r;
        distances[i] = int(std::min<int64_t>(PlaneDistance(v, r), INT32_MAX));
    }
    if (distances.empty())
        return 1;
    int64_t sum = 0;
    for (int d : distances)
        sum += d;
    const int64_t mean = sum / int64_t(distances.size());
    return mean < 2 ? 1 : int(mean);
}

int l_PlaceSample(lua_State* L)
{
    return Place(L, Variant::TwoWays);
}

int l_PlaceSample2(lua_State* L)
{
    return Place(L, Variant::FourWays);
}

int l_PlaceSample3(lua_State* L)
{
    return Place(L, Variant::OneWay);
}

int l_PlaceSamplePreview(lua_State* L)
{
    // Reads a group object, offsets, extent, centre and angle. It returns one slot per entry of
    // the group's "units" table, flooding for class 0 and computing no speeds. A group that is not
    // a table, or that has no units field, returns nothing.
    GameObject* group = nullptr;
    SamplePlacement p;
    Point extent;
    int angle = 0;
    if (const char* e =
            TLuaParams<GameObject*, std::vector<Point>, Point, Point, int>(L, group, p.offsets, extent, p.centre, angle)
                .GetError())
    {
        LuaError(L, e, 1);
        lua_pushboolean(L, false);
        return 1;
    }
    if (!Prepare(p, extent, angle, 0))
    {
        LuaError(L, "pRealm != 0", 1);
        lua_pushboolean(L, false);
        return 1;
    }
    // Every exit below resets the stack to top, which drops the pushed group table and its units
    // table.
    const int top = lua_gettop(L);
    PushLuaObject(L, group);
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return 0;
    }
    lua_getfield(L, -1, "units");
    if (lua_isnil(L, -1))
    {
        lua_settop(L, top);
        return 0;
    }
    const int unitsIndex = lua_gettop(L);
    const int count = int(lua_objlen(L, unitsIndex));
    if (size_t(count) > p.offsets.size())
    {
        lua_settop(L, top);
        LuaError(L, "PlaceSamplePreview: fewer offsets than units", 1);
        lua_pushboolean(L, false);
        return 1;
    }
    std::vector<Point> slots;
    // Lua arrays count from 1, so member j uses offset j - 1.
    for (int j = 1; j <= count; ++j)
    {
        lua_rawgeti(L, unitsIndex, j);
        GameObject* unit = RawCObject(L, -1);
        lua_pop(L, 1);
        Point r;
        slots.push_back(SlotOf(unit, p.best, p.offsets[size_t(j - 1)], p.centre, *p.grid, r));
    }
    lua_settop(L, top);
    return LuaPushValue(L, slots);
}

} // namespace ZEK
