// The script table "pf": path requests and walking, collision tests and reachability floods.

#include "luaPathfinding.h"

#include "LuaCTypes.h"
#include "crMath.h"
#include "luaBase.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "luaPoint.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekSessionHelpers.h"
#include "zekMap.h"
#include "zekPathRequest.h"
#include "zekPathfind.h"
#include "zekPathfinder.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>

// The lauxlib header supplies luaL_Reg and luaL_register, which the function table and LoadLuaPF
// use; it is a C header, so it is included with C linkage.
extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

using YOK::Point;

// The largest number of destinations l_FindPath takes from a table argument; elements past it are
// dropped.
constexpr size_t kMaxDest = 256;

// A fixed buffer for l_FindPath's table destinations. The constructor fills it with origin points
// that have no Z, so no entry starts uninitialised.
struct DestArray
{
    DestArray() { std::fill(std::begin(points), std::end(points), Point(0, 0, YOK::kUnsetZ)); }
    Point points[kMaxDest];
};
// One buffer at file scope, reused by every l_FindPath call. Each call overwrites only its first
// count entries and passes only that range, so leftovers from earlier calls are never read.
DestArray s_ptDest;

// The realm, or null after reporting that there is none.
Realm* NeedRealm(lua_State* L)
{
    // Callers still test the returned pointer and answer false themselves, so they stop even if
    // reporting the error returns.
    Realm* realm = CurrentRealm();
    if (realm == nullptr)
        LuaError(L, "pRealm != 0", 1);
    return realm;
}

// The pathfinding class comes from the object's static class; an object without one gets class 0.
int ClassOf(const GameObject* object)
{
    return object->GetClass() != nullptr ? object->GetClass()->m_nPFClass : 0;
}

// The destination-lock pathfinder when the class asks for it, else the A* one.
IPathfinder* PathfinderForClass(const Realm* realm, int pfClass)
{
    // Falls back to the A* pathfinder when there is no path context, the class fails ValidClass
    // (checked before indexing classes), the class has no destlock flag, or the realm has no
    // destlock pathfinder.
    const PathContext* context = realm->GetPathContext();
    if (context != nullptr && PathContext::ValidClass(pfClass) && context->classes[size_t(pfClass)].destlock &&
        realm->GetDestlockPF() != nullptr)
        return realm->GetDestlockPF();
    return realm->GetAStarPF();
}

Point VisualPos(const GameObject* object)
{
    return object->GetVisualPos(object->GetTime(), false);
}

// Cells are 50 units square, and the cell count is the terrain size divided by 50, truncated. A
// size of 1025 gives cells 0 to 19. Cells outside that range count as impassable, which keeps
// FindReachable's flood inside the terrain.
bool ClassCellPassable(const Terrain* terrain, int cx, int cy, int pfclass)
{
    if (cx < 0 || cy < 0 || cx >= terrain->GetSizeX() / 50 || cy >= terrain->GetSizeY() / 50)
        return false;
    return terrain->IsPassableGrid(cx, cy, pfclass);
}

// The points of a table argument in traversal order, at most limit of them; a value that is not a point
// raises "'point' expected".
int ReadDestinations(lua_State* L, int index, Point* out, size_t limit)
{
    // Only the first lua_objlen elements are taken, whatever lua_next visits beyond them.
    const size_t length = lua_objlen(L, index);
    size_t count = 0;
    lua_pushnil(L);
    while (count < length && lua_next(L, index) != 0)
    {
        // Passing true makes lua_CheckPoint raise an error for a non-point, so bad elements never
        // reach out.
        const Point* p = lua_CheckPoint(L, lua_gettop(L), true);
        if (count < limit)
            out[count] = *p;
        ++count;
        // Only the value is popped, because lua_next needs the key left on the stack to continue.
        lua_pop(L, 1);
        if (count >= limit)
        {
            // The key is popped too, since lua_next will not be called again to consume it. With a
            // limit of 256 and 300 elements, 256 are read and 256 is returned.
            lua_pop(L, 1);
            break;
        }
    }
    return int(std::min(count, limit));
}

// A map enumeration visitor that stops at the first object other than the ignored one and records
// the hit. GetFlagsAll reports efUnit to the enumeration.
class Enumer : public IMapEnum
{
  public:
    explicit Enumer(const GameObject* ignore) : m_ignore(ignore) {}
    EEnumerationStatus Object(GameObject* obj) override
    {
        if (obj == m_ignore)
            return esContinue;
        m_hit = true;
        return esStop;
    }
    uint32_t GetFlagsAll() override { return efUnit; }
    bool Hit() const { return m_hit; }

  private:
    const GameObject* m_ignore;
    bool m_hit = false;
};

// Returns true when the map finds another unit within the object's radius around p. An object with
// no map never collides.
bool Collides(const GameObject* object, const Point& p)
{
    const IMap* map = object->GetMap();
    if (map == nullptr)
        return false;
    Enumer e(object);
    map->Enum(p, object->GetRadius(), &e);
    return e.Hit();
}

// Pushes one table holding the path's points at keys 1 to n. A negative count is clamped to a size
// hint of 0 and pushes an empty table.
int PushPathTable(lua_State* L, const IPath& path)
{
    const int n = path.GetPointsCount();
    lua_createtable(L, std::max(n, 0), 0);
    for (int i = 0; i < n; ++i)
    {
        LuaPushPoint(L, path.GetPoint(i));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// Returns the points table and the delayed flag, or only an empty table when the object has no
// path. It returns nothing when the arguments are bad.
int l_GetCurrentPath(lua_State* L)
{
    GameObject* object = nullptr;
    if (Failed(L, TLuaParams<GameObject*>(L, object).GetError()) || object == nullptr)
        return 0;
    IPath* path = object->GetPath();
    if (path == nullptr)
    {
        lua_newtable(L);
        return 1;
    }
    PushPathTable(L, *path);
    lua_pushboolean(L, path->IsDelayed());
    return 2;
}

// Adds segment lengths from the last point back to the first, then the distance from the object to
// the first point. It returns true alone as soon as the sum exceeds length; otherwise it returns
// false and the sum, capped at INT32_MAX. For example, segments of 60 and 50 with a limit of 100
// return true after the second segment. The sum is int64 so long paths cannot overflow it.
int l_IsPathLonger(lua_State* L)
{
    GameObject* object = nullptr;
    int length = 0;
    if (Failed(L, TLuaParams<GameObject*, int>(L, object, length).GetError()) || object == nullptr)
        return 0;
    const IPath* path = object->GetPath();
    if (path == nullptr)
    {
        lua_pushboolean(L, false);
        return 1;
    }
    const int n = path->GetPointsCount();
    int64_t sum = 0;
    for (int i = n - 2; i >= 0; --i)
    {
        sum += PlaneDistance(path->GetPoint(i + 1), path->GetPoint(i));
        if (sum > length)
        {
            lua_pushboolean(L, true);
            return 1;
        }
    }
    // A path without points measures nothing but the distance it has not got: 0.
    if (n > 0)
        sum += PlaneDistance(path->GetPoint(0), VisualPos(object));
    if (sum > length)
    {
        lua_pushboolean(L, true);
        return 1;
    }
    lua_pushboolean(L, false);
    lua_pushinteger(L, lua_Integer(std::min<int64_t>(sum, INT32_MAX)));
    return 2;
}

// Range and minimum range following the destination at index.
void ReadRanges(lua_State* L, int index, int& range, int& minRange)
{
    range = minRange = 0;
    if (lua_type(L, index + 1) == LUA_TNUMBER)
    {
        range = int(lua_tointeger(L, index + 1));
        if (lua_type(L, index + 2) == LUA_TNUMBER)
            minRange = int(lua_tointeger(L, index + 2));
    }
}

// Has two call forms. In the first, a game object comes first and start, step length, duration,
// radius and class are taken from it, with the destination at argument 2. In the second, start,
// step length, duration, radius and class are given explicitly, with the destination at argument
// 6. In the object form the step length is scaled by the object's percentage scale: a step of 120
// at scale 150 gives 180. Bad input returns false, a failed search returns an empty table, and
// success returns the points and the delayed flag.
int l_GetPath(lua_State* L)
{
    Point start;
    int stepLength = 0, duration = 0, radius = 0, pfClass = 0;
    int destIndex = 2;
    GameObject* o = nullptr;
    // LuaReadValue returns null on success and an error string otherwise; any failure falls
    // through to the explicit-argument form.
    if (lua_type(L, 1) == LUA_TTABLE && LuaReadValue(L, 1, o) == nullptr && o != nullptr)
    {
        start = VisualPos(o);
        pfClass = ClassOf(o);
        radius = o->GetRadius();
        const Entity* entity = o->GetEntity();
        const int state = o->GetState();
        stepLength = entity ? int(int64_t(entity->GetStateStepLength(state)) * o->GetScale() / 100) : 0;
        duration = entity ? entity->GetStateAnimDuration(state) : 0;
    }
    else
    {
        if (lua_gettop(L) < 6)
        {
            LuaError(L, FormatArgsNumberError(L, 6), 1);
            lua_pushboolean(L, false);
            return 1;
        }
        if (Failed(L, TLuaParams<Point, int, int, int, int>(false, L, start, stepLength, duration, radius, pfClass)
                          .GetError()))
        {
            lua_pushboolean(L, false);
            return 1;
        }
        destIndex = 6;
    }
    Realm* realm = NeedRealm(L);
    if (realm == nullptr)
    {
        lua_pushboolean(L, false);
        return 1;
    }
    std::vector<Point> dest;
    // A table that is itself a point makes lua_CheckPoint return non-null, so it is read as a
    // single destination rather than as a list.
    if (lua_type(L, destIndex) == LUA_TTABLE && lua_CheckPoint(L, destIndex, false) == nullptr)
    {
        dest.resize(lua_objlen(L, destIndex));
        // The vector is sized to the table's length, then shrunk to the count actually read. An
        // empty list returns false.
        dest.resize(size_t(ReadDestinations(L, destIndex, dest.data(), dest.size())));
        if (dest.empty())
        {
            lua_pushboolean(L, false);
            return 1;
        }
    }
    else
    {
        Point p;
        if (Failed(L, LuaReadValue(L, destIndex, p)))
        {
            lua_pushboolean(L, false);
            return 1;
        }
        dest.push_back(p);
    }
    int range = 0, minRange = 0;
    ReadRanges(L, destIndex, range, minRange);
    IPathfinder* pathfinder = PathfinderForClass(realm, pfClass);
    // The unique_ptr owns the returned path and deletes it once its points have been pushed. A
    // null pathfinder is treated like a failed search.
    std::unique_ptr<IPath> path(pathfinder ? pathfinder->GetPath(start, dest.data(), dest.data() + dest.size(),
                                                                 stepLength, duration, radius, pfClass, range,
                                                                 minRange)
                                           : nullptr);
    if (!path)
    {
        lua_newtable(L);
        return 1;
    }
    PushPathTable(L, *path);
    lua_pushboolean(L, path->IsDelayed());
    return 2;
}

// A false useDestlock always forces the A* pathfinder. The null-object check sits here because
// l_FindPath's argument readers do not test for null.
int FindPathDone(lua_State* L, GameObject* object, bool useDestlock, const Point* first, const Point* last, int range,
                 int minRange)
{
    Realm* realm = NeedRealm(L);
    if (realm == nullptr || object == nullptr)
    {
        lua_pushboolean(L, false);
        return 1;
    }
    IPathfinder* pathfinder = useDestlock ? PathfinderForClass(realm, ClassOf(object)) : realm->GetAStarPF();
    lua_pushboolean(L, FindPath(pathfinder, object, first, last, range, minRange));
    return 1;
}

// With a table of points last (2 or 3 arguments), the forms are (object, points) or (object,
// useDestlock, points), with ranges of 0. Otherwise it tries the form with a boolean first. If
// that fails, it resets useDestlock, which the failed read may have changed, and retries without
// the boolean. For example, FindPath(o, p, 100) fails as (object, bool, point) and succeeds as
// (object, point, range 100). Only the retry's error is reported.
int l_FindPath(lua_State* L)
{
    const int n = lua_gettop(L);
    GameObject* object = nullptr;
    bool useDestlock = true;
    Point point;
    int range = 0, minRange = 0;
    auto fail = [L](const char* error) {
        LuaError(L, error, 1);
        lua_pushboolean(L, false);
        return 1;
    };
    const bool tableLast = (n == 2 || n == 3) && lua_type(L, n) == LUA_TTABLE && lua_CheckPoint(L, n, false) == nullptr;
    if (tableLast)
    {
        if (const char* e = LuaReadValue(L, 1, object))
            return fail(e);
        const size_t length = lua_objlen(L, n);
        if (length == 0)
            return fail("FindPath: no destination elements.");
        // At most kMaxDest points are read; the count passed on is the number actually stored.
        const int count = ReadDestinations(L, n, s_ptDest.points, kMaxDest);
        if (n == 3)
            if (const char* e = LuaReadValue(L, 2, useDestlock))
                return fail(e);
        return FindPathDone(L, object, useDestlock, s_ptDest.points, s_ptDest.points + count, 0, 0);
    }
    char* error = nullptr;
    if (n == 2)
        error = TLuaParams<GameObject*, Point>(L, object, point).GetError();
    else if (n == 3)
    {
        error = TLuaParams<GameObject*, bool, Point>(L, object, useDestlock, point).GetError();
        if (error)
        {
            useDestlock = true;
            error = TLuaParams<GameObject*, Point, int>(L, object, point, range).GetError();
        }
    }
    else if (n == 4)
    {
        error = TLuaParams<GameObject*, bool, Point, int>(L, object, useDestlock, point, range).GetError();
        if (error)
        {
            useDestlock = true;
            error = TLuaParams<GameObject*, Point, int, int>(L, object, point, range, minRange).GetError();
        }
    }
    else
        error = TLuaParams<GameObject*, bool, Point, int, int>(L, object, useDestlock, point, range, minRange)
                    .GetError();
    if (error)
        return fail(error);
    return FindPathDone(L, object, useDestlock, &point, &point + 1, range, minRange);
}

// Asks the realm's straight-line pathfinder for a path to one point, with no range limits.
int l_FindPathSL(lua_State* L)
{
    GameObject* object = nullptr;
    Point point;
    if (Failed(L, TLuaParams<GameObject*, Point>(L, object, point).GetError()))
    {
        lua_pushboolean(L, false);
        return 1;
    }
    Realm* realm = NeedRealm(L);
    if (realm == nullptr || object == nullptr)
    {
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, FindPath(realm->GetStraightLinePF(), object, &point, &point + 1, 0, 0));
    return 1;
}

int l_ClearPath(lua_State* L)
{
    GameObject* object = nullptr;
    if (Failed(L, TLuaParams<GameObject*>(L, object).GetError()) || object == nullptr)
        return 0;
    object->SetPath(nullptr);
    return 0;
}

// On success, returns the status, the next point and its time. The time is divided by the
// animation speed modifier as a percentage: 500 at modifier 200 gives 250, and a modifier of 0
// gives 0. A failure returns only pfFailed; having no path adds a message.
int l_GetNextPoint(lua_State* L)
{
    GameObject* object = nullptr;
    if (Failed(L, TLuaParams<GameObject*>(L, object).GetError()) || object == nullptr)
    {
        lua_pushinteger(L, pfFailed);
        return 1;
    }
    IPath* path = object->GetPath();
    if (path == nullptr)
    {
        lua_pushinteger(L, pfFailed);
        lua_pushstring(L, "no path started");
        return 2;
    }
    Point point(0, 0, YOK::kUnsetZ);
    int time = 0;
    const int status = path->GetNextPoint(point, time);
    if (status == pfFailed)
    {
        lua_pushinteger(L, pfFailed);
        return 1;
    }
    const int modifier = object->GetAnimSpeedModifier();
    const int scaled = modifier == 0 ? 0 : int(int64_t(time) * 100 / modifier);
    lua_pushinteger(L, status);
    LuaPushPoint(L, point);
    lua_pushinteger(L, scaled);
    return 3;
}

int l_GetPoint(lua_State* L)
{
    GameObject* object = nullptr;
    int index = 0;
    if (Failed(L, TLuaParams<GameObject*, int>(L, object, index).GetError()) || object == nullptr)
    {
        lua_pushinteger(L, pfFailed);
        return 1;
    }
    const IPath* path = object->GetPath();
    const int n = path ? path->GetPointsCount() : 0;
    // Positive indices count from 1 at the start and negative ones from the end. With 5 points, -1
    // gives i = 4. The int64 keeps the sum in range for extreme indices; 0 and out-of-range
    // indices return false.
    const int64_t i = index > 0 ? int64_t(index) - 1 : int64_t(n) + index;
    if (path == nullptr || index == 0 || i < 0 || i >= n)
    {
        lua_pushboolean(L, false);
        return 1;
    }
    LuaPushPoint(L, path->GetPoint(int(i)));
    return 1;
}

int l_CheckCollision(lua_State* L)
{
    GameObject* object = nullptr;
    Point point;
    if (Failed(L, TLuaParams<GameObject*, Point>(L, object, point).GetError()) || object == nullptr)
    {
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, Collides(object, point));
    return 1;
}

// Tries six points offset sideways from q, perpendicular to the line from the object's visual
// position to q, at distances g, g/2 and 3g/2 on either side, where g = r + 2r/3. With r = 30 (so
// g = 50), v = (0,0) and q = (100,0), the first candidate is (100,-50). The first candidate inside
// the terrain, passable for the class and free of other units wins. Otherwise q is returned, still
// with true.
int l_RespondCollision(lua_State* L)
{
    GameObject* object = nullptr;
    Point q;
    if (Failed(L, TLuaParams<GameObject*, Point>(L, object, q).GetError()) || object == nullptr)
    {
        lua_pushboolean(L, false);
        return 1;
    }
    Realm* realm = NeedRealm(L);
    const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (terrain == nullptr)
    {
        lua_pushboolean(L, false);
        return 1;
    }
    const int64_t r = object->GetRadius();
    const int64_t g = r + (2 * r) / 3;
    const Point v = VisualPos(object);
    const int64_t dx = int64_t(q.x) - v.x, dy = int64_t(q.y) - v.y;
    const int64_t d = PlaneDistance(q, v);
    const int64_t ox = d == 0 ? 0 : dy * g / d;
    // When q equals the visual position there is no direction, so the offset is taken along y.
    const int64_t oy = d == 0 ? g : -dx * g / d;
    const int64_t steps[6][2] = {{ox, oy},         {-ox, -oy},         {ox / 2, oy / 2},
                                 {-ox / 2, -oy / 2}, {3 * ox / 2, 3 * oy / 2}, {-(3 * ox / 2), -(3 * oy / 2)}};
    const int pfClass = ClassOf(object);
    for (const auto& s : steps)
    {
        const int64_t x = q.x + s[0], y = q.y + s[1];
        // Candidates whose coordinates leave int range are skipped rather than wrapped.
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
            continue;
        const Point c(int(x), int(y), q.z);
        if (InsideTerrain(terrain, c) && terrain->IsPassable(c, pfClass) && !Collides(object, c))
        {
            lua_pushboolean(L, true);
            LuaPushPoint(L, c);
            return 2;
        }
    }
    lua_pushboolean(L, true);
    LuaPushPoint(L, q);
    return 2;
}

// Keeps only the points whose 50-unit cell can be reached from start by a flood for class 0,
// within a box around start and all points, widened by radius + 50. Bad arguments or a missing
// terrain return an empty table.
int l_FilterReachable(lua_State* L)
{
    Point start;
    std::vector<Point> points;
    int radius = 0;
    if (Failed(L, TLuaParams<Point, std::vector<Point>, int>(L, start, points, radius).GetError()))
    {
        lua_newtable(L);
        return 1;
    }
    Realm* realm = NeedRealm(L);
    const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (terrain == nullptr)
    {
        lua_newtable(L);
        return 1;
    }
    int64_t minX = start.x, maxX = start.x, minY = start.y, maxY = start.y;
    for (const Point& p : points)
    {
        minX = std::min<int64_t>(minX, p.x);
        maxX = std::max<int64_t>(maxX, p.x);
        minY = std::min<int64_t>(minY, p.y);
        maxY = std::max<int64_t>(maxY, p.y);
    }
    // The grid's cells from the bounds as they are, then cut to the terrain's cells: only those can be
    // reached, and a huge radius must not make a huge grid.
    const int64_t e = int64_t(radius) + 50;
    int64_t x0 = (minX - e) / 50, y0 = (minY - e) / 50;
    // The far corner is x0 plus the span in cells. For start (100,100), a point (400,250) and
    // radius 0, this gives x0 = 1, x1 = 9, y0 = 1 and y1 = 6.
    int64_t x1 = x0 + ((maxX + e) - (minX - e)) / 50, y1 = y0 + ((maxY + e) - (minY - e)) / 50;
    x0 = std::max<int64_t>(x0, -1);
    y0 = std::max<int64_t>(y0, -1);
    x1 = std::min<int64_t>(x1, int64_t(terrain->GetSizeX()) / 50 + 2);
    y1 = std::min<int64_t>(y1, int64_t(terrain->GetSizeY()) / 50 + 2);
    std::vector<Point> result;
    // A box that is empty after clipping flags nothing, so an empty table is pushed.
    if (x1 > x0 && y1 > y0)
    {
        YOK::BitGrid grid(Point(int(x0), int(y0), 0), Point(int(x1 - x0), int(y1 - y0), 0), false);
        FindReachable(terrain, start, grid, 0);
        for (const Point& p : points)
            if (grid.Get(PassCell(p.x), PassCell(p.y)))
                result.push_back(p);
    }
    return LuaPushValue(L, result);
}

// The terminating null pair ends luaL_register's walk through the table.
const luaL_Reg s_pfFuncs[] = {
    {"FilterReachable", l_FilterReachable},
    {"GetPath", l_GetPath},
    {"FindPath", l_FindPath},
    {"FindPathSL", l_FindPathSL},
    {"ClearPath", l_ClearPath},
    {"GetNextPoint", l_GetNextPoint},
    {"GetPoint", l_GetPoint},
    {"CheckCollision", l_CheckCollision},
    {"RespondCollision", l_RespondCollision},
    {"PlaceSample", l_PlaceSample},
    {"PlaceSample2", l_PlaceSample2},
    {"PlaceSample3", l_PlaceSample3},
    {"PlaceSamplePreview", l_PlaceSamplePreview},
    {"GetCurrentPath", l_GetCurrentPath},
    {"IsPathLonger", l_IsPathLonger},
    {nullptr, nullptr},
};

} // namespace

// A breadth-first flood over 50-unit cells with four neighbours, starting from start's cell. It
// sets each reached passable cell in grid. visited records both queued and rejected cells, so each
// cell is examined only once. Nothing is marked if start lies outside the terrain or its cell is
// impassable.
void FindReachable(const Terrain* terrain, Point start, YOK::BitGrid& grid, int pfclass)
{
    if (terrain == nullptr || !InsideTerrain(terrain, start) ||
        !ClassCellPassable(terrain, PassCell(start.x), PassCell(start.y), pfclass))
        return;
    YOK::BitGrid visited(grid.Origin(), grid.Size(), true);
    const int sx = PassCell(start.x), sy = PassCell(start.y);
    visited.Set(sx, sy, true);
    std::deque<std::pair<int, int>> queue;
    queue.emplace_back(sx, sy);
    static constexpr int kSteps[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    while (!queue.empty())
    {
        const auto [x, y] = queue.front();
        queue.pop_front();
        grid.Set(x, y, true);
        for (const auto& s : kSteps)
        {
            const int nx = x + s[0], ny = y + s[1];
            if (visited.Get(nx, ny))
                continue;
            if (ClassCellPassable(terrain, nx, ny, pfclass))
                queue.emplace_back(nx, ny);
            visited.Set(nx, ny, true);
        }
    }
}

// Walks from to back toward from in steps of 50 along the line and returns the first sample whose
// cell is set in grid, or from if none is. For from (0,0) and to (120,0) it tests (120,0), (70,0)
// and (20,0); from itself is not tested in the loop. When both points have Z, dz is part of the
// length, so the planar steps become shorter than 50.
Point GetReachablePointBetween(Point from, Point to, YOK::BitGrid& grid)
{
    const int64_t dx = int64_t(to.x) - from.x, dy = int64_t(to.y) - from.y;
    const bool threeD = from.HasZ() && to.HasZ() && int64_t(to.z) - from.z != YOK::kUnsetZ;
    const int64_t dz = threeD ? int64_t(to.z) - from.z : 0;
    const int64_t D = int64_t(YOK::Sqrt64(uint64_t(dx * dx + dy * dy + dz * dz)));
    // Identical points return from, with its Z cleared unless both points carry Z, when its cell
    // is set; otherwise from is returned unchanged.
    if (D == 0)
        return grid.Get(PassCell(from.x), PassCell(from.y)) ? Point(from.x, from.y, threeD ? from.z : YOK::kUnsetZ)
                                                            : from;
    for (int64_t n = D; n > 0; n -= 50)
    {
        const Point c(int(from.x + dx * n / D), int(from.y + dy * n / D),
                      threeD ? int(from.z + dz * n / D) : YOK::kUnsetZ);
        if (grid.Get(PassCell(c.x), PassCell(c.y)))
            return c;
    }
    return from;
}

int LoadLuaPF(lua_State* L)
{
    // luaL_register leaves the pf table on the stack, so it is popped before the status constants
    // used by GetNextPoint are registered.
    luaL_register(L, "pf", s_pfFuncs);
    lua_pop(L, 1);
    LuaRegConst(L, "pfNotStarted", pfNotStarted);
    LuaRegConst(L, "pfInProgress", pfInProgress);
    LuaRegConst(L, "pfFinished", pfFinished);
    LuaRegConst(L, "pfDestLocked", pfDestLocked);
    LuaRegConst(L, "pfFailed", pfFailed);
    return 1;
}

} // namespace ZEK
