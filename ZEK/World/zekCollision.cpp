// Obstacle collection, capping, terrain obstacles, the circle sweep and the collision script functions.

#include "zekCollision.h"
#include "zekWorldInternal.h"

#include "LuaCTypes.h"
#include "crBox.h"
#include "crMath.h"
#include "crMath3D.h"
#include "luaConsole.h"
#include "luaError.h"
#include "luaPoint.h"
#include "luaVars.h"
#include "zekClassManager.h"
#include "zekCollisionNorm.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekSessionHelpers.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

const YOK::StrID& CollisionHeightID()
{
    static const YOK::StrID id("collision_height");
    return id;
}

const YOK::StrID& UnitClassID()
{
    static const YOK::StrID id("Unit");
    return id;
}

// Saturates to the int range instead of overflowing the cast; a NaN fails the first test and gives
// INT32_MIN.
int TruncD(double v)
{
    if (!(v > -2147483648.0))
        return INT32_MIN;
    if (!(v < 2147483648.0))
        return INT32_MAX;
    return int(v);
}

float Len(const D3DXVECTOR2& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

D3DXVECTOR2 Sub(const D3DXVECTOR2& a, const D3DXVECTOR2& b)
{
    return D3DXVECTOR2(a.x - b.x, a.y - b.y);
}

D3DXVECTOR2 Add(const D3DXVECTOR2& a, const D3DXVECTOR2& b)
{
    return D3DXVECTOR2(a.x + b.x, a.y + b.y);
}

D3DXVECTOR2 Mul(const D3DXVECTOR2& a, float k)
{
    return D3DXVECTOR2(a.x * k, a.y * k);
}

float Dot2(const D3DXVECTOR2& a, const D3DXVECTOR2& b)
{
    return a.x * b.x + a.y * b.y;
}

// True when a lies farther from `from` than b does, so callers keep b, the nearer of the two
// points.
bool NotNear(const D3DXVECTOR2& a, const D3DXVECTOR2& from, const D3DXVECTOR2& b)
{
    return Len(Sub(a, from)) > Len(Sub(b, from));
}

// |v| of a point move, the z part left out when it is the ground value.
uint32_t MoveLength(const YOK::Point& m)
{
    // The squares are summed in 64 bits so large moves do not overflow; a move of (3, 4, kGround)
    // sums to 25 and gives 5.
    uint64_t sum = uint64_t(int64_t(m.x) * m.x) + uint64_t(int64_t(m.y) * m.y);
    if (m.z != kGround)
        sum += uint64_t(int64_t(m.z) * m.z);
    return YOK::Sqrt64(sum);
}

YOK::Box Box2D(int x0, int y0, int x1, int y1)
{
    return YOK::Box(YOK::Point(x0, y0, kGround), YOK::Point(x1, y1, kGround));
}

// The two points where the line through from and to meets the circle; the discriminant.
float LineCircle(const D3DXVECTOR2& from, const D3DXVECTOR2& to, const D3DXVECTOR2& c, float R,
                 D3DXVECTOR2& plus, D3DXVECTOR2& minus)
{
    // Uses the line-circle formula with D as the cross product of both ends taken relative to the
    // centre, so disc = R²·|d|² − D². For a zero-length segment, or when disc is not positive,
    // plus and minus are left untouched. For example, from (-2,0) to (2,0) with the centre at the
    // origin and R = 1: dr2 = 16, D = 0 and disc = 16, giving plus (-1,0) and minus (1,0).
    const D3DXVECTOR2 d = Sub(to, from);
    const float dr2 = d.x * d.x + d.y * d.y;
    const float D = (from.x - c.x) * (to.y - c.y) - (to.x - c.x) * (from.y - c.y);
    const float disc = R * R * dr2 - D * D;
    if (!(disc > 0) || dr2 == 0)
        return dr2 == 0 ? 0 : disc;
    const float root = std::sqrt(disc);
    const float s = d.y > 0 ? 1.0f : -1.0f;
    plus =
        D3DXVECTOR2(c.x + (D * d.y + s * d.x * root) / dr2, c.y + (-D * d.x + std::fabs(d.y) * root) / dr2);
    minus =
        D3DXVECTOR2(c.x + (D * d.y - s * d.x * root) / dr2, c.y + (-D * d.x - std::fabs(d.y) * root) / dr2);
    return disc;
}

float DistToSegment(const D3DXVECTOR2& p, const D3DXVECTOR2& a, const D3DXVECTOR2& b)
{
    const D3DXVECTOR2 ab = Sub(b, a);
    const float l2 = Dot2(ab, ab);
    // A zero-length segment gives t = 0, which is the distance to a.
    float t = l2 > 0 ? Dot2(Sub(p, a), ab) / l2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return Len(Sub(p, Add(a, Mul(ab, t))));
}

// Pulls to back toward from in steps while done(to) is false; returns the last length.
template <class F> float PullBack(const D3DXVECTOR2& from, D3DXVECTOR2& to, F done)
{
    // Moves `to` 10 units closer to `from` before each test, so the original `to` itself is never
    // tested. Starting at length 35, it tests at 25, 15 and 5, and returns 5 if done never
    // succeeds.
    const D3DXVECTOR2 o = Sub(to, from);
    float L = Len(o);
    while (L > 10)
    {
        const float next = L - 10;
        to = Add(from, Mul(o, next / L));
        L = next;
        if (done(to))
            break;
    }
    return L;
}

bool SegmentCrossing(const D3DXVECTOR2& p, const D3DXVECTOR2& q, const D3DXVECTOR2& a, const D3DXVECTOR2& b,
                     D3DXVECTOR2& out)
{
    const D3DXVECTOR2 r = Sub(q, p), s = Sub(b, a);
    // Parallel or collinear segments (den 0) never count as crossing; t and u may overshoot 0..1
    // by 0.001 so that touching ends still count.
    const float den = r.x * s.y - r.y * s.x;
    if (den == 0)
        return false;
    const D3DXVECTOR2 ap = Sub(a, p);
    const float t = (ap.x * s.y - ap.y * s.x) / den;
    const float u = (ap.x * r.y - ap.y * r.x) / den;
    if (t < -0.001f || t > 1.001f || u < -0.001f || u > 1.001f)
        return false;
    out = Add(p, Mul(r, t));
    return true;
}

// Each circle that already overlaps the start circle shrinks until it sits 0.001 outside it, so a
// mover that starts in contact is not trapped. For example, with distance 8, circle radius 5 and
// mover radius 5, the new radius is 2.999; the radius never goes below 0.
void ShrinkTouching(std::vector<Circlef>& circles, const D3DXVECTOR2& start, float radius)
{
    for (Circlef& c : circles)
    {
        const float d = Len(D3DXVECTOR2(c.x - start.x, c.y - start.y));
        if (d < c.radius + radius)
            c.radius = std::max(d - radius - 0.001f, 0.0f);
    }
}

bool CellPassable(const Terrain* t, int cx, int cy)
{
    // A null terrain, or a cell outside the pass grid, counts as blocked.
    return t != nullptr && cx >= 0 && cy >= 0 && cx < t->GetPassW() && cy < t->GetPassH() &&
           t->IsPassableMaskGrid(cx, cy, 1);
}

int CellIndexOf(int v)
{
    // Cells are 50 units wide, and kGround is kept as its own index so ground and real heights
    // never compare equal.
    return v == kGround ? kGround : v / 50;
}

// Pushes a point with x and y truncated and z on the ground.
int PushGroundPoint(lua_State* L, double x, double y)
{
    return LuaPushValue(L, YOK::Point(TruncD(x), TruncD(y), kGround));
}

int PushZeroPoint(lua_State* L)
{
    return LuaPushValue(L, YOK::Point(0, 0, 0));
}

float* Container(lua_State* L, int index)
{
    // Accepts only userdata large enough for three floats; anything else gives null.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < 3 * sizeof(float))
        return nullptr;
    return static_cast<float*>(lua_touserdata(L, index));
}

} // namespace

// The engine variable is declared here for the bridge rules; these queries do not read it.
LuaInt g_nBridgeHeightTreshold("const.BridgeHeightTreshold", 100);

// ---------------------------------------------------------------------------------------------------------------
// Obstacle collection

void EnumCollectObstacles::AddTriangle(const D3DXVECTOR2& a, const D3DXVECTOR2& b, const D3DXVECTOR2& c,
                                       GameObject* owner)
{
    // Obstacle coordinates are stored ten times larger, the same factor used for unit circles and
    // terrain triangle corners.
    Surfacef s;
    s.p[0] = D3DXVECTOR2(a.x * 10, a.y * 10);
    s.p[1] = D3DXVECTOR2(b.x * 10, b.y * 10);
    s.p[2] = D3DXVECTOR2(c.x * 10, c.y * 10);
    s.owner = owner;
    m_pTriangles->push_back(s);
}

namespace
{

struct CapPoint
{
    float x, y;
};

// Adds the clip points that corner a contributes to the part of the triangle inside the height
// band. If a lies within [low, high] it is added itself. Otherwise a point is added on each edge
// toward b and toward c where that edge crosses the nearer bound, found by linear interpolation
// and truncated. For example, ha = 300, hb = 100 and high = 200 give k = 0.5, the midpoint of a→b.
void AddTrigPoints(std::vector<CapPoint>& poly, const YOK::Point& a, const YOK::Point& b, const YOK::Point& c,
                   float ha, float hb, float hc, float low, float high)
{
    auto towards = [&](const YOK::Point& to, float k)
    {
        poly.push_back(CapPoint{std::trunc(float(a.x) + (float(to.x) - float(a.x)) * k),
                                std::trunc(float(a.y) + (float(to.y) - float(a.y)) * k)});
    };
    if (ha >= low && ha <= high)
        poly.push_back(CapPoint{float(a.x), float(a.y)});
    else if (ha > high)
    {
        if (hb < high)
            towards(b, (ha - high) / (ha - hb));
        if (hc < high)
            towards(c, (ha - high) / (ha - hc));
    }
    else
    {
        if (hb > low)
            towards(b, (low - ha) / (hb - ha));
        if (hc > low)
            towards(c, (low - ha) / (hc - ha));
    }
}

float HeightAbove(const YOK::Point& p, const Terrain* terrain)
{
    // Ground-level points report kGround as their height; without terrain, the raw z is used.
    if (p.z == kGround)
        return float(kGround);
    const int ground = terrain != nullptr ? terrain->GetGroundHeight(p) : 0;
    return float(p.z) - float(ground);
}

YOK::Point Midpoint(const YOK::Point& a, const YOK::Point& b)
{
    // Averages in 64 bits before wrapping so two large coordinates do not overflow; z stays
    // kGround if either end has it.
    const int z = a.z == kGround || b.z == kGround ? kGround : Wrap((int64_t(a.z) + b.z) / 2);
    return YOK::Point(Wrap((int64_t(a.x) + b.x) / 2), Wrap((int64_t(a.y) + b.y) / 2),
                      z == kGround ? kGround : z);
}

uint32_t EdgeLength(const YOK::Point& a, const YOK::Point& b)
{
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    return YOK::Sqrt64(uint64_t(dx * dx) + uint64_t(dy * dy));
}

} // namespace

template <class E>
void CapTriangle(GameObject* owner, E& e, const YOK::Point* p, const Terrain* terrain, float low, float high,
                 int depth)
{
    const float h[3] = {HeightAbove(p[0], terrain), HeightAbove(p[1], terrain), HeightAbove(p[2], terrain)};
    // A triangle wholly above the band or wholly below it adds nothing.
    if ((h[0] > high && h[1] > high && h[2] > high) || (h[0] < low && h[1] < low && h[2] < low))
        return;
    const uint32_t e01 = EdgeLength(p[0], p[1]), e02 = EdgeLength(p[0], p[2]), e12 = EdgeLength(p[1], p[2]);
    const uint32_t longest = std::max({e01, e02, e12});
    // Splitting stops when the longest edge is shorter than 151 or after six levels of halving, so
    // one triangle yields at most 64 pieces before clipping.
    if (depth > 5 || longest < 151)
    {
        auto v = [](const YOK::Point& q) { return D3DXVECTOR2(float(q.x), float(q.y)); };
        bool inside = true;
        for (float x : h)
            inside &= x >= low && x <= high;
        if (inside)
        {
            e.AddTriangle(v(p[0]), v(p[1]), v(p[2]), owner);
            return;
        }
        std::vector<CapPoint> poly;
        // Each corner is passed with its neighbours in this rotation, so the clip points come out
        // in order around the perimeter, 0→2, 0→1, 1→0, 1→2, 2→1, 2→0. The fan from poly[0] can
        // then triangulate the convex clipped shape: four points give two triangles.
        AddTrigPoints(poly, p[0], p[2], p[1], h[0], h[2], h[1], low, high);
        AddTrigPoints(poly, p[1], p[0], p[2], h[1], h[0], h[2], low, high);
        AddTrigPoints(poly, p[2], p[1], p[0], h[2], h[1], h[0], low, high);
        for (size_t i = 2; i < poly.size(); ++i)
            e.AddTriangle(D3DXVECTOR2(poly[0].x, poly[0].y), D3DXVECTOR2(poly[i - 1].x, poly[i - 1].y),
                          D3DXVECTOR2(poly[i].x, poly[i].y), owner);
        return;
    }
    YOK::Point halves[2][3];
    // Halves the longest edge, preferring e01 and then e02 on ties; both halves keep the opposite
    // corner first.
    if (e01 >= e02 && e01 >= e12)
    {
        const YOK::Point m = Midpoint(p[0], p[1]);
        halves[0][0] = p[2], halves[0][1] = m, halves[0][2] = p[0];
        halves[1][0] = p[2], halves[1][1] = m, halves[1][2] = p[1];
    }
    else if (e02 >= e12)
    {
        const YOK::Point m = Midpoint(p[0], p[2]);
        halves[0][0] = p[1], halves[0][1] = m, halves[0][2] = p[0];
        halves[1][0] = p[1], halves[1][1] = m, halves[1][2] = p[2];
    }
    else
    {
        const YOK::Point m = Midpoint(p[1], p[2]);
        halves[0][0] = p[0], halves[0][1] = m, halves[0][2] = p[1];
        halves[1][0] = p[0], halves[1][1] = m, halves[1][2] = p[2];
    }
    CapTriangle(owner, e, halves[0], terrain, low, high, depth + 1);
    CapTriangle(owner, e, halves[1], terrain, low, high, depth + 1);
}

template void CapTriangle<EnumCollectObstacles>(GameObject*, EnumCollectObstacles&, const YOK::Point*,
                                                const Terrain*, float, float, int);

// Adds the object's collision surfaces, clipped to the band from 5 below to 200 above the ground,
// when the area accepts the object's world surface box. It then adds a unit circle if a unit class
// name is set, the object's class inherits from it and the optional script filter keeps it.
EEnumerationStatus EnumCollectObstacles::Object(GameObject* obj)
{
    if ((obj->GetEnumFlags() & efTemplate) != 0)
        return esContinue;
    Entity* entity = obj->GetEntity();
    if (entity == nullptr)
        return esContinue;
    YOK::Box local, world;
    int kinds = 0;
    entity->GetSurfacesBoundBox(obj->GetState(), local, kinds);
    obj->GetRelativeBox(local, world);
    if (m_pArea->IsInsideBox(world) != 0)
    {
        std::vector<Entity::Surface> surfaces;
        obj->GetRelativeSurfaces(kCollisionKind, surfaces);
        for (const Entity::Surface& s : surfaces)
            CapTriangle(obj, *this, s.corners, m_pTerrain, -5.0f, 200.0f, 0);
    }

    // With no unit class name, only surfaces are collected.
    if (m_unitClass.c_str() == nullptr || m_unitClass.c_str()[0] == '\0')
        return esContinue;
    const CStaticClass* cls = obj->GetClass();
    if (cls == nullptr || !ClassManager::IsHeirOf(cls->m_ClassName, m_unitClass))
        return esContinue;
    if (m_pFilterL != nullptr)
    {
        lua_State* L = m_pFilterL;
        if ((cls->m_nClassFlags & cfLuaObject) == 0)
            return esContinue;
        // The filter function must be on top of the stack. It is copied so that lua_pcall consumes
        // the copy and the original stays in place for the next object. Only objects of classes
        // flagged cfLuaObject can be passed to it.
        lua_pushvalue(L, -1);
        PushLuaObject(L, obj);
        if (lua_pcall(L, 1, 1, 0) != 0)
        {
            // A failing filter prints its message and leaves the object out, then pops the message
            // so the stack stays balanced.
            const char* message = lua_tostring(L, -1);
            ConsoleError(message != nullptr ? message : "(filter error)");
            lua_pop(L, 1);
            return esContinue;
        }
        const bool keep = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        if (!keep)
            return esContinue;
    }
    const YOK::Point p = obj->GetVisualPos(obj->GetTime(), false);
    // An object standing exactly at the query point is left out, which keeps the mover out of its
    // own obstacles.
    if (p == YOK::Point(m_x, m_y, m_z))
        return esContinue;
    const int r = obj->GetRadius();
    if (m_pArea->IsInsideBox(Box2D(Wrap(int64_t(p.x) - r), Wrap(int64_t(p.y) - r), Wrap(int64_t(p.x) + r),
                                   Wrap(int64_t(p.y) + r))) == 0)
        return esContinue;
    // Circles use the same tenfold scale as the obstacle triangles.
    m_pCircles->push_back(Circlef{float(p.x) * 10, float(p.y) * 10, float(r) * 10, obj});
    return esContinue;
}

// Samples terrain vertices every 200 units over the area's bounding box. Each vertex takes the
// higher of the height map and the walkable surface height, and its water height is read with x
// and y clamped to the map size. Each cell is split along the (i,j)–(i+1,j+1) diagonal. A half
// becomes an obstacle when one of its edges to the off-diagonal corner rises more than 200, when
// the diagonal rises more than 282.8, or when the average water height of its corners exceeds
// their average ground height by more than 60.
void CollectTerrainPolygons(Realm* realm, IMapArea& area, std::vector<Surfacef>& triangles)
{
    if (realm == nullptr)
        realm = CurrentRealm();
    const Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    if (terrain == nullptr || terrain->GetWidth() < 2 || terrain->GetHeight() < 2)
        return;
    const int W = terrain->GetWidth(), H = terrain->GetHeight();
    const YOK::Box box = area.GetBoundingBox();
    // Heights exist for vertices 0..W-1 and 0..H-1 only.
    const int i0 = std::max(0, box.min.x / 200),
              i1 = int(std::min<int64_t>(W - 1, (int64_t(box.max.x) + 199) / 200));
    const int j0 = std::max(0, box.min.y / 200),
              j1 = int(std::min<int64_t>(H - 1, (int64_t(box.max.y) + 199) / 200));
    if (i0 > i1 || j0 > j1)
        return;
    const int cols = i1 - i0 + 1, rows = j1 - j0 + 1;
    std::vector<float> z(size_t(cols) * rows), w(size_t(cols) * rows);
    const unsigned short* base = terrain->GetHeightMap();
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
        {
            const YOK::Point p(200 * i, 200 * j, kGround);
            const int walk = WalkableSurfaces::GetHeight(p, nullptr, false);
            const size_t k = size_t(j - j0) * cols + (i - i0);
            z[k] = float(std::max<int>(base[size_t(j) * W + i], walk));
            w[k] = float(terrain->GetWaterHeight(YOK::Point(std::min(p.x, terrain->GetSizeX() - 1),
                                                            std::min(p.y, terrain->GetSizeY() - 1), 0)));
        }
    auto at = [&](const std::vector<float>& v, int i, int j) { return v[size_t(j - j0) * cols + (i - i0)]; };
    // Corners are given in world units times 10, matching AddTriangle.
    auto corner = [](int i, int j) { return D3DXVECTOR2(float(200 * i * 10), float(200 * j * 10)); };
    for (int j = j0; j < j1; ++j)
        for (int i = i0; i < i1; ++i)
        {
            // Each cell's box is grown by 1 on every side before the area test.
            if (area.IsInsideBox(Box2D(200 * i - 1, 200 * j - 1, 200 * (i + 1) + 1, 200 * (j + 1) + 1)) == 0)
                continue;
            const float z00 = at(z, i, j), z10 = at(z, i + 1, j), z01 = at(z, i, j + 1),
                        z11 = at(z, i + 1, j + 1);
            const float w00 = at(w, i, j), w10 = at(w, i + 1, j), w01 = at(w, i, j + 1),
                        w11 = at(w, i + 1, j + 1);
            // A steep diagonal makes both halves of the cell obstacles.
            const bool diagonal = std::fabs(double(z11) - double(z00)) > 282.8;
            if (std::fabs(z01 - z00) > 200 || std::fabs(z01 - z11) > 200 || diagonal ||
                (w00 + w01 + w11) / 3 > (z00 + z01 + z11) / 3 + 60)
                triangles.push_back(
                    Surfacef{{corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)}, nullptr});
            if (std::fabs(z10 - z00) > 200 || std::fabs(z10 - z11) > 200 ||
                (w00 + w10 + w11) / 3 > (z00 + z10 + z11) / 3 + 60 || diagonal)
                triangles.push_back(
                    Surfacef{{corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)}, nullptr});
        }
}

// Divides the positions by scale into map units and builds line areas from p1 to p2. Their width
// is radius/scale plus move length/scale, plus 1500 for objects and 200 for terrain, capped at
// INT32_MAX. For example, scale 10, radius 50 and move length 300 give 35, so the object area is
// 1535 wide and the terrain area 235 wide. No realm, or a scale of 0 or less, collects nothing.
void CollectSurfaces(YOK::Point& pos, YOK::Point& move, int scale, int radius,
                     std::vector<Surfacef>& triangles, std::vector<Circlef>& circles, bool units,
                     lua_State* L, bool hasFilter, YOK::StrID unitClass)
{
    Realm* realm = CurrentRealm();
    if (realm == nullptr || scale <= 0)
        return;
    const int a = scale;
    const uint32_t length = MoveLength(move);
    auto divZ = [a](int z) { return z == kGround ? kGround : z / a; };
    const YOK::Point p1(pos.x / a, pos.y / a, divZ(pos.z));
    // The end height stays kGround if either the start or the move has it.
    const int endZ = pos.z == kGround || move.z == kGround ? kGround : Wrap((int64_t(pos.z) + move.z) / a);
    const YOK::Point p2(Wrap((int64_t(pos.x) + move.x) / a), Wrap((int64_t(pos.y) + move.y) / a), endZ);
    const int64_t width = int64_t(radius / a) + int64_t(length / uint32_t(a));

    if (IMap* map = realm->GetMap())
    {
        std::unique_ptr<IMapArea> area(
            Map::CreateMapAreaLine(p1, p2, int(std::min<int64_t>(width + 1500, INT32_MAX))));
        EnumCollectObstacles e;
        e.m_pArea = area.get();
        e.m_pTriangles = &triangles;
        e.m_pCircles = &circles;
        e.m_x = pos.x / a;
        e.m_y = pos.y / a;
        e.m_z = pos.z;
        e.m_unitClass = units ? UnitClassID() : unitClass;
        e.m_pFilterL = hasFilter ? L : nullptr;
        e.m_pTerrain = realm->GetTerrain();
        map->Enum(area.get(), &e);
    }
    std::unique_ptr<IMapArea> terrainArea(
        Map::CreateMapAreaLine(p1, p2, int(std::min<int64_t>(width + 200, INT32_MAX))));
    CollectTerrainPolygons(realm, *terrainArea, triangles);
}

// ---------------------------------------------------------------------------------------------------------------
// Sweep

bool CheckCircle(const D3DXVECTOR2& from, float r, D3DXVECTOR2& to, D3DXVECTOR2& dir, const D3DXVECTOR2& c,
                 float radius)
{
    // The mover's radius is added to the obstacle's. A hit needs the swept end to lie inside that
    // larger circle. The end then moves to the line crossing nearer to from, and dir becomes the
    // tangent at the new end, perpendicular to centre→end. When the line misses the circle, the
    // end is left where it was but the hit still counts.
    const float R = r + radius;
    if (Len(Sub(to, c)) > R)
        return false;
    D3DXVECTOR2 plus, minus;
    if (LineCircle(from, to, c, R, plus, minus) > 0)
        to = NotNear(plus, from, minus) ? minus : plus;
    dir = D3DXVECTOR2(c.y - to.y, to.x - c.x);
    return true;
}

// Treats the corner as a circle of radius r and needs a crossing inside the bounding box of
// from→to, taking the nearer crossing if there are two. The end is then pulled back until it is at
// least r+5 from the corner. If less than 10 of the path is left, the mover stays at from.
bool CheckVertex(const D3DXVECTOR2& from, float r, D3DXVECTOR2& to, D3DXVECTOR2& dir, const D3DXVECTOR2& v)
{
    D3DXVECTOR2 plus, minus;
    if (!(LineCircle(from, to, v, r, plus, minus) > 0))
        return false;
    const float x0 = std::min(from.x, to.x), x1 = std::max(from.x, to.x);
    const float y0 = std::min(from.y, to.y), y1 = std::max(from.y, to.y);
    auto within = [&](const D3DXVECTOR2& p) { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; };
    const bool a = within(plus), b = within(minus);
    if (!a && !b)
        return false;
    to = a && b ? (NotNear(plus, from, minus) ? minus : plus) : (a ? plus : minus);
    const float L = PullBack(from, to, [&](const D3DXVECTOR2& p) { return Len(Sub(p, v)) >= r + 5; });
    if (L < 10)
        to = from;
    dir = D3DXVECTOR2(v.y - to.y, to.x - v.x);
    return true;
}

bool CheckEdge(const D3DXVECTOR2& from, float r, D3DXVECTOR2& to, D3DXVECTOR2& dir, const D3DXVECTOR2& a,
               const D3DXVECTOR2& b)
{
    // n is the edge's normal scaled to length r. The sweep is cut at the edge line shifted by +n
    // and again at the one shifted by −n, and the second test uses the already shortened end.
    D3DXVECTOR2 n(b.y - a.y, -(b.x - a.x));
    const float nl = Len(n);
    if (nl > 0)
        n = Mul(n, r / nl);
    bool crossed = false;
    D3DXVECTOR2 hit;
    if (SegmentCrossing(from, to, Add(a, n), Add(b, n), hit))
    {
        to = hit;
        crossed = true;
    }
    if (SegmentCrossing(from, to, Sub(a, n), Sub(b, n), hit))
    {
        to = hit;
        crossed = true;
    }
    // An end closer than r+1 to the edge is pulled back. With 10 or less of the path left, the
    // mover stays at from; a far end with no crossing is no hit.
    if (DistToSegment(to, a, b) < r + 1)
    {
        const float L =
            PullBack(from, to, [&](const D3DXVECTOR2& p) { return DistToSegment(p, a, b) >= r + 1; });
        if (L <= 10)
            to = from;
    }
    else if (!crossed)
        return false;
    // Sliding follows the edge direction, a−b.
    dir = Sub(a, b);
    return true;
}

// Each test narrows `to` further, so the final `to` is the nearest stop over all obstacles. The
// indices name the last obstacle that shortened the path, and the other index is -1. The cull box
// is computed once from the original end, grown by radius+2.
bool Collide(const D3DXVECTOR2& from, float radius, D3DXVECTOR2& to, D3DXVECTOR2& slideDir,
             int& triangleIndex, int& circleIndex, const std::vector<Surfacef>& triangles,
             std::vector<Circlef>& circles)
{
    triangleIndex = circleIndex = -1;
    const int grow = TruncD(radius) + 2;
    const YOK::Box sweep = Box2D(Wrap(int64_t(std::min(TruncD(from.x), TruncD(to.x))) - grow),
                                 Wrap(int64_t(std::min(TruncD(from.y), TruncD(to.y))) - grow),
                                 Wrap(int64_t(std::max(TruncD(from.x), TruncD(to.x))) + grow),
                                 Wrap(int64_t(std::max(TruncD(from.y), TruncD(to.y))) + grow));
    bool stopped = false;
    for (size_t i = 0; i < triangles.size(); ++i)
    {
        const Surfacef& t = triangles[i];
        int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
        for (const D3DXVECTOR2& p : t.p)
        {
            x0 = std::min(x0, TruncD(p.x));
            y0 = std::min(y0, TruncD(p.y));
            x1 = std::max(x1, TruncD(p.x));
            y1 = std::max(y1, TruncD(p.y));
        }
        // Triangles whose bounding box, grown by 1, misses the sweep box are skipped.
        if (sweep.Box2D_Intersect(Box2D(Wrap(int64_t(x0) - 1), Wrap(int64_t(y0) - 1), Wrap(int64_t(x1) + 1),
                                        Wrap(int64_t(y1) + 1))) == 0)
            continue;
        bool hit = false;
        for (const D3DXVECTOR2& p : t.p)
            hit |= CheckVertex(from, radius, to, slideDir, p);
        hit |= CheckEdge(from, radius, to, slideDir, t.p[0], t.p[1]);
        hit |= CheckEdge(from, radius, to, slideDir, t.p[0], t.p[2]);
        hit |= CheckEdge(from, radius, to, slideDir, t.p[1], t.p[2]);
        if (hit)
        {
            triangleIndex = int(i);
            circleIndex = -1;
            stopped = true;
        }
    }
    for (size_t i = 0; i < circles.size(); ++i)
    {
        const Circlef& c = circles[i];
        if (sweep.Box2D_Intersect(Box2D(TruncD(c.x - c.radius), TruncD(c.y - c.radius),
                                        TruncD(c.x + c.radius), TruncD(c.y + c.radius))) == 0)
            continue;
        if (!CheckCircle(from, radius, to, slideDir, D3DXVECTOR2(c.x, c.y), c.radius))
            continue;
        triangleIndex = -1;
        circleIndex = int(i);
        const float d = Len(Sub(to, from));
        // A circle hit backs off 1 unit along the path; if 1 or less remains, it ends at from and
        // returns at once without testing later circles.
        if (d <= 1)
        {
            to = from;
            return true;
        }
        to = Add(from, Mul(Sub(to, from), (d - 1) / d));
        stopped = true;
    }
    return stopped;
}

// A point is blocked when it lies within radius of any triangle edge, or inside a triangle whose
// three corners are distinct; an empty list is passable.
bool IsPassable(const D3DXVECTOR2& p, float radius, const std::vector<Surfacef>& triangles)
{
    for (const Surfacef& t : triangles)
    {
        if (DistToSegment(p, t.p[0], t.p[1]) < radius || DistToSegment(p, t.p[0], t.p[2]) < radius ||
            DistToSegment(p, t.p[1], t.p[2]) < radius)
            return false;
        const bool degenerate = (t.p[0].x == t.p[1].x && t.p[0].y == t.p[1].y) ||
                                (t.p[0].x == t.p[2].x && t.p[0].y == t.p[2].y) ||
                                (t.p[1].x == t.p[2].x && t.p[1].y == t.p[2].y);
        auto f = [](const D3DXVECTOR2& v) { return YOK::Pointf{v.x, v.y, 0}; };
        if (!degenerate && YOK::Math3D::PointInTriangle(f(p), f(t.p[0]), f(t.p[1]), f(t.p[2])))
            return false;
    }
    return true;
}

// Unlike Collide, this returns at the first circle hit in list order, which need not be the
// nearest; the cull box grows by radius+1.
bool CollideUnits(const D3DXVECTOR2& from, float radius, D3DXVECTOR2& to, D3DXVECTOR2& slideDir,
                  int& circleIndex, std::vector<Circlef>& circles)
{
    circleIndex = -1;
    const int grow = TruncD(radius) + 1;
    const YOK::Box sweep = Box2D(Wrap(int64_t(std::min(TruncD(from.x), TruncD(to.x))) - grow),
                                 Wrap(int64_t(std::min(TruncD(from.y), TruncD(to.y))) - grow),
                                 Wrap(int64_t(std::max(TruncD(from.x), TruncD(to.x))) + grow),
                                 Wrap(int64_t(std::max(TruncD(from.y), TruncD(to.y))) + grow));
    for (size_t i = 0; i < circles.size(); ++i)
    {
        const Circlef& c = circles[i];
        if (sweep.Box2D_Intersect(Box2D(TruncD(c.x - c.radius), TruncD(c.y - c.radius),
                                        TruncD(c.x + c.radius), TruncD(c.y + c.radius))) == 0)
            continue;
        if (CheckCircle(from, radius, to, slideDir, D3DXVECTOR2(c.x, c.y), c.radius))
        {
            circleIndex = int(i);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Script functions

namespace
{

// The leading arguments with units as a boolean, else as a class name; the error text or null.
template <class... T> const char* ReadWithUnits(lua_State* L, bool& units, YOK::StrID& unitClass, T&... lead)
{
    // Tries the lead arguments followed by a boolean. On failure, units is reset to false and a
    // class name is tried in that place, and the error of the second attempt is returned.
    if (TLuaParams<T..., bool>(false, L, lead..., units).IsOK())
        return nullptr;
    units = false;
    return TLuaParams<T..., YOK::StrID>(false, L, lead..., unitClass).GetError();
}

// Arguments are pos, radius, move, scale, then units as a boolean or a class name, then slide. An
// optional float container can follow as argument 7 and a filter function as argument 8. Without a
// realm, pos comes back unchanged.
int l_Collide(lua_State* L)
{
    YOK::Point pos, move;
    int radius = 0, scale = 0;
    bool units = false, slide = false;
    YOK::StrID unitClass;
    bool ok = TLuaParams<YOK::Point, int, YOK::Point, int, bool, bool>(false, L, pos, radius, move, scale,
                                                                       units, slide)
                  .IsOK();
    if (!ok)
    {
        units = false;
        TLuaParams<YOK::Point, int, YOK::Point, int, YOK::StrID, bool> second(false, L, pos, radius, move,
                                                                              scale, unitClass, slide);
        if (!second.IsOK())
        {
            LuaError(L, second.GetError(), 1);
            return PushZeroPoint(L);
        }
    }
    if (scale <= 0)
    {
        LuaError(L, "scale must be above 0", 1);
        return PushZeroPoint(L);
    }
    if (CurrentRealm() == nullptr)
        return LuaPushValue(L, pos);

    float local[3] = {float(pos.x), float(pos.y), float(pos.z)};
    float* container = Container(L, 7);
    if (container == nullptr)
        container = local;
    const bool hasFilter = lua_gettop(L) >= 8 && lua_isfunction(L, 8);
    // Cutting the stack at the filter leaves it on top, where EnumCollectObstacles expects it; it
    // is popped once collection ends.
    if (hasFilter)
        lua_settop(L, 8);

    std::vector<Surfacef> triangles;
    std::vector<Circlef> circles;
    CollectSurfaces(pos, move, scale, radius, triangles, circles, units, L, hasFilter, unitClass);
    if (hasFilter)
        lua_pop(L, 1);

    D3DXVECTOR2 rp(float(pos.x), float(pos.y));
    const D3DXVECTOR2 kept(container[0], container[1]);
    // Reuses the container's float position when it is within 3·scale of pos, so fractions carry
    // across calls. For example, with scale 10, pos (100,200) and container (101.4,200.2), the
    // distance of about 1.4 is under 30, so the container position is used.
    if (Len(Sub(kept, rp)) < 3.0f * float(scale))
        rp = kept;
    const D3DXVECTOR2 mv(float(move.x), float(move.y));
    D3DXVECTOR2 target = Add(rp, mv);
    ShrinkTouching(circles, rp, float(radius));

    D3DXVECTOR2 dir(0, 0);
    int ti = -1, ci = -1;
    const float sweepRadius = float(radius) * float(scale);
    const bool stopped = Collide(rp, sweepRadius, target, dir, ti, ci, triangles, circles);
    GameObject* owner = nullptr;
    // Terrain triangles carry no owner, so a stop on terrain returns only the point.
    if (ci != -1)
        owner = circles[size_t(ci)].owner;
    else if (ti != -1)
        owner = triangles[size_t(ti)].owner;

    D3DXVECTOR2 end = target;
    if (slide && stopped)
    {
        // k is the cosine between the slide direction and the move, and d is how far the mover
        // got. t is the larger root of t² + 2dk·t + d² − L2² = 0, so the slid end lies as far from
        // rp as the full move would. For example, if d = 0 and k = 0, then t = L2 and the whole
        // move length is spent along the slide.
        const float L2 = Len(mv), d = Len(Sub(target, rp)), dl = Len(dir);
        const float k = dl > 0 && L2 > 0 ? Dot2(dir, mv) / (dl * L2) : 0;
        const float disc = 4 * k * k * d * d - 4 * (d * d - L2 * L2);
        if (disc >= 0 && dl > 0)
        {
            const float root = std::sqrt(disc);
            const float t = std::max((-2 * d * k + root) / 2, (-2 * d * k - root) / 2);
            // Flips the tangent to point along the move, so sliding never goes backward.
            if (k < 0)
                dir = Mul(dir, -1);
            D3DXVECTOR2 n;
            D3DXVec2Normalize(&n, &dir);
            D3DXVECTOR2 p = Add(target, Mul(n, t));
            D3DXVECTOR2 ignoredDir;
            int ignoredT = -1, ignoredC = -1;
            // The slid path is swept once more and only shortened; its own stop is not slid again.
            Collide(target, sweepRadius, p, ignoredDir, ignoredT, ignoredC, triangles, circles);
            end = p;
        }
    }
    else if (!IsPassable(target, float(radius), triangles))
    {
        // When not sliding and the end is blocked, the sweep is redone from the full move with the
        // unscaled radius.
        target = Add(rp, mv);
        Collide(rp, float(radius), target, dir, ti, ci, triangles, circles);
        end = target;
    }

    // The point is pushed truncated at ground level, and the float end is stored in the container
    // for the next call. Three results are returned when an obstacle has an owner: the point, true
    // for a triangle stop or false for a circle stop, and the owner.
    PushGroundPoint(L, end.x, end.y);
    container[0] = end.x;
    container[1] = end.y;
    container[2] = 0;
    if (owner == nullptr)
        return 1;
    lua_pushboolean(L, ci == -1 ? 1 : 0);
    LuaPushValue(L, owner);
    return 3;
}

// Walks the move over the 50-unit pass grid. An end in the same cell as the start, including the
// height index, is returned as it is.
int l_CollidePF(lua_State* L)
{
    YOK::Point pos, move;
    TLuaParams<YOK::Point, YOK::Point> params(L, pos, move);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return PushZeroPoint(L);
    }
    Realm* realm = CurrentRealm();
    const Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    if (terrain == nullptr)
        return LuaPushValue(L, pos);
    const bool ground = pos.z == kGround || move.z == kGround;
    const YOK::Point end(Wrap(int64_t(pos.x) + move.x), Wrap(int64_t(pos.y) + move.y),
                         ground ? kGround : Wrap(int64_t(pos.z) + move.z));
    if (end.x / 50 == pos.x / 50 && end.y / 50 == pos.y / 50 && CellIndexOf(end.z) == CellIndexOf(pos.z))
        return LuaPushValue(L, end);
    auto endOrPos = [&]()
    { return LuaPushValue(L, CellPassable(terrain, end.x / 50, end.y / 50) ? end : pos); };

    // step is the distance along the move while the major axis advances 50: sqrt(50² + (50·m/M)²).
    // For example, a move of (100,50) gives q = 25 and sqrt(3125), about 55.9, before integer
    // rounding.
    const int64_t L2 = YOK::Sqrt64(uint64_t(int64_t(move.x) * move.x) + uint64_t(int64_t(move.y) * move.y));
    const int64_t M = std::max(std::abs(int64_t(move.x)), std::abs(int64_t(move.y)));
    const int64_t m = std::min(std::abs(int64_t(move.x)), std::abs(int64_t(move.y)));
    int64_t step = 50;
    if (M != 0)
    {
        const int64_t q = m * 50 / M;
        step = YOK::Sqrt(unsigned(q * q + 2500));
    }
    // A move shorter than one step is not sampled; it returns the end if the end's cell is
    // passable, else pos.
    if (step > L2)
        return endOrPos();
    int pcx = pos.x / 50, pcy = pos.y / 50;
    for (int64_t k = step; k <= L2; k += step)
    {
        const int x = Wrap(pos.x + int64_t(move.x) * k / L2), y = Wrap(pos.y + int64_t(move.y) * k / L2);
        const int cx = x / 50, cy = y / 50;
        bool stop = !CellPassable(terrain, cx, cy);
        // A diagonal cell change is blocked when both side cells are blocked, which stops the path
        // from slipping through a corner.
        if (!stop && cx != pcx && cy != pcy)
        {
            const int dx = cx - pcx, dy = cy - pcy;
            stop = !CellPassable(terrain, pcx + dx, pcy) && !CellPassable(terrain, pcx, pcy + dy);
        }
        if (stop)
        {
            // Stops at the previous sample, so a block at the first sample returns pos itself.
            const int64_t back = k - step;
            const int z = ground ? kGround : Wrap(pos.z + int64_t(move.z) * back / L2);
            return LuaPushValue(L, YOK::Point(Wrap(pos.x + int64_t(move.x) * back / L2),
                                              Wrap(pos.y + int64_t(move.y) * back / L2), z));
        }
        pcx = cx;
        pcy = cy;
    }
    return endOrPos();
}

// Arguments are an object list, pos, radius, move and slide, and the result is an offset from pos
// at ground level, not an absolute point. On a bad argument, the number 0 is pushed instead.
int l_CollideUnits(lua_State* L)
{
    std::vector<GameObject*> objects;
    YOK::Point pos, move;
    int radius = 0;
    bool slide = false;
    TLuaParams<std::vector<GameObject*>, YOK::Point, int, YOK::Point, bool> params(L, objects, pos, radius,
                                                                                   move, slide);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        lua_pushnumber(L, 0);
        return 1;
    }
    const double length = double(MoveLength(move));
    std::vector<Circlef> circles;
    for (GameObject* obj : objects)
    {
        if (obj == nullptr || (obj->GetEnumFlags() & efCollision) == 0 ||
            (obj->GetEnumFlags() & efTemplate) != 0 || obj->GetEntity() == nullptr)
            continue;
        const YOK::Point p = obj->GetVisualPos(obj->GetTime(), false);
        if (p == pos)
            continue;
        const int64_t h = obj->GetMemberInt(CollisionHeightID());
        // An object is kept only when pos.z is within 24 of its base or of its top, where the top
        // is the base plus its collision_height member.
        if (std::abs(int64_t(pos.z) - p.z) > 24 && std::abs(int64_t(pos.z) - (int64_t(p.z) + h)) > 24)
            continue;
        const int r = obj->GetRadius();
        circles.push_back(Circlef{float(p.x) * 10, float(p.y) * 10, float(r) * 10, obj});
    }
    const D3DXVECTOR2 start(float(pos.x), float(pos.y));
    ShrinkTouching(circles, start, float(radius));
    const D3DXVECTOR2 mv(float(move.x), float(move.y));
    D3DXVECTOR2 target = Add(start, mv);
    D3DXVECTOR2 dir(0, 0);
    int ci = -1;
    const bool hit = CollideUnits(start, float(radius), target, dir, ci, circles);
    if (slide && hit)
    {
        const double dl = Len(dir);
        const double cosine = dl > 0 && length > 0 ? double(Dot2(dir, mv)) / (length * dl) : 0.0;
        if (cosine < 0)
            dir = Mul(dir, -1);
        // The part of the move left after the stop continues along the tangent and is rounded to
        // whole units; a 100-unit move stopped after 40 slides 60.
        const float t = float(length) - Len(Sub(target, start));
        D3DXVECTOR2 n(0, 0);
        if (dl > 0)
            D3DXVec2Normalize(&n, &dir);
        D3DXVECTOR2 p = Add(target, Mul(n, t));
        p = D3DXVECTOR2(std::floor(p.x + 0.5f), std::floor(p.y + 0.5f));
        D3DXVECTOR2 ignoredDir;
        int ignored = -1;
        CollideUnits(target, float(radius), p, ignoredDir, ignored, circles);
        return PushGroundPoint(L, double(p.x) - start.x, double(p.y) - start.y);
    }
    return PushGroundPoint(L, double(target.x) - start.x, double(target.y) - start.y);
}

// Arguments are pos, radius, move, then units or a class name, with an optional filter function as
// argument 6. Obstacles are collected without scaling and without terrain polygons. Positions are
// then tried from the target back toward the start in 500-unit steps, and the first one that lies
// on the map and is passable wins. The result is an offset from pos.
int l_GetTeleportPoint(lua_State* L)
{
    YOK::Point pos, move;
    int radius = 0;
    bool units = false;
    YOK::StrID unitClass;
    if (const char* error = ReadWithUnits(L, units, unitClass, pos, radius, move))
    {
        LuaError(L, error, 1);
        return PushZeroPoint(L);
    }
    Realm* realm = CurrentRealm();
    const Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    if (realm == nullptr)
        return PushGroundPoint(L, 0, 0);
    const bool hasFilter = lua_gettop(L) >= 6 && lua_isfunction(L, 6);
    if (hasFilter)
        lua_settop(L, 6);
    std::vector<Surfacef> triangles;
    std::vector<Circlef> circles;
    const uint32_t length = MoveLength(move);
    if (IMap* map = realm->GetMap())
    {
        const bool ground = pos.z == kGround || move.z == kGround;
        const YOK::Point to(Wrap(int64_t(pos.x) + move.x), Wrap(int64_t(pos.y) + move.y),
                            ground ? kGround : Wrap(int64_t(pos.z) + move.z));
        // The line area is the move length plus radius plus 1000 wide, clamped to 0..INT32_MAX.
        const int64_t width = int64_t(length) + radius + 1000;
        std::unique_ptr<IMapArea> area(
            Map::CreateMapAreaLine(pos, to, int(std::clamp<int64_t>(width, 0, INT32_MAX))));
        EnumCollectObstacles e;
        e.m_pArea = area.get();
        e.m_pTriangles = &triangles;
        e.m_pCircles = &circles;
        e.m_x = pos.x;
        e.m_y = pos.y;
        e.m_z = pos.z;
        e.m_unitClass = units ? UnitClassID() : unitClass;
        e.m_pFilterL = hasFilter ? L : nullptr;
        e.m_pTerrain = terrain;
        map->Enum(area.get(), &e);
    }
    if (hasFilter)
        lua_pop(L, 1);
    const D3DXVECTOR2 start(float(pos.x), float(pos.y));
    const D3DXVECTOR2 target = Add(start, D3DXVECTOR2(float(move.x), float(move.y)));
    ShrinkTouching(circles, start, float(radius));
    const float d = Len(Sub(target, start));
    D3DXVECTOR2 p = start;
    if (d >= 0.001f)
    {
        const int w = terrain != nullptr ? terrain->GetSizeX() : 0,
                  h = terrain != nullptr ? terrain->GetSizeY() : 0;
        // A distance of 1200 tries 1200, 700 and 200. If none passes, p stays at the last sample
        // tried rather than at the start, and without terrain no sample lies on the map.
        for (float len = d; len >= 0; len -= 500)
        {
            p = Add(start, Mul(Sub(target, start), len / d));
            const int ix = TruncD(p.x), iy = TruncD(p.y);
            if (ix >= 0 && ix < w && iy >= 0 && iy < h && IsPassable(p, float(radius), triangles))
                break;
        }
    }
    return PushGroundPoint(L, double(p.x) - start.x, double(p.y) - start.y);
}

int l_CollideRealPosContainer(lua_State* L)
{
    // A new container holds three floats set to zero; it gets no metatable.
    auto* p = static_cast<float*>(lua_newuserdata(L, 3 * sizeof(float)));
    p[0] = p[1] = p[2] = 0;
    return 1;
}

int l_CloneRealPosContainer(lua_State* L)
{
    // Clones only when the single argument is a valid container; otherwise nothing is returned.
    const float* src = lua_gettop(L) == 1 ? Container(L, 1) : nullptr;
    if (src == nullptr)
        return 0;
    auto* p = static_cast<float*>(lua_newuserdata(L, 3 * sizeof(float)));
    std::memcpy(p, src, 3 * sizeof(float));
    return 1;
}

int l_RealPosContainerToString(lua_State* L)
{
    // An invalid argument gives an empty string; otherwise the three floats are written with four
    // decimals each.
    const float* p = lua_gettop(L) == 1 ? Container(L, 1) : nullptr;
    if (p == nullptr)
    {
        lua_pushstring(L, "");
        return 1;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%.4f, %.4f, %.4f", double(p[0]), double(p[1]), double(p[2]));
    lua_pushstring(L, text);
    return 1;
}

const luaL_Reg s_CollisionFuncss[] = {{"Collide", l_Collide},
                                      {"CollidePF", l_CollidePF},
                                      {"CollideUnits", l_CollideUnits},
                                      {"CollideEllipsoid", l_CollideEllipsoid},
                                      {"CollideSphere", l_CollideSphere},
                                      {"CollideSphereAndObject", l_CollideSphereAndObject},
                                      {"CollideRealPosContainer", l_CollideRealPosContainer},
                                      {"CloneRealPosContainer", l_CloneRealPosContainer},
                                      {"RealPosContainerToString", l_RealPosContainerToString},
                                      {"GetTeleportPoint", l_GetTeleportPoint},
                                      {nullptr, nullptr}};

} // namespace

void LoadCollisionFuncs(lua_State* L)
{
    // With a null library name, luaL_openlib fills the table on top of the stack, here the
    // globals, which is then popped.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_openlib(L, nullptr, s_CollisionFuncss, 0);
    lua_pop(L, 1);
}

} // namespace ZEK
