// Road and spline script queries: road segment methods, roads near a point, path search, spline utilities.
#include "luaQVEngine.h"

#include "qvRoadSystem.h"

#include "LuaCTypes.h"
#include "crMath.h"
#include "crSpline.h"
#include "luaError.h"
#include "luaQVArgs.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekStaticClass.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace QV
{

namespace
{

// Only objects of this visual class count as roads for GetRoadsEnum.
constexpr int kRoadVisualClass = 5;
constexpr int kJunctionDistance2 = 2500; // 50 units, squared
// Distance in units moved along a road away from a junction for its extra candidate point.
constexpr int kJunctionSkip = 500;

// The road segment argument of a method; null (after the report) on an argument error.
bool RoadArg(lua_State* L, ZEK::GameObject*& road)
{
    road = nullptr;
    return LuaArgs(L, road) && road != nullptr;
}

// Road methods.
int l_Road_MarkForUpdate(lua_State* L)
{
    ZEK::GameObject* road = nullptr;
    // Without a road system the argument is still read and reported, and the method does nothing.
    IRoadSystem* rs = GetRealmRoadSystem();
    if (RoadArg(L, road) && rs != nullptr)
        rs->MarkForUpdate(road);
    return 0;
}
int l_Road_UpdateShape(lua_State* L)
{
    ZEK::GameObject* road = nullptr;
    IRoadSystem* rs = GetRealmRoadSystem();
    if (RoadArg(L, road) && rs != nullptr)
        rs->UpdateShape(road);
    return 0;
}
int l_Road_GetLength(lua_State* L)
{
    ZEK::GameObject* road = nullptr;
    IRoadSystem* rs = GetRealmRoadSystem();
    if (!RoadArg(L, road))
        return 0;
    // Nothing after an argument error; 0 when there is no road system.
    return ZEK::LuaPushValue(L, rs != nullptr ? rs->GetLength(road) : 0);
}
int l_Road_GetClosestPoint(lua_State* L)
{
    ZEK::GameObject* road = nullptr;
    YOK::Point p;
    if (!LuaArgs(L, road, p) || road == nullptr)
        return 0;
    IRoadSystem* rs = GetRealmRoadSystem();
    if (rs == nullptr)
        return 0;
    int t = 0;
    // Pushes the closest point, then its curve parameter t, using tolerance 5.
    ZEK::LuaPushValue(L, rs->GetClosestPoint(road, p, t, 5));
    ZEK::LuaPushValue(L, t);
    return 2;
}
int l_Road_GetSegIndex(lua_State* L)
{
    ZEK::GameObject* road = nullptr;
    // A road system must exist even though GetSegIndex is static.
    if (!RoadArg(L, road) || GetRealmRoadSystem() == nullptr)
        return 0;
    return ZEK::LuaPushValue(L, IRoadSystem::GetSegIndex(road));
}
int l_Road_GetNeighbours(lua_State* L)
{
    ZEK::GameObject* road = nullptr;
    IRoadSystem* rs = GetRealmRoadSystem();
    if (!RoadArg(L, road) || rs == nullptr)
        return 0;
    ZEK::GameObject* list[4] = {};
    // At most four neighbours are pushed; the count is clamped, so -1 pushes none.
    const int n = std::clamp(rs->GetNeighbours(road, list), 0, 4);
    for (int i = 0; i < n; ++i)
        ZEK::LuaPushGameObject(L, list[i]);
    return n;
}
int l_Road_GetRoadNeighbours(lua_State* L)
{
    ZEK::GameObject* road = nullptr;
    IRoadSystem* rs = GetRealmRoadSystem();
    if (!RoadArg(L, road) || rs == nullptr)
        return 0;
    ZEK::GameObject* first = nullptr;
    ZEK::GameObject* second = nullptr;
    rs->GetRoadNeighbours(road, first, second);
    // Always two results, with nil for a missing neighbour.
    for (ZEK::GameObject* o : {first, second})
        if (o != nullptr)
            ZEK::LuaPushGameObject(L, o);
        else
            lua_pushnil(L);
    return 2;
}
int l_Road_GetPoints(lua_State* L)
{
    ZEK::GameObject* road = nullptr;
    IRoadSystem* rs = GetRealmRoadSystem();
    if (!RoadArg(L, road) || rs == nullptr)
        return 0;
    YOK::Point pts[4];
    rs->GetRoadPoints(road, pts);
    // The four road points are returned as one array.
    return ZEK::LuaPushValue(L, std::vector<YOK::Point>(pts, pts + 4));
}

// Roads near a point.
struct RoadEntry
{
    ZEK::GameObject* object = nullptr;
    YOK::Point closest;
    int dist = 0;
};

// Map enumerator for Road_GetRoads: when m_all is false it keeps only the best candidate and
// shrinks m_maxDist to it, otherwise it collects every candidate within m_maxDist.
class GetRoadsEnum : public ZEK::IMapEnum
{
  public:
    GetRoadsEnum(IRoadSystem& rs, const YOK::Point& centre, int maxDist, bool all, bool permanentsOnly)
        : m_rs(rs), m_centre(centre), m_maxDist(maxDist), m_all(all), m_permanentsOnly(permanentsOnly)
    {
        m_list.reserve(64);
    }
    // The map is asked for objects flagged as road and visible.
    uint32_t GetFlagsAll() override { return ZEK::efRoad | ZEK::efVisible; }

    ZEK::EEnumerationStatus Object(ZEK::GameObject* road) override
    {
        static const YOK::StrID decal("RoadDecal");
        const ZEK::CStaticClass* cls = road->GetClass();
        // Skipped: other visual classes, the "RoadDecal" class, non-permanent objects when
        // permanentsOnly is set, and crossroads themselves.
        if (road->GetVisualClass() != kRoadVisualClass || (cls != nullptr && cls->m_ClassName == decal) ||
            (m_permanentsOnly && (road->GetGameFlags() & ZEK::gofPermanent) == 0) || m_rs.IsCrossroad(road))
            return ZEK::esContinue;
        int t = 0;
        // The closest point is searched with tolerance 32.
        const YOK::Point closest = m_rs.GetClosestPoint(road, m_centre, t, 32);
        const int dist = Distance(closest);
        if (dist > m_maxDist)
            return ZEK::esContinue;
        ZEK::GameObject* ends[2] = {nullptr, nullptr};
        m_rs.GetRoadNeighbours(road, ends[0], ends[1]);
        for (int e = 0; e < 2; ++e)
        {
            ZEK::GameObject* end = ends[e];
            // An end counts as a junction only if it is a crossroad with more than one neighbour;
            // GetNeighbours is called without a list for its count alone.
            if (end == nullptr || !m_rs.IsCrossroad(end) || m_rs.GetNeighbours(end, nullptr) <= 1)
                continue;
            // 64-bit differences keep the squares from overflowing.
            const int64_t dx = int64_t(end->GetPos().x) - closest.x, dy = int64_t(end->GetPos().y) - closest.y;
            if (dx * dx + dy * dy >= kJunctionDistance2)
                continue;
            // The crossroad is reported at the road's closest point and distance in place of the
            // road.
            Result(end, closest, dist);
            const int length = m_rs.GetLength(road);
            if (length > kJunctionSkip)
            {
                // The curve parameter runs 0 to 4096, so a road of length 2000 gives step 1024: t
                // 1024 from end 0, t 3072 from end 1; roads of 500 or shorter add no point.
                const int step = int(int64_t(kJunctionSkip) * 4096 / length);
                const YOK::Point p = m_rs.GetPoint2D(road, e == 0 ? step : 4096 - step);
                const int d = Distance(p);
                if (d <= m_maxDist)
                    Result(road, p, d);
            }
            // Only the first qualifying end is used, and the road itself is not added at its
            // closest point.
            return ZEK::esContinue;
        }
        Result(road, closest, dist);
        return ZEK::esContinue;
    }

    const std::vector<RoadEntry>& List() const { return m_list; }
    const RoadEntry& Best() const { return m_best; }

  private:
    int Distance(const YOK::Point& p) const
    {
        const int64_t dx = int64_t(p.x) - m_centre.x, dy = int64_t(p.y) - m_centre.y;
        // Integer square root of the squared planar distance.
        return int(YOK::Sqrt64(uint64_t(dx * dx + dy * dy)));
    }
    void Result(ZEK::GameObject* object, const YOK::Point& p, int dist)
    {
        if (!m_all)
        {
            m_best = {object, p, dist};
            // A later candidate at an equal distance also replaces the best one.
            m_maxDist = dist; // later candidates must be at least as near
        }
        else
            m_list.push_back({object, p, dist});
    }

    IRoadSystem& m_rs;
    YOK::Point m_centre;
    int m_maxDist;
    bool m_all;
    bool m_permanentsOnly;
    std::vector<RoadEntry> m_list;
    RoadEntry m_best;
};

int l_Road_GetRoads(lua_State* L)
{
    YOK::Point centre;
    int radius = 0, maxDist = 0;
    std::string options;
    // Arguments are the centre, the enumeration radius, the largest accepted distance and an
    // option string; a read error returns false.
    if (!LuaArgs(L, centre, radius, maxDist, options))
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    IRoadSystem* rs = GetRealmRoadSystem();
    ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
    ZEK::IMap* map = realm != nullptr ? realm->GetMap() : nullptr;
    // Without a road system or map nothing is returned.
    if (rs == nullptr || map == nullptr)
        return 0;
    // Options are matched as substrings, e.g. "closest permanents only".
    const bool closest = options.find("closest") != std::string::npos;
    GetRoadsEnum e(*rs, centre, maxDist, !closest, options.find("permanents only") != std::string::npos);
    map->Enum(centre, radius, &e);
    if (closest)
    {
        const RoadEntry& best = e.Best();
        // Nothing is returned when no road lies within maxDist.
        if (best.object == nullptr)
            return 0;
        // In closest mode three results: distance, object, closest point.
        ZEK::LuaPushValue(L, best.dist);
        ZEK::LuaPushGameObject(L, best.object);
        ZEK::LuaPushValue(L, best.closest);
        return 3;
    }
    std::vector<RoadEntry> list = e.List();
    // The option "sort" turns sorting off.
    if (options.find("sort") == std::string::npos)
        std::stable_sort(list.begin(), list.end(), [](const RoadEntry& a, const RoadEntry& b) { return a.dist < b.dist; });
    if (options.find("objlist") != std::string::npos)
    {
        std::vector<ZEK::GameObject*> objects;
        for (const RoadEntry& r : list)
            objects.push_back(r.object);
        // With "objlist" only the objects are returned, as an object list.
        ZEK::LuaPushObjList(L, objects);
        return 1;
    }
    // Otherwise an array of tables with fields obj, closest_pt and dist, numbered from 1.
    lua_newtable(L);
    int i = 0;
    for (const RoadEntry& r : list)
    {
        lua_pushnumber(L, ++i);
        lua_newtable(L);
        lua_pushstring(L, "obj");
        ZEK::LuaPushGameObject(L, r.object);
        lua_settable(L, -3);
        lua_pushstring(L, "closest_pt");
        ZEK::LuaPushPoint(L, r.closest);
        lua_settable(L, -3);
        lua_pushstring(L, "dist");
        lua_pushnumber(L, r.dist);
        lua_settable(L, -3);
        // Stores the entry under its number, pushed before the inner table.
        lua_settable(L, -3);
    }
    return 1;
}

// An object list, or a plain array of objects.
struct ObjectArray
{
    std::vector<ZEK::GameObject*> objects;
};

// Found by argument-dependent lookup from the argument reader.
char* LuaReadValue(lua_State* L, int index, ObjectArray& out)
{
    out.objects.clear();
    if (ZEK::LuaReadValue(L, index, out.objects) == nullptr)
        return nullptr;
    if (!lua_istable(L, index))
        return ZEK::FormatTypeError(L, index, "table");
    // Cleared again so nothing from the failed object-list read remains.
    out.objects.clear();
    for (int i = 1;; ++i)
    {
        lua_rawgeti(L, index, i);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            return nullptr;
        }
        ZEK::GameObject* object = nullptr;
        char* err = ZEK::LuaReadValue(L, lua_gettop(L), object);
        // The element is popped before the error check so the stack stays balanced on both paths.
        lua_pop(L, 1);
        if (err != nullptr)
            return err;
        out.objects.push_back(object);
    }
}

int l_Road_FindPath(lua_State* L)
{
    int id = 0;
    ZEK::GameObject* start = nullptr;
    ZEK::GameObject* goal = nullptr;
    ZEK::GameObject* blocked = nullptr;
    ObjectArray blockedArray;
    bool wantPath = false;
    // Arguments: search id, start, goal, one blocked object, a blocked array or list, and whether
    // the path is wanted; missing start or goal returns false.
    if (!LuaArgs(L, id, start, goal, blocked, blockedArray, wantPath) || start == nullptr || goal == nullptr)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    IRoadSystem* rs = GetRealmRoadSystem();
    if (rs == nullptr)
        return 0;
    std::vector<ZEK::GameObject*> path;
    const bool found = RoadFindPath(*rs, id, start, goal, blocked, blockedArray.objects, wantPath ? &path : nullptr);
    // Without a wanted path, or when none is found, a single boolean is returned.
    if (!found || !wantPath)
    {
        lua_pushboolean(L, found ? 1 : 0);
        return 1;
    }
    // Otherwise an array of segments from start to goal, numbered from 1.
    lua_newtable(L);
    for (size_t i = 0; i < path.size(); ++i)
    {
        lua_pushnumber(L, double(i + 1));
        ZEK::LuaPushGameObject(L, path[i]);
        lua_settable(L, -3);
    }
    return 1;
}

int l_UpdateRoadSystem(lua_State* L)
{
    if (LuaArgs(L))
        if (IRoadSystem* rs = GetRealmRoadSystem())
            rs->Update();
    return 0;
}
int l_LockRoadSystem(lua_State* L)
{
    bool lock = false;
    (void)ZEK::TLuaParams<bool>(L, lock); // errors count as false
    // Scripts hold the road lock at most once: an unlock without a lock (or a second lock) would leave the
    // "Roads" lock unbalanced.
    static IRoadSystem* s_lockedBy = nullptr;
    IRoadSystem* rs = GetRealmRoadSystem();
    if (rs == nullptr)
        return 0;
    // Locking a different road system first releases the one held, so at most one lock is ever
    // held by scripts.
    if (lock && s_lockedBy != rs)
    {
        if (s_lockedBy != nullptr)
            s_lockedBy->SetLock(false);
        rs->SetLock(true);
        s_lockedBy = rs;
    }
    else if (!lock && s_lockedBy == rs)
    {
        rs->SetLock(false);
        s_lockedBy = nullptr;
    }
    return 0;
}

// Splines. 1: read, 0: not this form, -1: an array of another size (reported).
int ReadSplineArray(lua_State* L, int index, YOK::Point out[4])
{
    if (!lua_istable(L, index))
        return 0;
    std::vector<YOK::Point> points;
    // A table that does not read as points also counts as "not this form".
    if (ZEK::LuaReadValue(L, index, points) != nullptr)
        return 0;
    if (points.size() != 4)
    {
        ::LuaError(L, "spline.size() == 4", 1);
        return -1;
    }
    std::copy(points.begin(), points.end(), out);
    return 1;
}
bool ReadFourPoints(lua_State* L, int first, YOK::Point out[4])
{
    // Reads four consecutive point arguments starting at first.
    for (int i = 0; i < 4; ++i)
        if (ZEK::LuaReadValue(L, first + i, out[i]) != nullptr)
            return false;
    return true;
}
int SplineSizeError(lua_State* L)
{
    // Returns the message as the function's single result instead of raising; ReadSplineArray
    // already reported the error.
    lua_pushstring(L, "table with 4 points expected");
    return 1;
}
int Zero(lua_State* L)
{
    return ZEK::LuaPushValue(L, 0);
}

int l_BS3_GetSplineLength(lua_State* L)
{
    YOK::Point pts[4];
    const int n = lua_gettop(L);
    // Accepts either one four-point table or four point arguments; anything else returns 0.
    if (n == 1)
    {
        const int r = ReadSplineArray(L, 1, pts);
        if (r < 0)
            return SplineSizeError(L);
        if (r == 0)
            return Zero(L);
    }
    else if (n != 4 || !ReadFourPoints(L, 1, pts))
        return Zero(L);
    // The length is computed with 20 as the sampling argument.
    return ZEK::LuaPushValue(L, YOK::BS3_GetSplineLength(pts, 20));
}

int l_BS3_GetSplineClosestPoint(lua_State* L)
{
    YOK::Point pts[4], p;
    // Defaults: parameter range 0 to 4096 and tolerance 5.
    int t0 = 0, t1 = 4096, tolerance = 5;
    const int n = lua_gettop(L);
    // Array form: table at 1, point at 2, then optionally t0 and t1 at 3 and 4 and tolerance at 5.
    auto arrayForm = [&](int extra) -> int {
        const int r = ReadSplineArray(L, 1, pts);
        if (r <= 0)
            return r;
        if (ZEK::LuaReadValue(L, 2, p) != nullptr)
            return 0;
        if (extra >= 2 && (ZEK::LuaReadValue(L, 3, t0) != nullptr || ZEK::LuaReadValue(L, 4, t1) != nullptr))
            return 0;
        if (extra >= 3 && ZEK::LuaReadValue(L, 5, tolerance) != nullptr)
            return 0;
        return 1;
    };
    // Points form: points at 1 to 4, the query point at 5, then optionally t0 and t1 at 6 and 7
    // and tolerance at 8.
    auto pointsForm = [&](int extra) -> bool {
        if (!ReadFourPoints(L, 1, pts) || ZEK::LuaReadValue(L, 5, p) != nullptr)
            return false;
        if (extra >= 2 && (ZEK::LuaReadValue(L, 6, t0) != nullptr || ZEK::LuaReadValue(L, 7, t1) != nullptr))
            return false;
        return extra < 3 || ZEK::LuaReadValue(L, 8, tolerance) == nullptr;
    };
    int ok = 0;
    switch (n)
    {
        case 2: ok = arrayForm(0); break;
        case 4: ok = arrayForm(2); break;
        // Five arguments fit both forms, so the points form is tried first and the array form with
        // t0, t1 and tolerance second.
        case 5: ok = pointsForm(0) ? 1 : arrayForm(3); break;
        case 7: ok = pointsForm(2) ? 1 : 0; break;
        case 8: ok = pointsForm(3) ? 1 : 0; break;
        default: return 0;
    }
    if (ok < 0)
        return SplineSizeError(L);
    if (ok == 0)
        return 0;
    int t = 0;
    // Pushes the closest point, then its parameter t.
    ZEK::LuaPushValue(L, YOK::BS3_GetSplineClosestPoint(pts, p, t0, t1, &t, tolerance));
    ZEK::LuaPushValue(L, t);
    return 2;
}

int l_BS3_GetSplineDirection(lua_State* L)
{
    YOK::Point pts[4];
    int t = 0;
    const int n = lua_gettop(L);
    // Accepts a table plus t, or four points plus t; returns the direction and the two points it
    // was taken between.
    if (n == 2)
    {
        const int r = ReadSplineArray(L, 1, pts);
        if (r < 0)
            return SplineSizeError(L);
        if (r == 0 || ZEK::LuaReadValue(L, 2, t) != nullptr)
            return Zero(L);
    }
    else if (n != 5 || !ReadFourPoints(L, 1, pts) || ZEK::LuaReadValue(L, 5, t) != nullptr)
        return Zero(L);
    YOK::Point from, to;
    const YOK::Point direction = YOK::BS3_GetSplineDirection(pts, t, &from, &to);
    ZEK::LuaPushValue(L, direction);
    ZEK::LuaPushValue(L, from);
    ZEK::LuaPushValue(L, to);
    return 3;
}

int l_BS3_GetSplineCurvature(lua_State* L)
{
    YOK::Point pts[4];
    int t = 0;
    if (lua_gettop(L) != 2)
        return Zero(L);
    const int r = ReadSplineArray(L, 1, pts);
    if (r < 0)
        return SplineSizeError(L);
    if (r == 0 || ZEK::LuaReadValue(L, 2, t) != nullptr)
        return Zero(L);
    const YOK::Point c = YOK::BS3_GetSplineCurvature(pts, t);
    ZEK::LuaPushValue(L, c.x);
    // Only the x and z components of the curvature are returned.
    ZEK::LuaPushValue(L, c.z);
    return 2;
}

int l_BS3_GetSplineCoefForLength(lua_State* L)
{
    YOK::Point pts[4];
    int length = 0;
    bool fromStart = true;
    const int n = lua_gettop(L);
    if (n != 2 && n != 3)
        return Zero(L);
    const int r = ReadSplineArray(L, 1, pts);
    if (r < 0)
        return SplineSizeError(L);
    if (r == 0 || ZEK::LuaReadValue(L, 2, length) != nullptr)
        return Zero(L);
    // A third argument that is not a boolean is reported and "boolean expected" is returned as the
    // result.
    if (n == 3)
    {
        if (!lua_isboolean(L, 3))
        {
            ::LuaError(L, "lua_isboolean(L, 3)", 1);
            lua_pushstring(L, "boolean expected");
            return 1;
        }
        fromStart = lua_toboolean(L, 3) != 0;
    }
    return ZEK::LuaPushValue(L, YOK::BS3_GetSplineCoefForLength(pts, length, fromStart));
}

int l_BS3_BBox(lua_State* L)
{
    YOK::Point pts[4];
    if (lua_gettop(L) != 1)
        return Zero(L);
    const int r = ReadSplineArray(L, 1, pts);
    if (r < 0)
        return SplineSizeError(L);
    if (r == 0)
        return Zero(L);
    const YOK::Point& p0 = pts[0];
    // The box starts one unit wide at the first point, with z left unset when the point has none,
    // e.g. (10, 20) gives (10, 20) to (11, 21).
    YOK::Box box(p0, YOK::Point(p0.x + 1, p0.y + 1, p0.HasZ() ? p0.z + 1 : YOK::kUnsetZ));
    for (int i = 1; i < 4; ++i)
        box.Extend(pts[i]);
    ZEK::LuaPushBox(L, box);
    return 1;
}

} // namespace

// Any segment whose user value 1 equals id counts as visited, so blocked segments marked here are
// never entered and callers pass an id not already stored on segments.
bool RoadFindPath(IRoadSystem& rs, int id, ZEK::GameObject* start, ZEK::GameObject* goal, ZEK::GameObject* blocked,
                  const std::vector<ZEK::GameObject*>& blockedList, std::vector<ZEK::GameObject*>* path)
{
    if (blocked != nullptr)
        blocked->SetUserEx(1, id);
    for (ZEK::GameObject* o : blockedList)
        if (o != nullptr)
            o->SetUserEx(1, id);
    // The queue grows with the open frontier.
    std::deque<ZEK::GameObject*> queue{start};
    start->SetUserEx(1, id);
    // The start's predecessor is 0; the path walk stops at start, not on this value.
    start->SetUserEx(2, 0);
    bool found = false;
    while (!queue.empty())
    {
        ZEK::GameObject* seg = queue.front();
        queue.pop_front();
        // The goal is tested when dequeued, so a blocked goal other than start is never reached.
        if (seg == goal)
        {
            found = true;
            break;
        }
        ZEK::GameObject* next[4] = {};
        const int n = std::clamp(rs.GetNeighbours(seg, next), 0, 4);
        for (int i = 0; i < n; ++i)
        {
            ZEK::GameObject* o = next[i];
            if (o == nullptr || o->GetUserEx(1) == id)
                continue;
            o->SetUserEx(1, id);
            // The predecessor is stored as an integer in user value 2 and turned back into a
            // pointer when the path is built.
            o->SetUserEx(2, long(reinterpret_cast<intptr_t>(seg)));
            queue.push_back(o);
        }
    }
    if (!found || path == nullptr)
        return found;
    path->clear();
    // Walks predecessors from the goal back to start, so the path is built in reverse.
    for (ZEK::GameObject* o = goal; o != nullptr;
         o = o == start ? nullptr : reinterpret_cast<ZEK::GameObject*>(intptr_t(o->GetUserEx(2))))
        path->push_back(o);
    // Reversed so the path runs from start to goal, both included.
    std::reverse(path->begin(), path->end());
    return true;
}

// Road and spline global functions, added to the globals alongside kGlobalFuncs.
const luaL_Reg kRoadGlobalFuncs[] = {{"UpdateRoadSystem", l_UpdateRoadSystem},
                                     {"LockRoadSystem", l_LockRoadSystem},
                                     {"Road_GetRoads", l_Road_GetRoads},
                                     {"Road_FindPath", l_Road_FindPath},
                                     {"BS3_GetSplineLength", l_BS3_GetSplineLength},
                                     {"BS3_GetSplineClosestPoint", l_BS3_GetSplineClosestPoint},
                                     {"BS3_GetSplineDirection", l_BS3_GetSplineDirection},
                                     {"BS3_GetSplineCurvature", l_BS3_GetSplineCurvature},
                                     {"BS3_GetSplineCoefForLength", l_BS3_GetSplineCoefForLength},
                                     {"BS3_BBox", l_BS3_BBox},
                                     {nullptr, nullptr}};

// Road methods, added to "g_CObjectFuncs" alongside kObjectFuncs.
const luaL_Reg kRoadObjectFuncs[] = {{"Road_MarkForUpdate", l_Road_MarkForUpdate},
                                     {"Road_UpdateShape", l_Road_UpdateShape},
                                     {"Road_GetLength", l_Road_GetLength},
                                     {"Road_GetClosestPoint", l_Road_GetClosestPoint},
                                     {"Road_GetSegIndex", l_Road_GetSegIndex},
                                     {"Road_GetNeighbours", l_Road_GetNeighbours},
                                     {"Road_GetRoadNeighbours", l_Road_GetRoadNeighbours},
                                     {"Road_GetPoints", l_Road_GetPoints},
                                     {nullptr, nullptr}};

} // namespace QV
