// The realm's global script functions.

#include "luaRealm.h"

#include "LuaCTypes.h"
#include "crMath.h"
#include "crDebug.h"
#include "luaError.h"
#include "luaPoint.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekGameState.h"
#include "zekPathDestlock.h"
#include "zekPathfind.h"
#include "zekPathfinder.h"
#include "zekRealm.h"
#include "zekRealmsBrowser.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"
#include "zekSessionHelpers.h"

#include <algorithm>
#include <memory>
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

// Pushed in place of a folder when no realm is current.
constexpr const char* kInvalidFolder = "--invalid_folder";

// Reports an error when there is no realm but still returns null, so every caller must check the
// result.
Realm* NeedRealm(lua_State* L)
{
    Realm* realm = CurrentRealm();
    if (realm == nullptr)
        LuaError(L, "pRealm != 0", 1);
    return realm;
}

// Reports the message when there is one. Returns true when the caller should stop.
bool Failed(lua_State* L, const char* error)
{
    if (error)
        LuaError(L, error, 1);
    return error != nullptr;
}

// Uses 64-bit differences so the squares cannot overflow. With space false, z is ignored: (0,0,0)
// to (3,4,9) gives 5.
int64_t Distance(const Point& a, const Point& b, bool space)
{
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    const int64_t dz = space ? int64_t(a.z) - b.z : 0;
    return int64_t(YOK::Sqrt64(uint64_t(dx * dx + dy * dy + dz * dz)));
}

IPath* RequestPath(Realm* realm, const Point& from, const Point& to, int step, int pfClass)
{
    // A null realm or a missing A* pathfinder gives null, which callers treat as "no path".
    IPathfinder* pf = realm ? realm->GetAStarPF() : nullptr;
    return pf ? pf->GetPath(from, to, step, 0, 0, pfClass, 0, 0) : nullptr;
}

int l_GetWorld(lua_State* L)
{
    // Returns nil when no game state exists.
    if (g_pGameState == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    lua_pushstring(L, g_pGameState->GetWorld().c_str());
    return 1;
}

int l_GetRealm(lua_State* L)
{
    const RealmEntry* info = g_pGameState ? g_pGameState->GetRealmInfo() : nullptr;
    if (info == nullptr)
        lua_pushnil(L);
    else
        lua_pushstring(L, info->id.c_str());
    return 1;
}

int l_GetDefaultRealm(lua_State* L)
{
    std::string path;
    if (Failed(L, TLuaParams<std::string>(L, path).GetError()))
        return 0;
    // Returns id, folder and description, or nothing when the path argument is bad or no default
    // realm is found.
    RealmInfo info{YOK::StrID(), std::string(), std::string()};
    if (!RealmsBrowser::GetDefaultRealm(path, info))
        return 0;
    lua_pushstring(L, info.m_id.c_str());
    lua_pushstring(L, info.m_strDir.c_str());
    lua_pushstring(L, info.m_strDesc.c_str());
    return 3;
}

int l_GetRealmFolder(lua_State* L)
{
    Realm* realm = NeedRealm(L);
    // With no realm, the error is reported and kInvalidFolder is returned.
    lua_pushstring(L, realm ? realm->GetPath().c_str() : kInvalidFolder);
    return 1;
}

int l_SetRealmFolder(lua_State* L)
{
    std::string folder;
    if (Failed(L, TLuaParams<std::string>(L, folder).GetError()))
        return 0;
    Realm* realm = NeedRealm(L);
    // kInvalidFolder is returned only on failure; a successful change returns nothing.
    if (realm == nullptr)
    {
        lua_pushstring(L, kInvalidFolder);
        return 1;
    }
    realm->SetFolder(folder);
    return 0;
}

int l_SuspendPassEdits(lua_State*)
{
    // Does nothing when no realm exists, without reporting an error.
    if (Realm* realm = CurrentRealm())
        realm->SuspendPassEdits();
    return 0;
}

int l_ResumePassEdits(lua_State* L)
{
    Realm* realm = CurrentRealm();
    if (realm == nullptr)
        return 0;
    // An optional box argument rebuilds the grids inside it before edits resume. A bad box is
    // reported and leaves pass edits suspended.
    if (lua_gettop(L) == 1)
    {
        YOK::Box* box = nullptr;
        if (Failed(L, LuaReadValue(L, 1, box)))
            return 0;
        realm->RebuildGrids(*box, -1);
    }
    realm->ResumePassEdits();
    return 0;
}

int l_IsPassEditSuspended(lua_State* L)
{
    Realm* realm = CurrentRealm();
    if (realm == nullptr)
        return 0;
    lua_pushboolean(L, realm->IsPassEditSuspended());
    return 1;
}

int l_AddPathTrace(lua_State* L)
{
    Point from, to;
    int step = 0;
    if (Failed(L, TLuaParams<Point, Point, int>(false, L, from, to, step).GetError()))
        return 0;
    int pfClass = 0;
    std::string className = "PathNode";
    // Arguments 4 and 5 may come in either order. A number sets the pathfinding class and a string
    // sets the object class. If both are the same type, the later one wins.
    for (int i = 4; i <= 5; ++i)
    {
        if (lua_type(L, i) == LUA_TNUMBER)
            pfClass = int(lua_tointeger(L, i));
        else if (lua_type(L, i) == LUA_TSTRING)
            className = lua_tostring(L, i);
    }
    Realm* realm = NeedRealm(L);
    if (realm == nullptr)
        return 0;
    std::unique_ptr<IPath> path(RequestPath(realm, from, to, step, pfClass));
    if (!path)
    {
        LuaError(L, "pPath != 0", 1);
        return 0;
    }
    std::vector<GameObject*> objects;
    const YOK::StrID cls(className.c_str());
    Point p(0, 0, YOK::kUnsetZ);
    int status = pfInProgress;
    // A walk longer than this is a route that never ends.
    for (int guard = 0; guard < 1000000 && status == pfInProgress; ++guard)
    {
        int time = 0;
        // Every call creates an object at p, including the call whose status ends the walk.
        status = path->GetNextPoint(p, time);
        if (GameObject* o = CreateGameObject(cls, p))
            objects.push_back(o);
    }
    // A failed path is only logged, and only when the debug category is on. The objects created so
    // far are still returned.
    if (status == pfFailed)
    {
        if (DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print("Pathfinding failed: there is no path to (%d,%d,%d)\n", to.x, to.y, to.z);
    }
    path.reset();
    return LuaPushValue(L, objects);
}

int l_GetPathDistance(lua_State* L)
{
    Point from, to;
    if (Failed(L, TLuaParams<Point, Point>(false, L, from, to).GetError()))
    {
        lua_pushinteger(L, -1);
        return 1;
    }
    int pfClass = 0;
    // An optional class at argument 3 moves the boolean flag to argument 4.
    int flagIndex = 3;
    if (lua_type(L, 3) == LUA_TNUMBER)
    {
        pfClass = int(lua_tointeger(L, 3));
        flagIndex = 4;
    }
    // With the flag set, a delayed path is followed part by part instead of failing.
    const bool keepOn = lua_type(L, flagIndex) == LUA_TBOOLEAN && lua_toboolean(L, flagIndex);
    Realm* realm = NeedRealm(L);
    if (realm == nullptr)
    {
        lua_pushinteger(L, -1);
        return 1;
    }
    std::vector<std::unique_ptr<IPath>> paths;
    Point start = from;
    for (;;)
    {
        std::unique_ptr<IPath> path(RequestPath(realm, start, to, 120, pfClass));
        // No path returns false, and so does a delayed path when the flag is not set.
        if (!path || (!keepOn && path->IsDelayed()))
        {
            lua_pushboolean(L, false);
            return 1;
        }
        const bool delayed = path->IsDelayed();
        const int count = path->GetPointsCount();
        const Point last = count > 0 ? path->GetPoint(count - 1) : start;
        paths.push_back(std::move(path));
        // A delayed part that does not move on would be asked for again forever.
        if (!delayed || count <= 1 || (last.x == start.x && last.y == start.y) || paths.size() >= 1000)
            break;
        // The next part is requested from where this one ended.
        start = last;
    }
    // Point 0 of each part is skipped as the start it was requested from. Each distance is
    // measured in the plane only.
    int64_t sum = 0;
    Point prev = from;
    for (const auto& path : paths)
        for (int i = 1; i < path->GetPointsCount(); ++i)
        {
            const Point p = path->GetPoint(i);
            sum += Distance(prev, p, false);
            prev = p;
        }
    // The sum is capped at INT32_MAX so it fits the script integer the callers expect.
    lua_pushinteger(L, lua_Integer(std::min<int64_t>(sum, INT32_MAX)));
    return 1;
}

int l_GetMultiPathDistances(lua_State* L)
{
    Point* from = nullptr;
    if (Failed(L, LuaReadValue(L, 1, from)))
        return 0;
    if (!lua_istable(L, 2))
    {
        LuaError(L, "GetMultiPathDistances: bad parameter #2, table expected", 1);
        return 0;
    }
    int pfClass = 0;
    // A bad class argument is ignored silently and class 0 is used.
    if (lua_gettop(L) > 2 && LuaReadValue(L, 3, pfClass) != nullptr)
        pfClass = 0;
    const Point start = *from;
    std::vector<Point> points;
    lua_pushnil(L);
    // Table entries that are not points are skipped. The result has one entry per point found, in
    // traversal order.
    while (lua_next(L, 2) != 0)
    {
        if (const Point* p = lua_CheckPoint(L, -1, false))
            points.push_back(*p);
        lua_pop(L, 1);
    }
    // Without a realm, RequestPath returns null, so every target gets -1.
    Realm* realm = NeedRealm(L);
    std::vector<int> result;
    for (const Point& target : points)
    {
        std::unique_ptr<IPath> path(RequestPath(realm, start, target, 120, pfClass));
        if (!path)
        {
            result.push_back(-1);
            continue;
        }
        int64_t sum = 0;
        Point prev = start;
        int status = pfInProgress;
        // Kept across calls: a call that ends the walk may leave it as it was.
        Point p(0, 0, YOK::kUnsetZ);
        for (int guard = 0; guard < 1000000 && status == pfInProgress; ++guard)
        {
            int time = 0;
            status = path->GetNextPoint(p, time);
            // Z counts only when both points have one.
            sum += Distance(prev, p, prev.HasZ() && p.HasZ());
            prev = p;
        }
        // A failed walk gives -1; otherwise the sum is capped at INT32_MAX.
        result.push_back(status == pfFailed ? -1 : int(std::min<int64_t>(sum, INT32_MAX)));
    }
    return LuaPushValue(L, result);
}

int l_CanDestlock(lua_State* L)
{
    // A number in argument 2 selects the form (point, radius); otherwise the form is (object,
    // point).
    if (lua_type(L, 2) == LUA_TNUMBER)
    {
        Point p;
        int radius = 0;
        if (Failed(L, TLuaParams<Point, int>(L, p, radius).GetError()))
        {
            lua_pushboolean(L, false);
            return 1;
        }
        Realm* realm = NeedRealm(L);
        lua_pushboolean(L, realm != nullptr && CanDestlock(realm->GetMap(), p, radius, 0));
        return 1;
    }
    GameObject* object = nullptr;
    Point p;
    if (Failed(L, TLuaParams<GameObject*, Point>(L, object, p).GetError()) || object == nullptr)
    {
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, CanDestlock(object, p));
    return 1;
}

int PushCellPoint(lua_State* L, const Cell& cell)
{
    // Converts a cell to its centre on a 50-unit grid: cell (2,3) gives (125,175), with z unset.
    // The invalid cell gives ptInvalidPos.
    const bool invalid = cell.x == Cell::InvalidCell.x && cell.y == Cell::InvalidCell.y;
    LuaPushPoint(L, invalid ? ptInvalidPos : Point(cell.x * 50 + 25, cell.y * 50 + 25, YOK::kUnsetZ));
    return 1;
}

int l_GetPassablePointNearby(lua_State* L)
{
    Point p;
    int pfClass = 0;
    // Takes either a point alone, which uses class 0, or a point and a class.
    const char* error = lua_gettop(L) == 1 ? TLuaParams<Point>(L, p).GetError()
                                           : TLuaParams<Point, int>(L, p, pfClass).GetError();
    if (Failed(L, error))
        return 0;
    Realm* realm = NeedRealm(L);
    const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (terrain == nullptr)
        return 0;
    return PushCellPoint(L, GetPassableCellNearby(terrain, Cell::Of(p), pfClass, -1));
}

int l_GetDestlockablePointNearby(lua_State* L)
{
    Point p;
    bool passable = false;
    if (lua_type(L, 2) == LUA_TNUMBER)
    {
        int radius = 0;
        if (Failed(L, TLuaParams<Point, int, bool>(L, p, radius, passable).GetError()))
            return 0;
        Realm* realm = NeedRealm(L);
        if (realm == nullptr)
            return 0;
        return PushCellPoint(L, GetDestlockableCellNearby(realm, Cell::Of(p), radius, passable, 0, -1));
    }
    GameObject* object = nullptr;
    if (Failed(L, TLuaParams<GameObject*, Point, bool>(L, object, p, passable).GetError()) || object == nullptr)
        return 0;
    // Uses the object's class pathfinding class, or 0 when it has no class.
    const int pfClass = object->GetClass() ? object->GetClass()->m_nPFClass : 0;
    return PushCellPoint(L, GetDestlockableCellNearby(object, Cell::Of(p), passable, pfClass, -1));
}

int l_GetRealmBox(lua_State* L)
{
    Realm* realm = NeedRealm(L);
    if (realm == nullptr)
        return 0;
    LuaPushBox(L, realm->GetBox());
    return 1;
}

int l_GetRealmDescription(lua_State* L)
{
    const RealmEntry* info = g_pGameState ? g_pGameState->GetRealmInfo() : nullptr;
    // Returns an empty string when there is no game state or realm info.
    lua_pushstring(L, info ? info->description.c_str() : "");
    return 1;
}

const luaL_Reg s_realmFuncs[] = {
    {"GetWorld", l_GetWorld},
    {"GetRealm", l_GetRealm},
    {"GetDefaultRealm", l_GetDefaultRealm},
    {"GetRealmFolder", l_GetRealmFolder},
    {"SetRealmFolder", l_SetRealmFolder},
    {"SuspendPassEdits", l_SuspendPassEdits},
    {"ResumePassEdits", l_ResumePassEdits},
    {"IsPassEditSuspended", l_IsPassEditSuspended},
    {"AddPathTrace", l_AddPathTrace},
    {"GetPathDistance", l_GetPathDistance},
    {"GetMultiPathDistances", l_GetMultiPathDistances},
    {"CanDestlock", l_CanDestlock},
    {"GetPassablePointNearby", l_GetPassablePointNearby},
    {"GetDestlockablePointNearby", l_GetDestlockablePointNearby},
    {"GetRealmBox", l_GetRealmBox},
    {"GetRealmDescription", l_GetRealmDescription},
};

} // namespace

void LoadLuaRealmFuncs(lua_State* L)
{
    // lua_register sets each function as a global, under the name paired with it in the table.
    for (const luaL_Reg& r : s_realmFuncs)
        lua_register(L, r.name, r.func);
}

} // namespace ZEK
