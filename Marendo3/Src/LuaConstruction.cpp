/*
 * Gives Lua its construction queries. Each l_ function reads its arguments through Args and
 * answers false, nil or an empty table when they fail. Otherwise it works on object footprints, an
 * ObjectBounds built from ConstructionInfo, and on polygon or spline geometry. The shared geometry
 * lives in the exported functions at the end. They do their arithmetic in 64 bits and clamp
 * results back to 32 bits, so extreme coordinates saturate instead of wrapping.
 * LoadLuaConstruction puts every entry of s_LuaConstructionFuncs into the globals table.
 */
#include "LuaConstruction.h"

#include "ConstructionLinks.h"
#include "CoordMath.h"
#include "LuaConstructionArgs.h"

#include "LuaCTypes.h"
#include "SplineIntersect.h"
#include "crMath.h"
#include "crPoly2D.h"
#include "crSpline.h"
#include "luaError.h"
#include "zekClassManager.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekStaticClass.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace ZEK
{

using YOK::kUnsetZ;
using YOK::Point;

namespace
{

bool InsidePoly(const Point& p, const Poly& poly)
{
    return YOK::IsPointInsidePoly2D(p, poly.data(), uint32_t(poly.size()));
}

// An empty polygon on either side gives false before the library test is called.
bool PolysOverlap(const Poly& a, const std::vector<Point>& b)
{
    return !a.empty() && !b.empty() &&
           YOK::IntersectPolyWithPoly2D(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size()));
}

// Smallest distance from p to the polygon's edges (each to the next, then the closing edge from the first to the
// last point); the earlier edge wins a tie.
int EdgeDistance(const Poly& poly, const Point& p, Point& closest)
{
    int best = INT_MAX;
    auto edge = [&](const Point& a, const Point& b) {
        Point c;
        const int d = YOK::DistPtToSegment2D(a, b, p, &c);
        if (d < best)
        {
            best = d;
            closest = c;
        }
    };
    for (size_t i = 0; i + 1 < poly.size(); ++i)
        edge(poly[i], poly[i + 1]);
    if (poly.size() > 1)
        edge(poly.front(), poly.back());
    else if (poly.size() == 1)
        edge(poly[0], poly[0]);
    return best;
}

// A unit octagon at the centre of the box, used when growing would leave an invalid octagon.
Octagon CentreOctagon(const Octagon& o)
{
    const Point c(Clamp32((int64_t(o.box.min.x) + o.box.max.x) / 2),
                  Clamp32((int64_t(o.box.min.y) + o.box.max.y) / 2), MeanZ(o.box.min.z, o.box.max.z));
    return Octagon::UnitAt(c);
}

std::vector<Point> HullOf(const std::vector<Point>& pts)
{
    std::vector<Point> out;
    YOK::ConvexHull2D(pts.data(), uint32_t(pts.size()), out);
    return out;
}

// Hull of the points, offset by border and hulled again, then normalised.
Poly CompositePoly(const std::vector<Point>& pts, int border)
{
    std::vector<Point> hull = HullOf(pts);
    if (border != 0 && !hull.empty())
    {
        std::vector<Point> grown;
        YOK::OffsetConvexPoly(hull.data(), uint32_t(hull.size()), border, grown);
        // An offset that yields no points leaves an empty polygon.
        hull = grown.empty() ? std::vector<Point>() : HullOf(grown);
    }
    NormPoly(hull);
    return Poly(std::move(hull));
}

bool IsKind(const GameObject* obj, const char* base)
{
    return ClassManager::IsKindOf(ConstructionInfo(obj).className, YOK::StrID(base));
}

// A fresh ObjectBounds is computed from ConstructionInfo on every call.
ObjectBounds Footprint(const GameObject* obj)
{
    return ObjectBounds(ConstructionInfo(obj));
}

// Footprint functions

int l_IsIntersect(lua_State* L)
{
    GameObject *a = nullptr, *b = nullptr;
    Args args(L, 2, 2);
    // Both arguments must be objects; anything else answers false.
    if (args.Object(1, a).Object(2, b).Failed())
        return PushFalse(L);
    return LuaPushValue(L, Footprint(a).IsIntersect(Footprint(b), false, false));
}

int l_GetIntersections(lua_State* L)
{
    GameObject* obj = nullptr;
    std::vector<GameObject*> list;
    bool extended = false;
    Args args(L, 2, 3);
    args.Object(1, obj).Read(2, list);
    // The third argument is optional and defaults to false.
    if (args.Has(3))
        args.Read(3, extended);
    if (args.Failed())
        return PushEmptyTable(L);
    std::vector<GameObject*> out;
    Footprint(obj).GetIntersections(list, out, false, extended);
    return PushObjects(L, out);
}

// Returns the distance and the closest point, or nil on bad arguments.
int l_GetBuildingSurfacesDist(lua_State* L)
{
    Point* p = nullptr;
    GameObject* obj = nullptr;
    Args args(L, 2, 2);
    if (args.Read(1, p).Object(2, obj).Failed())
        return LuaPushValue(L, LuaNil());
    Point closest;
    const ObjectBounds bounds = Footprint(obj);
    int distance = 0;
    if (bounds.build.empty())
    {
        // No polygon: measure to the object's position.
        closest = obj->GetVisualPos(obj->GetTime(), false);
        // With no build polygon, this is the plain 2D distance to the object's position, capped at
        // INT_MAX. Offsets of 3 and 4 give 5.
        distance = int(std::min<uint64_t>(YOK::Sqrt64(uint64_t((int64_t(closest.x) - p->x) * (int64_t(closest.x) - p->x) +
                                                              (int64_t(closest.y) - p->y) * (int64_t(closest.y) - p->y))),
                                          INT_MAX));
    }
    else
    {
        // A point inside the polygon gives 0, with closest set to the point itself.
        distance = GetPolyDistance(bounds.build, *p, closest);
    }
    LuaPushValue(L, distance);
    LuaPushPoint(L, closest);
    return 2;
}

int l_GetCompositeIntersections(lua_State* L)
{
    std::vector<GameObject*> sources, candidates;
    int border = 0;
    bool checkZ = false, extended = false;
    Args args(L, 4, 5);
    args.Read(1, sources).Read(2, candidates).Read(3, border).Read(4, checkZ);
    if (args.Has(5))
        args.Read(5, extended);
    if (args.Failed())
        return PushEmptyTable(L);
    std::vector<GameObject*> out;
    ObjectBounds composite;
    // Candidates are tested against the merged, border-grown footprint of the sources. Null
    // candidates are skipped, and no valid source yields an empty list.
    if (GetCompositeBounds(sources, border, composite))
        for (GameObject* c : candidates)
            if (c != nullptr && composite.IsIntersect(Footprint(c), checkZ, extended))
                out.push_back(c);
    LuaPushObjList(L, out);
    return 1;
}

int l_IntersectObjectWithSpline(lua_State* L)
{
    GameObject* obj = nullptr;
    std::vector<Point> spline;
    int distance = 0;
    Args args(L, 3, 3);
    args.Object(1, obj).Read(2, spline).Read(3, distance);
    // The spline must have exactly four control points. The error text lives in a static buffer so
    // that it outlives this call.
    if (!args.error && spline.size() != 4)
    {
        static char text[128];
        std::snprintf(text, sizeof(text), "\narg 2 - spline of 4 points expected, got %d.", int(spline.size()));
        args.error = text;
    }
    if (args.Failed())
        return PushFalse(L);

    // A crossroad is tested as the polygon of the four corners from the road system; with no road
    // system the answer is false.
    if (IsKind(obj, "RoadCrossroad"))
    {
        // The crossroad's four corners, from the realm's road system.
        IConstructionRoads* roads = GetConstructionRoads(obj->GetRealm());
        if (roads == nullptr)
            return PushFalse(L);
        Point corners[4];
        roads->GetRoadPoints(obj, corners);
        const Poly poly(std::vector<Point>(corners, corners + 4));
        return LuaPushValue(L, IntersectPolyWithSpline(poly, spline.data(), distance, false));
    }
    const Entity* entity = obj->GetEntity();
    if (entity == nullptr)
        return PushFalse(L);
    const Point pos = obj->GetVisualPos(obj->GetTime(), false);
    int t = 0;
    // Quick reject: the distance from the object's position to the nearest spline point, minus the
    // entity's surfaces radius, must not exceed distance. At 1000 away with radius 400 and
    // distance 500, the gap is 600, so the answer is false.
    const Point near = YOK::BS3_GetSplineClosestPoint(spline.data(), pos, 0, 4096, &t, 5);
    const int64_t dx = int64_t(near.x) - pos.x, dy = int64_t(near.y) - pos.y;
    const int64_t gap = int64_t(YOK::Sqrt64(uint64_t(dx * dx + dy * dy))) - entity->GetSurfacesRadius(obj->GetState());
    if (gap > distance)
        return PushFalse(L);
    const ObjectBounds bounds = Footprint(obj);
    if (bounds.build.empty())
        return PushFalse(L);
    // Trees and bushes are tested only by the centre of their polygon.
    const bool vegetation = IsKind(obj, "Tree") || IsKind(obj, "Bush");
    return LuaPushValue(L, IntersectPolyWithSpline(bounds.build, spline.data(), distance, vegetation));
}

int l_IntersectObjectWithPoly(lua_State* L)
{
    GameObject* obj = nullptr;
    std::vector<Point> poly;
    Args args(L, 2, 2);
    if (args.Object(1, obj).Read(2, poly).Failed())
        return PushFalse(L);
    return LuaPushValue(L, PolysOverlap(Footprint(obj).build, poly));
}

int l_GetBorderBuildPoints(lua_State* L)
{
    GameObject* obj = nullptr;
    int grow = 0;
    Args args(L, 1, 2);
    args.Object(1, obj);
    if (args.Has(2))
        args.Read(2, grow);
    if (args.Failed())
        return LuaPushValue(L, LuaNil());
    return LuaPushValue(L, GetBorderBuildPoints(Footprint(obj).build, grow));
}

int l_GetBuildBox(lua_State* L)
{
    GameObject* obj = nullptr;
    int border = 0;
    Args args(L, 1, 2);
    args.Object(1, obj);
    if (args.Has(2))
        args.Read(2, border);
    if (args.Failed())
        return LuaPushValue(L, LuaNil());
    return LuaPushValue(L, GetBuildBox(Footprint(obj).build, border));
}

int l_GetBuildCenter(lua_State* L)
{
    GameObject* obj = nullptr;
    Args args(L, 1, 1);
    if (args.Object(1, obj).Failed())
        return LuaPushValue(L, LuaNil());
    return LuaPushValue(L, GetBuildCenter(Footprint(obj).build, obj->GetVisualPos(obj->GetTime(), false)));
}

int l_GetBuildBoxClass(lua_State* L)
{
    YOK::StrID name;
    int border = 0;
    Args args(L, 1, 2);
    args.Read(1, name);
    if (args.Has(2))
        args.Read(2, border);
    // An unknown class name becomes an error that quotes at most 200 characters of the name.
    const CStaticClass* cls = args.error ? nullptr : ClassManager::GetStaticClass(name);
    if (!args.error && cls == nullptr)
    {
        static char text[256];
        std::snprintf(text, sizeof(text), "\narg 1 - class name expected, got '%.200s'.", name.c_str() ? name.c_str() : "");
        args.error = text;
    }
    if (args.Failed())
        return LuaPushValue(L, LuaNil());
    return LuaPushValue(L, GetBuildBox(ObjectBounds(cls).build, border));
}

int l_IsPointInsideObject(lua_State* L)
{
    GameObject* obj = nullptr;
    Point* p = nullptr;
    int border = 0;
    bool alsoTerrain = false;
    Args args(L, 4, 4);
    if (args.Object(1, obj).Read(2, p).Read(3, border).Read(4, alsoTerrain).Failed())
        return PushFalse(L);
    return LuaPushValue(L, IsPointInsideBounds(Footprint(obj), *p, border, alsoTerrain));
}

int l_DetectRenderSettings(lua_State*)
{
    return 0;
}

// Road splines

int l_Vodir_Spline_Intersect(lua_State* L)
{
    Spline a, b;
    int maxDistance = 0;
    Args args(L, 3, 3);
    // Both splines and the maximum distance must read; a miss answers false, and a hit returns its
    // distance and point.
    if (args.SplineArg(1, a).SplineArg(2, b).Read(3, maxDistance).Failed())
        return PushFalse(L);
    const SplineData da = ComputeSplineData(a), db = ComputeSplineData(b);
    const SplineIntersection r = IntersectSplinesRecursive(a, da, da.straight, b, db, db.straight, maxDistance);
    if (!r.found)
        return PushFalse(L);
    LuaPushValue(L, r.distance);
    LuaPushPoint(L, r.point);
    return 2;
}

int l_Vodir_CutSpline(lua_State* L)
{
    Spline s;
    int t = 0;
    Args args(L, 2, 2);
    if (args.SplineArg(1, s).Read(2, t).Failed())
        return PushFalse(L);
    Spline first, second;
    // Cuts the spline at t and returns both parts as point lists.
    CutSpline(s, t, first, second);
    LuaPushValue(L, std::vector<Point>(first.begin(), first.end()));
    LuaPushValue(L, std::vector<Point>(second.begin(), second.end()));
    return 2;
}


} // namespace

// Each name here becomes a Lua global. The null pair ends the table and must remain its last entry
// within kLuaConstructionFuncs + 1.
const luaL_Reg s_LuaConstructionFuncs[kLuaConstructionFuncs + 1] = {
    {"IsIntersect", l_IsIntersect},
    {"GetIntersections", l_GetIntersections},
    {"GetBuildingSurfacesDist", l_GetBuildingSurfacesDist},
    {"GetCompositeIntersections", l_GetCompositeIntersections},
    {"IntersectObjectWithSpline", l_IntersectObjectWithSpline},
    {"IntersectObjectWithPoly", l_IntersectObjectWithPoly},
    {"SetGridValueForBuildSurface", l_SetGridValueForBuildSurface},
    {"GetWalkablePlaceObjects", l_GetWalkablePlaceObjects},
    {"GetBorderBuildPoints", l_GetBorderBuildPoints},
    {"GetBuildBox", l_GetBuildBox},
    {"GetBuildCenter", l_GetBuildCenter},
    {"GetBuildBoxClass", l_GetBuildBoxClass},
    {"IsPointInsideObject", l_IsPointInsideObject},
    {"TerrainFlatten", l_TerrainFlatten},
    {"TerrainFlattenPolygon", l_TerrainFlattenPolygon},
    {"GetPlaceZFlattening", l_GetPlaceZFlattening},
    {"IsTerrainTypeUnder", l_IsTerrainTypeUnder},
    {"HasWaterAround", l_HasWaterAround},
    {"RoadSmoothTerrain", l_RoadSmoothTerrain},
    {"CrossroadSmoothTerrain", l_CrossroadSmoothTerrain},
    {"GetRelativeSurfacesPoly", l_GetRelativeSurfacesPoly},
    {"DetectRenderSettings", l_DetectRenderSettings},
    {"GenerateConstructionOverlay", l_GenerateConstructionOverlay},
    {"GenerateShoreConstructionOverlay", l_GenerateShoreConstructionOverlay},
    {"Vodir_Spline_Intersect", l_Vodir_Spline_Intersect},
    {"Vodir_CutSpline", l_Vodir_CutSpline},
    {nullptr, nullptr},
};

void LoadLuaConstruction(lua_State* L)
{
    // With a null name, luaL_openlib registers into the table on top of the stack, here the
    // globals. The pop then removes the copy pushed for it.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_openlib(L, nullptr, s_LuaConstructionFuncs, 0);
    lua_pop(L, 1);
}

// Queries

YOK::Box GetBuildBox(const Poly& build, int border)
{
    YOK::Box box;
    for (const Point& p : build)
        box.Extend(p);
    if (!build.empty())
    {
        box.max.x = YOK::WrapSub(box.max.x, 1);
        box.max.y = YOK::WrapSub(box.max.y, 1);
        if (box.max.z != kUnsetZ)
            box.max.z = YOK::WrapSub(box.max.z, 1);
    }
    if (border != 0)
    {
        box.min.x = Clamp32(int64_t(box.min.x) - border);
        box.min.y = Clamp32(int64_t(box.min.y) - border);
        box.max.x = Clamp32(int64_t(box.max.x) + border);
        box.max.y = Clamp32(int64_t(box.max.y) + border);
        if (box.max.y < box.min.y || box.max.x < box.min.x || (box.min.z != kUnsetZ && box.max.z < box.min.z))
        {
            const Point c(Clamp32((int64_t(box.min.x) + box.max.x) / 2),
                          Clamp32((int64_t(box.min.y) + box.max.y) / 2), MeanZ(box.min.z, box.max.z));
            box = YOK::Box(c, Point(YOK::WrapAdd(c.x, 1), YOK::WrapAdd(c.y, 1),
                                    c.z == kUnsetZ ? kUnsetZ : YOK::WrapAdd(c.z, 1)));
        }
    }
    return box;
}

Point GetBuildCenter(const Poly& build, const Point& fallback)
{
    const YOK::Box box = GetBuildBox(build, 0);
    // A box whose min equals its max falls back to the given position.
    if (box.min == box.max)
        return fallback;
    return Point(Clamp32((int64_t(box.min.x) + box.max.x) / 2), Clamp32((int64_t(box.min.y) + box.max.y) / 2),
                 MeanZ(box.min.z, box.max.z));
}

std::vector<Point> GetBorderBuildPoints(const Poly& build, int grow)
{
    Octagon o = build.GetBoundOct();
    if (grow != 0)
    {
        const Octagon before = o;
        // Only x and y grow. A negative grow that leaves the octagon invalid yields a unit octagon
        // at the old centre.
        o.Grow(Point(grow, grow, 0));
        if (!o.IsValid())
            o = CentreOctagon(before);
    }
    return o.ToPoly();
}

bool IsPointInsideBounds(const ObjectBounds& bounds, const Point& p, int border, bool alsoTerrain)
{
    Octagon o = bounds.octagon;
    if (border != 0)
        o.Widen(border);
    // u and v are the diagonal coordinates x + y and x - y that the octagon's diag box uses. All
    // bounds are half-open, with min included and max excluded.
    const int64_t u = int64_t(p.x) + p.y, v = int64_t(p.x) - p.y;
    if (!(p.x >= o.box.min.x && p.y >= o.box.min.y && p.x < o.box.max.x && p.y < o.box.max.y && u >= o.diag.min.x &&
          v >= o.diag.min.y && u < o.diag.max.x && v < o.diag.max.y))
        return false;
    // A border of zero or less uses a plain point-in-polygon test. The terrain polygon is checked
    // only when alsoTerrain is set.
    if (border <= 0)
        return InsidePoly(p, bounds.build) || (alsoTerrain && InsidePoly(p, bounds.terrain));
    // A positive border: an octagon of that radius around the point must meet the polygon.
    Octagon around;
    // The diagonal half-width is 1.14 times the border, so a border of 100 gives 114.
    const int64_t g = int64_t(border) * 114 / 100;
    around.box = YOK::Box(Point(Clamp32(int64_t(p.x) - border), Clamp32(int64_t(p.y) - border)),
                          Point(Clamp32(int64_t(p.x) + border), Clamp32(int64_t(p.y) + border)));
    around.diag = YOK::Box(Point(Clamp32(u - g), Clamp32(v - g)), Point(Clamp32(u + g), Clamp32(v + g)));
    around.Tighten();
    const std::vector<Point> ring = around.ToPoly();
    return PolysOverlap(bounds.build, ring) || (alsoTerrain && PolysOverlap(bounds.terrain, ring));
}

int GetPolyDistance(const Poly& poly, const Point& p, Point& closest)
{
    if (InsidePoly(p, poly))
    {
        closest = p;
        return 0;
    }
    return EdgeDistance(poly, p, closest);
}

// Sources that are null or at ptInvalidPos are skipped, and false means none remained. One source
// with no border returns its own footprint. Otherwise the build, walk and stateBox polygons become
// hulls of all the sources' points, grown by border. The terrain polygon stays that of the first
// valid source.
bool GetCompositeBounds(const std::vector<GameObject*>& sources, int border, ObjectBounds& out)
{
    std::vector<const GameObject*> valid;
    for (const GameObject* s : sources)
        if (s != nullptr && !(s->GetPos() == ptInvalidPos))
            valid.push_back(s);
    if (valid.empty())
        return false;
    out = Footprint(valid[0]);
    if (valid.size() == 1 && border == 0)
        return true;

    std::vector<Point> buildPts, walkPts, statePts;
    for (size_t i = 0; i < valid.size(); ++i)
    {
        const ObjectBounds b = i == 0 ? out : Footprint(valid[i]);
        buildPts.insert(buildPts.end(), b.build.begin(), b.build.end());
        walkPts.insert(walkPts.end(), b.walk.begin(), b.walk.end());
        statePts.insert(statePts.end(), b.stateBox.begin(), b.stateBox.end());
    }
    out.build = CompositePoly(buildPts, border);
    out.stateBox = CompositePoly(statePts, border);
    out.walk = CompositePoly(walkPts, border);
    out.octagon = out.GetBoundOct(true, true, true);
    // An empty merged octagon is replaced by a unit box, so callers always get a non-empty
    // footprint.
    if (out.octagon.IsEmpty())
    {
        const YOK::Box unit(Point(0, 0), Point(1, 1));
        out.build = Poly(unit);
        out.octagon.box = out.octagon.diag = unit;
    }
    return true;
}

// When not limited to the centre, the function first takes, for each vertex, the nearest spline
// point. It returns true if such a point lies inside the polygon or comes closer than distance to
// its vertex. It then measures from the spline point nearest the centre to the polygon. A distance
// of zero or less can therefore succeed only by a spline point inside the polygon.
bool IntersectPolyWithSpline(const Poly& poly, const Point* ctrl, int distance, bool onlyCentre)
{
    if (poly.empty())
        return false;
    auto closestOnSpline = [ctrl](const Point& p) {
        int t = 0;
        return YOK::BS3_GetSplineClosestPoint(ctrl, p, 0, 4096, &t, 5);
    };
    if (!onlyCentre)
    {
        uint64_t best = UINT64_MAX;
        for (const Point& v : poly)
        {
            const Point c = closestOnSpline(v);
            if (InsidePoly(c, poly))
                return true;
            const int64_t dx = int64_t(c.x) - v.x, dy = int64_t(c.y) - v.y;
            best = std::min(best, uint64_t(dx * dx) + uint64_t(dy * dy));
        }
        if (int64_t(YOK::Sqrt64(best)) < distance)
            return true;
    }
    // The centre comes from repeated pairwise averaging, which weights later vertices more
    // heavily. X values 0, 0, 0, 800 give 400, not 200.
    Point centre = poly[0];
    for (size_t i = 1; i < poly.size(); ++i)
        centre = Point(Clamp32((int64_t(centre.x) + poly[i].x) / 2),
                       Clamp32((int64_t(centre.y) + poly[i].y) / 2), MeanZ(centre.z, poly[i].z));
    const Point c = closestOnSpline(centre);
    Point unused;
    // The gap is 0 when the nearest spline point is inside the polygon, and otherwise its distance
    // to the edges.
    const int gap = InsidePoly(c, poly) ? 0 : EdgeDistance(poly, c, unused);
    return gap < distance;
}

} // namespace ZEK
