/*
 * Runs script queries over the current realm's game objects and registers them as global
 * functions. ReadQueryParamFromLuaTable turns the query table into fields of CLuaQuery and leaves
 * the filter and eval values on the stack. EnumObjects then asks the map to enumerate the chosen
 * area, calling Object for each candidate, and FilterObjects runs the script callbacks over the
 * collected list. One static query serves calls that are not nested, and QueryHandle gives a
 * nested call (for example from inside a filter callback) a query of its own. The drag-rectangle
 * query builds a four-corner polygon, which can be turned by the camera heading, and keeps the
 * visible objects of the listed classes that lie inside it.
 */
#include "luaQuery.h"

#include "LuaCTypes.h"
#include "crMath.h"
#include "crPoly2D.h"
#include "luaError.h"
#include "zekClassManager.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekSessionHelpers.h"
#include "zekStaticClassEnumFlags.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <cmath>
#include <memory>
#include <string>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

// Its fields persist between calls. Reset clears only part of them, so ReadQueryParamFromLuaTable
// must rewrite the class list, area and callback indices on each use.
CLuaQuery s_query;
// Set while the static query is in use, so a query started from inside a callback does not reset a
// list that is still being iterated.
bool s_queryBusy = false;
QueryCameraLookup s_cameraLookup = nullptr;

// The static query when it is free, else a query of its own for the nested caller.
class QueryHandle
{
  public:
    QueryHandle()
    {
        if (!s_queryBusy)
        {
            s_queryBusy = true;
            m_query = &s_query;
            // The static query is reset before reuse, so results from the previous call are
            // dropped.
            m_query->Reset();
        }
        else
        {
            m_own = std::make_unique<CLuaQuery>();
            m_query = m_own.get();
        }
    }
    ~QueryHandle()
    {
        // Only the handle that took the static query releases it. A nested handle frees its own
        // query through m_own.
        if (!m_own)
            s_queryBusy = false;
    }
    QueryHandle(const QueryHandle&) = delete;
    QueryHandle& operator=(const QueryHandle&) = delete;
    CLuaQuery* operator->() const { return m_query; }
    CLuaQuery& operator*() const { return *m_query; }

  private:
    CLuaQuery* m_query = nullptr;
    std::unique_ptr<CLuaQuery> m_own;
};

bool IsPointArg(lua_State* L, int index, YOK::Point& out)
{
    YOK::Point* p = nullptr;
    // A failed read or a null block both count as "not a point".
    if (LuaReadValue(L, index, p) != nullptr || !p)
        return false;
    out = *p;
    return true;
}

int ReadRadius(lua_State* L, int table)
{
    lua_getfield(L, table, "arearadius");
    // The radius falls back to 100 when "arearadius" is missing or not a number, after an error is
    // raised.
    int radius = 100;
    if (lua_isnumber(L, -1))
        radius = int(lua_tointeger(L, -1));
    else
        LuaError(L, "expected number in 'arearadius' field", 1);
    lua_pop(L, 1);
    return radius;
}

void PushNone(lua_State* L)
{
    // The "nothing found" triple is false, 0, 0, matching the shape of PushBest.
    lua_pushboolean(L, 0);
    lua_pushinteger(L, 0);
    lua_pushinteger(L, 0);
}

} // namespace

CLuaQuery::CLuaQuery()
{
    m_result.reserve(512);
}

void CLuaQuery::Reset()
{
    m_result.clear();
    m_count = 0;
    // This is the starting bound for the eval minimum, so eval values at or above 1000000000 are
    // never chosen.
    m_minimum = 1000000000;
    m_best = nullptr;
    m_hasEval = m_hasFilter = m_countOnly = m_includeTemplates = m_singleClass = false;
    m_flagsAll = 0;
    // All bits are set, so no enum flags are required until a table is read.
    m_flagsAny = 0xFFFFFFFFu;
    m_areaType = 0;
}

bool CLuaQuery::ReadQueryParamFromLuaTable(lua_State* L)
{
    // The state is kept for RunFilter and RunEval, which call back into it later.
    m_L = L;
    if (!lua_istable(L, 1))
    {
        LuaError(L, FormatTypeError(L, 1, "table"), 1);
        return false;
    }
    std::string invalid;
    lua_getfield(L, 1, "class");
    lua_getfield(L, 1, "classes");
    // "class" wins over "classes". Both fields stay on the stack until the lua_pop(L, 2) below.
    if (lua_type(L, -2) == LUA_TSTRING)
    {
        const YOK::StrID name(lua_tostring(L, -2));
        // The list is cleared explicitly because Reset leaves m_classes from the previous query.
        m_classes.clear();
        if (ClassManager::IsValid(name))
            m_classes.push_back(name);
        else
            invalid = lua_tostring(L, -2);
    }
    else if (lua_type(L, -1) == LUA_TSTRING)
        m_classes = ClassManager::CreateClassList(lua_tostring(L, -1), invalid);
    else if (lua_istable(L, -1))
    {
        m_classes.clear();
        const int n = int(lua_objlen(L, -1));
        for (int i = 1; i <= n; i++)
        {
            lua_rawgeti(L, -1, i);
            if (lua_type(L, -1) == LUA_TSTRING)
            {
                const YOK::StrID name(lua_tostring(L, -1));
                if (ClassManager::IsValid(name))
                    m_classes.push_back(name);
                else
                {
                    // Invalid names are gathered into one comma-separated message, raised once
                    // after the loop.
                    if (!invalid.empty())
                        invalid += ", ";
                    invalid += lua_tostring(L, -1);
                }
            }
            else
            {
                char text[96];
                snprintf(text, sizeof(text), "non string class given to query at index %d", i);
                LuaError(L, text, 1);
            }
            lua_pop(L, 1);
        }
    }
    else
        m_classes.clear();
    lua_pop(L, 2);
    if (!invalid.empty())
        LuaError(L, ("invalid class names given to query : " + invalid).c_str(), 1);
    // A single class takes the quicker one-class IsKindOf test in Object.
    m_singleClass = m_classes.size() == 1;
    if (m_singleClass)
        m_class = m_classes[0];

    lua_getfield(L, 1, "allflags");
    // A missing field reads as 0 here.
    const uint32_t allFlags = uint32_t(lua_tointeger(L, -1));
    lua_getfield(L, 1, "flags");
    const uint32_t flags = uint32_t(lua_tointeger(L, -1));
    lua_getfield(L, 1, "includetemplates");
    m_includeTemplates = lua_toboolean(L, -1) != 0;
    lua_pop(L, 3);
    // Bit 1 is always required, on top of the static-class flags of the listed classes and
    // "allflags".
    m_flagsAll = (g_StaticClassEnumFlags & GetClasslistAndEnumFlags(m_classes)) | allFlags | 1;
    m_flagsAny = flags;
    // When "flags" is 0 or missing, the any-flags fall back to those derived from the classes, and
    // then to 1, so the mask is never empty.
    if (m_flagsAny == 0)
        m_flagsAny = GetClasslistOrEnumFlags(m_classes, g_StaticClassEnumFlags);
    if (m_flagsAny == 0)
        m_flagsAny = 1;

    lua_getfield(L, 1, "area");
    const int area = lua_gettop(L);
    m_areaType = 0;
    // A point is tried before a box, since both are full userdata. A point gives a circle area (3)
    // and a box gives a box area (2). Any other userdata leaves the default whole-map area (0).
    if (lua_isuserdata(L, area) && !lua_islightuserdata(L, area))
    {
        YOK::Box* box = nullptr;
        if (IsPointArg(L, area, m_centre))
        {
            m_areaType = 3;
            m_radius = ReadRadius(L, 1);
        }
        else if (LuaReadValue(L, area, box) == nullptr && box)
        {
            m_areaType = 2;
            m_box = *box;
        }
        else
            LuaError(L, "invalid area given to query; using default", 1);
    }
    else if (lua_type(L, area) == LUA_TSTRING)
    {
        const std::string text = lua_tostring(L, area);
        if (text == "detached")
            m_areaType = 1;
        else if (text == "outsiders")
            m_areaType = 6;
        else if (text == "realm")
            m_areaType = 5;
        else if (text == "line")
        {
            lua_getfield(L, 1, "areapoint1");
            lua_getfield(L, 1, "areapoint2");
            if (IsPointArg(L, -2, m_lineStart) && IsPointArg(L, -1, m_lineEnd))
            {
                m_areaType = 4;
                m_radius = ReadRadius(L, 1);
            }
            else
            {
                LuaError(L, "expected points in 'areapoint1' and 'areapoint2' fields", 1);
                m_areaType = 5;
            }
            lua_pop(L, 2);
        }
        else
        {
            LuaError(L, "invalid string in 'area' field", 1);
            m_areaType = 5;
        }
    }
    else if (!lua_isnil(L, area))
        LuaError(L, "invalid area given to query; using default", 1);
    lua_pop(L, 1);

    lua_getfield(L, 1, "filter");
    // The filter and eval values are left on the stack and addressed by these absolute indices.
    // Callers therefore save the stack top and restore it only after the query has finished.
    m_filterIndex = lua_gettop(L);
    lua_getfield(L, 1, "eval");
    m_evalIndex = lua_gettop(L);
    m_hasEval = lua_isfunction(L, m_evalIndex);
    m_hasFilter = lua_isfunction(L, m_filterIndex);
    return true;
}

EEnumerationStatus CLuaQuery::Object(GameObject* obj)
{
    // Templates are skipped unless "includetemplates" is set.
    if (!m_includeTemplates && (obj->GetEnumFlags() & efTemplate))
        return esContinue;
    const YOK::StrID cls = obj->GetClass() ? obj->GetClass()->m_ClassName : YOK::StrID();
    if (m_singleClass)
    {
        if (!ClassManager::IsKindOf(cls, m_class))
            return esContinue;
    }
    else if (!m_classes.empty() && !ClassManager::IsKindOf(cls, m_classes))
        return esContinue;
    m_count++;
    // In count-only mode objects are only counted, so m_result stays empty.
    if (!m_countOnly)
        m_result.push_back(obj);
    return esContinue;
}

void CLuaQuery::EnumObjects(Realm* realm)
{
    IMap* map = realm ? realm->GetMap() : nullptr;
    if (!map)
        return;
    // Counting alone is allowed only without callbacks, because FilterObjects runs them over
    // m_result.
    m_countOnly = m_countOnly && !m_hasFilter && !m_hasEval;
    switch (m_areaType)
    {
        case 1:
            map->EnumDetached(this);
            break;
        case 2:
            map->Enum(m_box, this);
            break;
        case 3:
            map->Enum(m_centre, m_radius, this);
            break;
        case 4:
            map->Enum(m_lineStart, m_lineEnd, m_radius, this);
            break;
        case 5:
            // The realm area combines three enumerations, so one realm query can reach detached,
            // outsider and map objects.
            map->EnumDetached(this);
            map->EnumOutsiders(this);
            map->Enum(this);
            break;
        case 6:
            map->EnumOutsiders(this);
            break;
        default:
            map->Enum(this);
            break;
    }
    FilterObjects();
}

void CLuaQuery::AreaFilter(std::vector<GameObject*>& list)
{
    // No area object is made for other area types, so only the flag and class checks apply to
    // them.
    std::unique_ptr<IMapArea> area;
    if (m_areaType == 4)
        area.reset(Map::CreateMapAreaLine(m_lineStart, m_lineEnd, m_radius));
    else if (m_areaType == 3)
        area.reset(Map::CreateMapAreaCircle(m_centre, m_radius));
    else if (m_areaType == 2)
        area.reset(Map::CreateMapAreaBox(m_box.min, m_box.max));
    for (GameObject* obj : list)
    {
        // Unlike map enumeration, a given list is checked against the enum flags here.
        if (!obj || !PassesEnumFlags(obj->GetEnumFlags(), m_flagsAll, m_flagsAny))
            continue;
        if (area && !area->IsInside(obj->GetPos()))
            continue;
        Object(obj);
    }
    FilterObjects();
}

void CLuaQuery::FilterObjects()
{
    if (m_countOnly || (!m_hasFilter && !m_hasEval))
        return;
    // The count is rebuilt from the objects that survive the filter. Rejected entries are set to
    // null in place rather than removed, so m_result keeps its length.
    m_count = 0;
    for (GameObject*& obj : m_result)
    {
        if (m_hasFilter)
        {
            bool keep = true;
            // A "break" answer stops the pass at once. m_count then holds only the objects passed
            // so far, and the rest of the list stays unfiltered.
            if (RunFilter(obj, keep) == 2)
                return;
            if (!keep)
            {
                obj = nullptr;
                continue;
            }
        }
        if (m_hasEval)
        {
            const int v = RunEval(obj);
            // A strict comparison keeps the first object that reaches a given minimum.
            if (v < m_minimum)
            {
                m_minimum = v;
                m_best = obj;
            }
        }
        m_count++;
    }
}

int CLuaQuery::RunFilter(GameObject* obj, bool& keep)
{
    lua_State* L = m_L;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, luaZK_pcall_errorhandler);
    lua_pushvalue(L, m_filterIndex);
    LuaPushGameObject(L, obj);
    int result = 1;
    // One argument (the object) and one result. A failed call leaves keep at true, so the object
    // stays.
    if (luaZK_pcall_error(L, "lua query filter", 1, 1) == 0)
    {
        if (lua_type(L, -1) == LUA_TSTRING && std::string(lua_tostring(L, -1)) == "break")
            result = 2;
        else if (lua_isboolean(L, -1))
            keep = lua_toboolean(L, -1) != 0;
        else if (lua_isnil(L, -1))
            keep = false;
        else
            LuaError(L, "unrecognized return type in filter function during query", 1);
    }
    lua_settop(L, top);
    return result;
}

int CLuaQuery::RunEval(GameObject* obj)
{
    lua_State* L = m_L;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, luaZK_pcall_errorhandler);
    lua_pushvalue(L, m_evalIndex);
    LuaPushGameObject(L, obj);
    // A failed call or a false answer returns the current minimum. That value never passes the
    // strict test in FilterObjects, so the object cannot become best.
    int result = m_minimum;
    if (luaZK_pcall_error(L, "lua query eval", 1, 1) == 0)
    {
        if (lua_type(L, -1) == LUA_TNUMBER)
            result = int(lua_tointeger(L, -1));
        else if (!(lua_isboolean(L, -1) && !lua_toboolean(L, -1)))
            LuaError(L, "unrecognized return type in evaluation function during query", 1);
    }
    lua_settop(L, top);
    return result;
}

int l_EvalNearest(lua_State* L)
{
    GameObject* obj = nullptr;
    if (LuaReadValue(L, 1, obj) != nullptr || !obj)
        return 0;
    // The reference point comes from the three upvalues set by l_FindNearest.
    const YOK::Point p(int(lua_tointeger(L, lua_upvalueindex(1))), int(lua_tointeger(L, lua_upvalueindex(2))),
                       int(lua_tointeger(L, lua_upvalueindex(3))));
    const YOK::Point& o = obj->GetPos();
    const int64_t dx = int64_t(o.x) - p.x, dy = int64_t(o.y) - p.y;
    uint64_t d2 = uint64_t(dx * dx) + uint64_t(dy * dy);
    // Height joins the distance only when both heights are set. For example, (0, 0, unset) and (3,
    // 4, 10) give sqrt(25) = 5.
    if (o.z != YOK::kUnsetZ && p.z != YOK::kUnsetZ)
    {
        const int64_t dz = int64_t(o.z) - p.z;
        d2 += uint64_t(dz * dz);
    }
    lua_pushinteger(L, YOK::Sqrt64(d2));
    return 1;
}

namespace
{

int l_GetObjects(lua_State* L)
{
    const int top = lua_gettop(L);
    QueryHandle q;
    if (!q->ReadQueryParamFromLuaTable(L))
    {
        lua_settop(L, top);
        LuaPushObjList(L, {});
        return 1;
    }
    // Eval is switched off, so GetObjects returns only the filtered list.
    q->m_hasEval = false;
    q->EnumObjects(CurrentRealm());
    lua_settop(L, top);
    LuaPushObjList(L, q->m_result);
    return 1;
}

int l_FilterObjects(lua_State* L)
{
    const int top = lua_gettop(L);
    std::vector<GameObject*> list;
    // The object list in argument 2 is read before the query table.
    if (char* error = LuaReadValue(L, 2, list))
    {
        LuaError(L, error, 1);
        return 0;
    }
    QueryHandle q;
    if (!q->ReadQueryParamFromLuaTable(L))
    {
        lua_settop(L, top);
        lua_pushvalue(L, 2);
        // When the query table cannot be read, the given list is returned unchanged.
        return 1;
    }
    q->m_hasEval = false;
    q->m_countOnly = false;
    q->AreaFilter(list);
    lua_settop(L, top);
    LuaPushObjList(L, q->m_result);
    return 1;
}

int l_CountObjects(lua_State* L)
{
    const int top = lua_gettop(L);
    QueryHandle q;
    if (!q->ReadQueryParamFromLuaTable(L))
    {
        lua_settop(L, top);
        return 0;
    }
    q->m_hasEval = false;
    // Count-only mode holds only when there is no filter: EnumObjects drops it whenever a filter
    // is set.
    q->m_countOnly = true;
    q->EnumObjects(CurrentRealm());
    lua_settop(L, top);
    lua_pushinteger(L, q->m_count);
    return 1;
}

int PushBest(lua_State* L, int top, CLuaQuery& q)
{
    lua_settop(L, top);
    // With no eval, or no object scoring below the bound, the result is false, 0, 0.
    if (!q.m_hasEval || !q.m_best)
    {
        PushNone(L);
        return 3;
    }
    LuaPushGameObject(L, q.m_best);
    lua_pushinteger(L, q.m_minimum);
    lua_pushinteger(L, q.m_count);
    return 3;
}

int l_FindMinObject(lua_State* L)
{
    const int top = lua_gettop(L);
    QueryHandle q;
    if (!q->ReadQueryParamFromLuaTable(L))
    {
        lua_settop(L, top);
        PushNone(L);
        return 3;
    }
    // EnumObjects keeps count-only mode only without eval. So with an eval function the objects
    // are collected and scored, and without one nothing is scored and PushBest pushes false, 0, 0.
    q->m_countOnly = true;
    q->EnumObjects(CurrentRealm());
    return PushBest(L, top, *q);
}

int l_FindNearest(lua_State* L)
{
    const int top = lua_gettop(L);
    YOK::Point p;
    // The position in argument 2 is checked before the query table in argument 1 is read.
    if (!IsPointArg(L, 2, p))
    {
        LuaError(L, FormatTypeError(L, 2, "point"), 1);
        PushNone(L);
        return 3;
    }
    QueryHandle q;
    if (!q->ReadQueryParamFromLuaTable(L))
    {
        lua_settop(L, top);
        PushNone(L);
        return 3;
    }
    q->m_countOnly = true;
    lua_pushinteger(L, p.x);
    lua_pushinteger(L, p.y);
    lua_pushinteger(L, p.z);
    lua_pushcclosure(L, l_EvalNearest, 3);
    // The closure takes the place of any "eval" from the table, so objects are always scored by
    // distance to the point.
    lua_replace(L, q->m_evalIndex);
    q->m_hasEval = true;
    q->EnumObjects(CurrentRealm());
    return PushBest(L, top, *q);
}

int l_GetObjectsFromDragRect(lua_State* L)
{
    std::string classes;
    YOK::Point p1, p2;
    TLuaParams<std::string, YOK::Point, YOK::Point> params(L, classes, p1, p2);
    // For a drag-rectangle call, a bad argument raises an error and nothing is returned.
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return 0;
    }
    CLuaDragRectQuery q;
    q.EnumObjects(L, classes.c_str(), p1, p2);
    // The second result is a table of the four polygon corners actually used.
    LuaPushObjList(L, q.m_result);
    lua_createtable(L, 4, 0);
    for (int i = 0; i < 4; i++)
    {
        LuaPushPoint(L, q.m_poly[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 2;
}

const luaL_Reg s_LuaQueryFuncs[] = {{"GetObjects", l_GetObjects},
                                    {"FilterObjects", l_FilterObjects},
                                    {"CountObjects", l_CountObjects},
                                    {"FindMinObject", l_FindMinObject},
                                    {"FindNearest", l_FindNearest},
                                    {"GetObjectsFromDragRect", l_GetObjectsFromDragRect},
                                    {nullptr, nullptr}};

} // namespace

CLuaDragRectQuery::CLuaDragRectQuery()
{
    for (YOK::Point& p : m_poly)
        p = YOK::Point(0, 0, YOK::kUnsetZ);
    m_result.reserve(512);
}

EEnumerationStatus CLuaDragRectQuery::Object(GameObject* obj)
{
    const YOK::StrID cls = obj->GetClass() ? obj->GetClass()->m_ClassName : YOK::StrID();
    // An empty class list matches nothing here, unlike the table query.
    if (m_classes.empty() || !ClassManager::IsKindOf(cls, m_classes))
        return esContinue;
    if (!YOK::IsPointInsidePoly2D(obj->GetPos(), m_poly, 4) || !(obj->GetEnumFlags() & efVisible))
        return esContinue;
    m_result.push_back(obj);
    return esContinue;
}

void CLuaDragRectQuery::RecalcSelectionBox(const YOK::Point& p1, const YOK::Point& p2)
{
    const int x0 = std::min(p1.x, p2.x), x1 = std::max(p1.x, p2.x);
    const int y0 = std::min(p1.y, p2.y), y1 = std::max(p1.y, p2.y);
    const YOK::Box box(YOK::Point(x0, y0, YOK::kUnsetZ), YOK::Point(x1, y1, YOK::kUnsetZ));
    // When the normalised box equals the stored one, the polygon from before is kept and nothing
    // is recomputed.
    if (box == m_box)
        return;
    int g, f;
    // The roles of the two x edges depend on the drag direction, which fixes the order of the
    // corners. For example, dragging from (10, 0) to (0, 10) with an unset height gives g = 0 and
    // f = 10, so the corners run (10, 0), (0, 0), (0, 10), (10, 10).
    if (p1.z == YOK::kUnsetZ && ((p2.y >= p1.y && p1.x >= p2.x) || (p2.x >= p1.x && p1.y >= p2.y)))
        g = x0, f = x1;
    else
        g = x1, f = x0;
    // The camera's heading; without a camera (or with eye and look-at at one point) it is 0.
    YOK::Point eye(0, 0, 0), lookAt(0, 0, 0);
    if (s_cameraLookup)
        s_cameraLookup(eye, lookAt);
    const int t = DragRectHeading(eye, lookAt);
    if (t == 0)
    {
        m_box = box;
        m_poly[0] = YOK::Point(f, y0, YOK::kUnsetZ);
        m_poly[1] = YOK::Point(g, y0, YOK::kUnsetZ);
        m_poly[2] = YOK::Point(g, y1, YOK::kUnsetZ);
        m_poly[3] = YOK::Point(f, y1, YOK::kUnsetZ);
    }
    else
    {
        int S, C;
        // S and C are fixed-point with 4096 as one, which is why the turned offsets are divided by
        // 4096.
        YOK::SinCos(180 - 2 * t, S, C);
        const int64_t cx = (int64_t(x0) + x1) / 2, cy = (int64_t(y0) + y1) / 2;
        // Corners are turned about the box centre in 64-bit arithmetic, so large coordinates do
        // not overflow.
        auto turn = [&](int64_t x, int64_t y)
        {
            return YOK::Point(int(cx + ((x - cx) * C - (y - cy) * S) / 4096),
                              int(cy + ((y - cy) * C + (x - cx) * S) / 4096), YOK::kUnsetZ);
        };
        m_poly[0] = YOK::Point(f, y0, YOK::kUnsetZ);
        // Only corners 1 and 3 are turned, while 0 and 2 stay on the dragged edges, giving a
        // slanted quadrilateral.
        m_poly[1] = turn(g, y0);
        m_poly[2] = YOK::Point(g, y1, YOK::kUnsetZ);
        m_poly[3] = turn(f, y1);
        // The enumeration box becomes the bounds of the turned polygon, so every corner lies
        // within it.
        YOK::Point mn = m_poly[0], mx = m_poly[0];
        for (const YOK::Point& p : m_poly)
        {
            mn.x = std::min(mn.x, p.x), mn.y = std::min(mn.y, p.y);
            mx.x = std::max(mx.x, p.x), mx.y = std::max(mx.y, p.y);
        }
        m_box = YOK::Box(YOK::Point(mn.x, mn.y, YOK::kUnsetZ), YOK::Point(mx.x, mx.y, YOK::kUnsetZ));
    }
    Realm* realm = CurrentRealm();
    // The box is clipped to the terrain cells 0 to size - 1 on each axis.
    if (Terrain* terrain = realm ? realm->GetTerrain() : nullptr)
        m_box.Intersect(YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ),
                                 YOK::Point(terrain->GetSizeX() - 1, terrain->GetSizeY() - 1, YOK::kUnsetZ)));
}

void CLuaDragRectQuery::EnumObjects(lua_State* L, const char* classes, YOK::Point p1, YOK::Point p2)
{
    m_result.clear();
    // A drag with no width or no height clears the result and selects nothing.
    if (p1.x == p2.x && p1.y == p2.y)
        return;
    std::string invalid;
    m_classes = ClassManager::CreateClassList(classes, invalid);
    if (!invalid.empty())
        LuaError(L, ("invalid class names given to query : " + invalid).c_str(), 1);
    Realm* realm = CurrentRealm();
    IMap* map = realm ? realm->GetMap() : nullptr;
    if (!map)
        return;
    RecalcSelectionBox(p1, p2);
    // The map enumerates the bounding box, and Object then keeps only the objects inside the
    // polygon.
    map->Enum(m_box, this);
}

int DragRectHeading(const YOK::Point& eye, const YOK::Point& lookAt)
{
    const double dx = double(lookAt.x) - eye.x, dy = double(lookAt.y) - eye.y;
    if (dx == 0 && dy == 0)
        return 0;
    // The half-plane angle is truncated before the half turn for dx < 0 is added.
    const int angle =
        dx == 0 ? (dy > 0 ? 90 : -90) : int(std::atan(dy / dx) * 180.0 / 3.14159265358979323846);
    // The result lies in -180..180. For example, looking along +y gives 90 - 90 = 0 (no turn), and
    // looking along +x gives -90.
    return (angle + (dx < 0 ? 180 : 0) - 90) % 360;
}

void SetQueryCameraLookup(QueryCameraLookup lookup)
{
    // A null lookup leaves the eye and look-at at the origin, so the heading is 0.
    s_cameraLookup = lookup;
}

QueryCameraLookup GetQueryCameraLookup()
{
    return s_cameraLookup;
}

void LoadLuaQueries(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    // A null library name registers the functions into the table on the stack top, here the
    // globals table, which is then popped.
    luaL_openlib(L, nullptr, s_LuaQueryFuncs, 0);
    lua_pop(L, 1);
}

} // namespace ZEK
