/*
 * Script-callable geometry over engine points: each l_ function reads its arguments with
 * TLuaParams, computes with the YOK geometry helpers or inline 64-bit and double arithmetic, and
 * pushes its results, usually a point or false. Intermediate values are saturated back into int
 * with Clamp32 before they become points. GetSurfaces and the two obstacle rays query the current
 * session's realm: they gather objects from the map and test their surface triangles against a box
 * or a segment. On bad arguments each function returns early with false, a 0, an empty table or no
 * values.
 */
#include "luaIntersect.h"

#include "LuaCTypes.h"
#include "crMath3D.h"
#include "crPoly2D.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "zekGameObject.h"
#include "zekBounceController.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <memory>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ZEK
{

namespace
{

using YOK::Point;

int PushFalse(lua_State* L)
{
    lua_pushboolean(L, false);
    return 1;
}

// Narrows a 64-bit intermediate to int, saturating at the int limits instead of wrapping.
int Clamp32(int64_t v)
{
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Inclusive test against the rectangle spanned by c and d in x and y, whichever corner is smaller;
// z is ignored.
bool InRect(const Point& p, const Point& c, const Point& d)
{
    return p.x >= std::min(c.x, d.x) && p.x <= std::max(c.x, d.x) && p.y >= std::min(c.y, d.y) &&
           p.y <= std::max(c.y, d.y);
}

// A missing z becomes 0.
YOK::Pointf ToF(const Point& p)
{
    return YOK::Pointf{float(p.x), float(p.y), float(p.HasZ() ? p.z : 0)};
}

// One or two crossing points, or false.
int PushCrossings(lua_State* L, bool hit, const Point& a, const Point& b)
{
    if (!hit)
        return PushFalse(L);
    LuaPushValue(L, a);
    // A tangent point comes back as two equal points and is pushed once.
    if (a == b)
        return 1;
    return 1 + LuaPushValue(L, b);
}

} // namespace

// Clips the end of the line a -> *b at the box's x and y edges, writes the clipped end back into
// the passed point and pushes it; z is carried over from *b.
int l_IntersectRayWithBox(lua_State* L)
{
    Point a;
    Point* b = nullptr;
    YOK::Box* box = nullptr;
    if (Failed(L, TLuaParams<Point, Point*, YOK::Box*>(L, a, b, box).GetError()))
        return 0;
    const int64_t x0 = box->min.x, x1 = box->max.x, y0 = box->min.y, y1 = box->max.y;
    Point e = *b;
    // Moves e to where the line through a and the current e meets the edge at x, if that crossing
    // lies strictly inside the box's y range; a line with no x change is left alone, which also
    // avoids dividing by zero.
    auto atX = [&](int64_t x)
    {
        if (e.x == a.x)
            return;
        const int64_t y = a.y + (x - a.x) * (int64_t(e.y) - a.y) / (int64_t(e.x) - a.x);
        if (y0 < y && y < y1)
            e = Point(Clamp32(x), Clamp32(y), e.z);
    };
    auto atY = [&](int64_t y)
    {
        if (e.y == a.y)
            return;
        const int64_t x = a.x + (y - a.y) * (int64_t(e.x) - a.x) / (int64_t(e.y) - a.y);
        if (x0 < x && x < x1)
            e = Point(Clamp32(x), Clamp32(y), e.z);
    };
    // Each call sees the end left by the previous one, so the order of the four edges matters.
    atX(x0);
    atX(x1);
    atY(y0);
    atY(y1);
    *b = e;
    return LuaPushValue(L, e);
}

// The segment p-q against the upright cylinder standing on c: false on a miss; false, true when the segment lies
// inside; else true and the two points where it enters and leaves.
int l_IntersectSegmentCylinder(lua_State* L)
{
    Point p, q, c;
    int r = 0, h = 0;
    if (Failed(L, TLuaParams<Point, Point, Point, int, int>(L, p, q, c, r, h).GetError()))
        return PushFalse(L);
    // P is the lower end and Q the upper, so the height tests can compare P with the base and Q
    // with the top.
    const Point& P = p.z <= q.z ? p : q;
    const Point& Q = p.z <= q.z ? q : p;
    const int64_t top = int64_t(c.z) + h;
    // The segment lies wholly below the base or wholly above the top.
    if (Q.z < c.z || P.z > top)
        return PushFalse(L);
    auto dist2 = [&](const Point& a) { return (double(a.x) - c.x) * (double(a.x) - c.x) + (double(a.y) - c.y) * (double(a.y) - c.y); };
    const double r2 = double(r) * r;
    // Both ends strictly inside the radius and the height: false, true is returned instead of
    // crossing points.
    if (P.z >= c.z && Q.z <= top && dist2(P) < r2 && dist2(Q) < r2)
    {
        PushFalse(L);
        lua_pushboolean(L, true);
        return 2;
    }
    // Vertical segment: a point on the rim counts as inside here, and the crossing is the segment
    // clipped to base and top.
    if (P.x == Q.x && P.y == Q.y)
    {
        if (dist2(P) > r2)
            return PushFalse(L);
        lua_pushboolean(L, true);
        LuaPushValue(L, Point(P.x, P.y, std::max(P.z, c.z)));
        return 2 + LuaPushValue(L, Point(Q.x, Q.y, int(std::min<int64_t>(Q.z, top))));
    }
    // Sloped segment: with X the point of P-Q nearest the axis and d2 its squared distance,
    // sqrt(r2 - d2) is half the chord, and m turns that run into a rise along the line. Example: P
    // (0,-100,0), Q (0,100,200), c (0,0,0), r 50, h 1000 give X (0,0,100), d2 0, m 50, so lo 50
    // and hi 150, pushed as (0,-50,50) and (0,50,150).
    if (P.z != Q.z)
    {
        Point X, Y;
        double mua = 0, mub = 0;
        const Point axisTop(c.x, c.y, int(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)));
        if (!YOK::ClosestSegmentBetween2Lines(P, Q, c, axisTop, X, Y, mua, mub))
            return PushFalse(L);
        // When either closest point lacks z the distance is measured in the plane only.
        const bool flat = !X.HasZ() || !Y.HasZ();
        const double ddx = double(X.x) - Y.x, ddy = double(X.y) - Y.y, ddz = flat ? 0.0 : double(X.z) - Y.z;
        const double d2 = ddx * ddx + ddy * ddy + ddz * ddz;
        if (d2 >= r2)
            return PushFalse(L);
        const double dz = double(P.z) - Q.z;
        const double run = std::hypot(double(P.x) - Q.x, double(P.y) - Q.y);
        const double m = std::fabs(std::sqrt(r2 - d2) * dz / run);
        // The z range is clipped to the segment, the cylinder's height and the chord; an empty
        // range is a miss.
        const double lo = std::max({double(P.z), double(c.z), X.z - m});
        const double hi = std::min({double(Q.z), double(top), X.z + m});
        if (lo > hi)
            return PushFalse(L);
        // The point of line P-Q at height z, stepping from X by (z - X.z) / dz times P - Q.
        auto at = [&](double z)
        {
            const double k = (z - X.z) / dz;
            return Point(Clamp32(int64_t(X.x + (double(P.x) - Q.x) * k)), Clamp32(int64_t(X.y + (double(P.y) - Q.y) * k)),
                         Clamp32(int64_t(X.z + (z - X.z))));
        };
        lua_pushboolean(L, true);
        LuaPushValue(L, at(lo));
        return 2 + LuaPushValue(L, at(hi));
    }
    // Level segment: crossings of its line with the circle, keeping only those inside the
    // segment's bounding rectangle.
    Point A, B;
    if (!YOK::IntersectLineWithCircle2D(P, Q, c, r, A, B))
        return PushFalse(L);
    // A dropped first crossing is replaced by the second; if that one is dropped too, or both were
    // equal, it is a miss, else the single kept point is pushed twice.
    if (!InRect(A, P, Q))
        A = B;
    if (!InRect(B, P, Q))
    {
        if (A == B)
            return PushFalse(L);
        B = A;
    }
    // The crossings take the segment's common height.
    A.z = B.z = P.z;
    lua_pushboolean(L, true);
    LuaPushValue(L, A);
    return 2 + LuaPushValue(L, B);
}

// The surface triangles of one kind of the objects whose surfaces reach into the box, as tables of three points.
int l_GetSurfaces(lua_State* L)
{
    YOK::Box* box = nullptr;
    int kind = 0;
    const char* error = TLuaParams<YOK::Box*, int>(L, box, kind).GetError();
    // Pushed before the checks so each early exit still returns a table; kind must lie in [0,
    // kSurfaceKinds).
    lua_newtable(L);
    if (Failed(L, error) || kind < 0 || kind >= kSurfaceKinds)
        return 1;
    Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    if (!map)
        return 1;
    // The map query is widened by 1000 in x and y so objects placed outside the box whose surfaces
    // reach into it are found; each object's world box is then tested against the unwidened box.
    YOK::Box grown = *box;
    grown.min.x = Clamp32(int64_t(grown.min.x) - 1000);
    grown.min.y = Clamp32(int64_t(grown.min.y) - 1000);
    grown.max.x = Clamp32(int64_t(grown.max.x) + 1000);
    grown.max.y = Clamp32(int64_t(grown.max.y) + 1000);
    std::vector<GameObject*> objects;
    map->GetObjects(grown, objects, 0, 0);
    int index = 1;
    std::vector<Entity::Surface> triangles;
    for (GameObject* o : objects)
    {
        Entity* e = o->GetEntity();
        // Objects without an entity and templates are skipped.
        if (!e || (o->GetEnumFlags() & efTemplate))
            continue;
        YOK::Box local, world;
        int kinds = 0;
        e->GetSurfacesBoundBox(o->GetState(), local, kinds);
        // kinds is a bitmask of the surface kinds the object has in its current state.
        if (!(kinds & (1 << kind)))
            continue;
        o->GetRelativeBox(local, world);
        if (world.max.x < box->min.x || world.min.x > box->max.x || world.max.y < box->min.y ||
            world.min.y > box->max.y)
            continue;
        // The buffer is reused across objects, so it is emptied before each fill.
        triangles.clear();
        o->GetRelativeSurfaces(kind, triangles);
        for (const Entity::Surface& t : triangles)
        {
            lua_createtable(L, 3, 0);
            for (int i = 0; i < 3; ++i)
            {
                LuaPushValue(L, t.corners[i]);
                lua_rawseti(L, -2, i + 1);
            }
            // Triangles of all objects go into one sequence numbered from 1.
            lua_rawseti(L, -2, index++);
        }
    }
    return 1;
}

namespace
{

// Truncates toward zero and saturates at the int limits; the double clamp keeps the integer cast
// in range.
Point FromF(const YOK::Pointf& p)
{
    auto trunc = [](float v) { return Clamp32(int64_t(std::clamp(double(v), -2147483648.0, 2147483647.0))); };
    return Point(trunc(p.x), trunc(p.y), trunc(p.z));
}

// A corner of a scaffold box: a ground-marker z stands as 2147483648.
YOK::Pointf CornerF(const Point& p)
{
    // 2147483648 is one past the largest int, so such a corner sits above any z a Point can hold.
    return YOK::Pointf{float(p.x), float(p.y), p.HasZ() ? float(p.z) : 2147483648.0f};
}

// True for objects to ignore: no entity, a template, or any flag set in mask.
bool Skipped(const GameObject* o, uint32_t mask)
{
    return !o->GetEntity() || (o->GetEnumFlags() & (efTemplate | mask)) != 0;
}

} // namespace

// The first collision surface of an object, else the terrain, crossed by a -> b.
int l_IntersectRayWithObstacles(lua_State* L)
{
    Point a, b;
    int mask = 0;
    if (Failed(L, TLuaParams<Point, Point, int>(L, a, b, mask).GetError()))
        return 0;
    Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    if (!realm)
        return PushFalse(L);
    // start stays fixed while end is pulled in by each hit, so later tests accept only crossings
    // nearer to a.
    const YOK::Pointf start = ToF(a);
    YOK::Pointf end = ToF(b), hit;
    bool terrainHit = false;
    // The terrain crossing shortens the segment first, so objects beyond the ground hit are not
    // reported.
    if (const Terrain* t = realm->GetTerrain(); t && IntersectTerrainSegment(t, start, end, hit))
    {
        end = hit;
        terrainHit = true;
    }
    GameObject* hitObject = nullptr;
    if (IMap* map = realm->GetMap())
    {
        std::unique_ptr<IMapArea> area(Map::CreateMapAreaLine(a, FromF(end), 1100));
        std::vector<GameObject*> objects;
        map->GetObjects(area.get(), objects, 0, 0);
        std::vector<Entity::Surface> triangles;
        for (GameObject* o : objects)
        {
            if (Skipped(o, uint32_t(mask)))
                continue;
            triangles.clear();
            o->GetRelativeSurfaces(1, triangles);
            for (const Entity::Surface& tri : triangles)
            {
                YOK::Pointf at;
                // Each hit moves end, so after the loop end is the nearest crossing found and
                // hitObject its owner, whatever order objects and triangles came in.
                if (YOK::Math3D::IntersectSegmentTri(start, end, ToF(tri.corners[0]), ToF(tri.corners[1]),
                                             ToF(tri.corners[2]), at))
                {
                    end = at;
                    hitObject = o;
                }
            }
        }
    }
    // Results: true, object, point for an object hit; true, false, point for a terrain hit; false
    // otherwise.
    if (hitObject)
    {
        lua_pushboolean(L, true);
        LuaPushValue(L, hitObject);
        return 2 + LuaPushValue(L, FromF(end));
    }
    if (terrainHit)
    {
        lua_pushboolean(L, true);
        lua_pushboolean(L, false);
        return 2 + LuaPushValue(L, FromF(end));
    }
    return PushFalse(L);
}

// The first building whose scaffold-height boxes a -> b crosses.
int l_IntersectRayWithScafHeight(lua_State* L)
{
    Point a, b;
    int mask = 0;
    if (Failed(L, TLuaParams<Point, Point, int>(L, a, b, mask).GetError()))
        return 0;
    Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    if (!map)
        return PushFalse(L);
    // Only buildings are gathered, with 9000 where the obstacle ray passes 1100.
    std::unique_ptr<IMapArea> area(Map::CreateMapAreaLine(a, b, 9000));
    std::vector<GameObject*> objects;
    map->GetObjects(area.get(), objects, efBuilding, 0);
    const YOK::Pointf start = ToF(a), end = ToF(b);
    std::vector<Point> boxes;
    boxes.reserve(256);
    for (GameObject* o : objects)
    {
        if (Skipped(o, uint32_t(mask)))
            continue;
        boxes.clear();
        o->GetEntity()->GetSurfacesAsBoxes(o->GetState(), 11, boxes);
        // Corners come in consecutive triples; a trailing partial triple is left out by the loop
        // bound.
        for (size_t i = 0; i + 2 < boxes.size(); i += 3)
        {
            const Point u = o->GetRelativePoint(boxes[i]), v = o->GetRelativePoint(boxes[i + 1]),
                        w = o->GetRelativePoint(boxes[i + 2]);
            // The fourth corner of the parallelogram u, v, w as u + v - w via the integer midpoint
            // of u and v: u (0,0), v (10,10), w (10,0) give (0,10). An odd u + v is rounded toward
            // zero by one unit.
            auto mid2 = [](int p, int q, int r) { return Clamp32(2 * ((int64_t(p) + q) / 2) - r); };
            const Point opposite(mid2(u.x, v.x, w.x), mid2(u.y, v.y, w.y),
                                 u.HasZ() && v.HasZ() && w.HasZ() ? mid2(u.z, v.z, w.z) : YOK::kUnsetZ);
            YOK::Pointf at;
            // The face is tested as the two triangles u-v-w and u-v-opposite; the first face hit
            // in object order is returned, not the nearest along the ray.
            if (YOK::Math3D::IntersectSegmentTri(start, end, CornerF(u), CornerF(v), CornerF(w), at) ||
                YOK::Math3D::IntersectSegmentTri(start, end, CornerF(u), CornerF(v), CornerF(opposite), at))
            {
                lua_pushboolean(L, true);
                LuaPushValue(L, o);
                return 2 + LuaPushValue(L, FromF(at));
            }
        }
    }
    return PushFalse(L);
}

// Squared 2D distance from p to segment a-b; 0 on bad arguments.
int l_DistSegmentToPt2D2(lua_State* L)
{
    Point a, b, p;
    if (Failed(L, TLuaParams<Point, Point, Point>(L, a, b, p).GetError()))
        return LuaPushValue(L, 0);
    return LuaPushValue(L, YOK::DistPtToSegmentSq2D(a, b, p, nullptr));
}

namespace
{
// The parameter of the point of line a-b closest to p, and that point.
float ClosestOnLine(const Point& a, const Point& b, const Point& p, Point& out)
{
    // t is the position along a -> b, 0 at a and 1 at b; the point is truncated to ints and keeps
    // z only when both ends have one.
    float t = 0;
    YOK::Pointf f;
    YOK::Math3D::ClosestPtPointRay(ToF(p), ToF(a), ToF(b), t, f);
    out = Point(int(f.x), int(f.y), a.HasZ() && b.HasZ() ? int(f.z) : YOK::kUnsetZ);
    return t;
}
} // namespace

// Nearest point on the infinite line through a and b.
int l_ClosestPtPointRay(lua_State* L)
{
    Point a, b, p;
    if (Failed(L, TLuaParams<Point, Point, Point>(L, a, b, p).GetError()))
        return LuaPushValue(L, 0);
    Point out;
    ClosestOnLine(a, b, p, out);
    return LuaPushValue(L, out);
}

int l_ClosestPtPointSegment(lua_State* L)
{
    Point a, b, p;
    if (Failed(L, TLuaParams<Point, Point, Point>(L, a, b, p).GetError()))
        return LuaPushValue(L, 0);
    Point out;
    const float t = ClosestOnLine(a, b, p, out);
    // An out-of-range t snaps to the nearer end; the second result is t in units of 1/4096,
    // unclamped: t 0.5 gives 2048, t 1.5 gives b and 6144.
    if (t < 0)
        out = a;
    else if (t > 1)
        out = b;
    LuaPushValue(L, out);
    return 1 + LuaPushValue(L, Clamp32(int64_t(t * 4096.0f)));
}

int l_IntersectLineWithLine2D(lua_State* L)
{
    Point a, b, c, d;
    if (Failed(L, TLuaParams<Point, Point, Point, Point>(L, a, b, c, d).GetError()))
        return PushFalse(L);
    Point out(0, 0, YOK::kUnsetZ);
    // Crossing of the two infinite lines, pushed without z; false when the call finds none.
    if (!YOK::IntersectLineWithLine2D(a, b, c, d, out))
        return PushFalse(L);
    out.z = YOK::kUnsetZ;
    return LuaPushValue(L, out);
}

int l_IntersectSegmentWithSegment2D(lua_State* L)
{
    Point a, b, c, d;
    if (Failed(L, TLuaParams<Point, Point, Point, Point>(L, a, b, c, d).GetError()))
        return PushFalse(L);
    Point out(0, 0, YOK::kUnsetZ);
    // On a miss the result is false followed by whatever point the call left in out, which starts
    // as (0,0).
    if (YOK::IntersectSegmentWithSegment2D(a, b, c, d, out))
        return LuaPushValue(L, out);
    PushFalse(L);
    return 1 + LuaPushValue(L, out);
}

int l_DistSegmentToSegment2D(lua_State* L)
{
    Point a, b, c, d;
    if (Failed(L, TLuaParams<Point, Point, Point, Point>(L, a, b, c, d).GetError()))
        return PushFalse(L);
    return LuaPushValue(L, YOK::DistSegmentToSegment2D(a, b, c, d));
}

int l_IntersectRayWithSegment2D(lua_State* L)
{
    Point o, dir, c, d;
    if (Failed(L, TLuaParams<Point, Point, Point, Point>(L, o, dir, c, d).GetError()))
        return PushFalse(L);
    // dir is an offset from o, not an end point; the ray's second point is o + dir.
    const bool ground = !o.HasZ() || !dir.HasZ();
    const Point e(Clamp32(int64_t(o.x) + dir.x), Clamp32(int64_t(o.y) + dir.y),
                  ground ? YOK::kUnsetZ : Clamp32(int64_t(o.z) + dir.z));
    Point hit(0, 0, YOK::kUnsetZ);
    if (!YOK::IntersectLineWithLine2D(o, e, c, d, hit))
        return PushFalse(L);
    // k is the integer projection of hit - o on dir over its squared length; truncation toward
    // zero puts a hit less than one dir length behind o at k 0, which passes. A zero dir gives -1
    // and so no hit.
    const int64_t len = int64_t(dir.x) * dir.x + int64_t(dir.y) * dir.y;
    const int64_t k = len == 0 ? -1 : (int64_t(dir.x) * (int64_t(hit.x) - o.x) + int64_t(dir.y) * (int64_t(hit.y) - o.y)) / len;
    // The hit must also lie in the bounding rectangle of c-d; otherwise false and the line
    // crossing are pushed.
    if (k >= 0 && InRect(hit, c, d))
        return LuaPushValue(L, hit);
    PushFalse(L);
    return 1 + LuaPushValue(L, hit);
}

// Shared body of the two circle functions: Fn fills up to two crossings and PushCrossings pushes
// false, one point or two.
template <bool (*Fn)(Point, Point, Point, int, Point&, Point&)> int CircleT(lua_State* L)
{
    Point a, b, centre;
    int radius = 0;
    if (Failed(L, TLuaParams<Point, Point, Point, int>(L, a, b, centre, radius).GetError()))
        return 0;
    Point first, second;
    const bool hit = Fn(a, b, centre, radius, first, second);
    return PushCrossings(L, hit, first, second);
}

int l_IntersectLineWithCircle2D(lua_State* L)
{
    return CircleT<YOK::IntersectLineWithCircle2D>(L);
}

int l_IntersectSegmentWithCircle2D(lua_State* L)
{
    return CircleT<YOK::IntersectSegmentWithCircle2D>(L);
}

int l_IntersectPolyWithCircle2D(lua_State* L)
{
    std::vector<Point> poly;
    Point centre;
    int radius = 0;
    if (Failed(L, TLuaParams<std::vector<Point>, Point, int>(L, poly, centre, radius).GetError()))
        return 0;
    // An empty polygon raises a script error.
    if (poly.empty())
        return LuaError(L, "not a polygon", 1), 0;
    std::vector<Point> out;
    // Pushes the test's boolean, then the points it put in out.
    lua_pushboolean(L, YOK::IntersectPolyWithCircle2D(poly.data(), uint32_t(poly.size()), centre, radius, out));
    return 1 + LuaPushValue(L, out);
}

int l_IntersectPolyWithPoly2D(lua_State* L)
{
    std::vector<Point> a, b;
    if (Failed(L, TLuaParams<std::vector<Point>, std::vector<Point>>(L, a, b).GetError()))
        return 0;
    if (a.empty() || b.empty())
        return LuaError(L, "not a polygon", 1), 0;
    return LuaPushValue(L, YOK::IntersectPolyWithPoly2D(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size())));
}

int l_BoundSegmentInBox(lua_State* L)
{
    Point p1, p2;
    YOK::Box* box = nullptr;
    if (Failed(L, TLuaParams<Point, Point, YOK::Box*>(L, p1, p2, box).GetError()))
        return 0;
    // Half-open test in all three axes: a point on max is outside.
    auto inside = [&](const Point& p)
    {
        return box->min.x <= p.x && p.x < box->max.x && box->min.y <= p.y && p.y < box->max.y &&
               box->min.z <= p.z && p.z < box->max.z;
    };
    const bool in1 = inside(p1), in2 = inside(p2);
    // Both inside or both outside: the segment is pushed unchanged.
    if (in1 == in2)
    {
        LuaPushValue(L, p1);
        return 1 + LuaPushValue(L, p2);
    }
    const Point& in = in1 ? p1 : p2;
    const Point& out = in1 ? p2 : p1;
    const int64_t i[3] = {in.x, in.y, in.z}, o[3] = {out.x, out.y, out.z};
    const int64_t lo[3] = {box->min.x, box->min.y, box->min.z}, hi[3] = {box->max.x, box->max.y, box->max.z};
    // m is the kept fraction of in -> out in units of 1/1024, the smallest over each bound that
    // out passes. Example: in (0,0,0), out (200,50,0), max.x 100 give m 512 and the end
    // (100,25,0).
    int64_t m = 1024;
    for (int k = 0; k < 3; ++k)
        if (o[k] < lo[k] && o[k] != i[k])
            m = std::min(m, (lo[k] - i[k]) * 1024 / (o[k] - i[k]));
    for (int k = 0; k < 3; ++k)
        if (o[k] > hi[k] && o[k] != i[k])
            m = std::min(m, (hi[k] - i[k]) * 1024 / (o[k] - i[k]));
    const bool ground = !in.HasZ() || !out.HasZ();
    const Point r(Clamp32(i[0] + (o[0] - i[0]) * m / 1024), Clamp32(i[1] + (o[1] - i[1]) * m / 1024),
                  ground ? YOK::kUnsetZ : Clamp32(i[2] + (o[2] - i[2]) * m / 1024));
    // The inside end is pushed first, whichever argument it was.
    LuaPushValue(L, in);
    return 1 + LuaPushValue(L, r);
}

} // namespace ZEK
