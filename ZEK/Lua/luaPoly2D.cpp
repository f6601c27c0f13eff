/*
 * Script functions that read a polygon, call a YOK 2D routine on it and push the result back. A
 * polygon can be a point list, or an object list that is turned into the objects' drawn positions.
 * Bad arguments are passed to Report; depending on the function, the result is then nothing, false
 * or an empty list. The same file holds the passability hull, which samples terrain passability
 * over a box and feeds boundary samples into the convex hull. It also holds small helpers for
 * comparing objects and distances, setting walk state and facing, and filtering text by
 * characters.
 */
#include "luaPoly2D.h"

#include "LuaCTypes.h"
#include "crMath.h"
#include "crPoly2D.h"
#include "dtUTF8.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "luaLineOfSight.h"
#include "luaPoint.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekSessionHelpers.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace ZEK
{

namespace
{

using YOK::Point;

// A point list, or an object list standing for the objects' drawn positions.
bool ReadPoly(lua_State* L, int index, std::vector<Point>& out)
{
    // Cleared first so that a failed point read leaves nothing behind before the object-list
    // attempt.
    out.clear();
    // A point list is tried first, and an object list only when that read fails.
    if (lua_CheckVectorPoints(L, index, out))
        return true;
    std::vector<GameObject*> objects;
    if (!lua_CheckObjList(L, index, objects))
        return false;
    // Null entries are skipped, so the result can be shorter than the object list and can even be
    // empty while the read still succeeds.
    for (GameObject* o : objects)
        if (o)
            out.push_back(o->GetVisualPos(o->GetTime(), false));
    return true;
}

// Reads the single polygon of the one-argument functions; reports and returns false on any failure.
bool ReadOnePoly(lua_State* L, std::vector<Point>& poly)
{
    // The comma expressions report the error and then yield false, so callers simply return 0
    // results.
    TLuaParams<std::vector<Point>> params(L, poly);
    if (params.GetError())
        return Report(L, params.GetError()), false;
    // An empty point list, or an object list whose entries were all null, is refused here.
    if (poly.empty())
        return Report(L, "not a polygon"), false;
    return true;
}

int PushList(lua_State* L, const std::vector<Point>& points)
{
    return LuaPushValue(L, points);
}

} // namespace

int l_ConvexHull2D(lua_State* L)
{
    std::vector<Point> points;
    // An argument that is neither kind of list gives false without a report. A list that reads but
    // is empty is reported instead.
    if (!ReadPoly(L, 1, points))
    {
        lua_pushboolean(L, false);
        return 1;
    }
    if (points.empty())
        return Report(L, "no points for convex hull");
    std::vector<Point> hull;
    YOK::ConvexHull2D(points.data(), uint32_t(points.size()), hull);
    return PushList(L, hull);
}

int l_IsPointInsidePoly2D(lua_State* L)
{
    Point p;
    GameObject* o = nullptr;
    // When argument 1 is not a point, it is read as an object and the object's drawn position is
    // used. A null object gives false silently.
    if (LuaReadValue(L, 1, p) != nullptr)
    {
        if (const char* error = LuaReadValue(L, 1, o))
        {
            Report(L, error);
            lua_pushboolean(L, false);
            return 1;
        }
        if (!o)
        {
            lua_pushboolean(L, false);
            return 1;
        }
        p = o->GetVisualPos(o->GetTime(), false);
    }
    std::vector<Point> poly;
    // A failed polygon read short-circuits to false, so the point is never tested against an empty
    // array.
    const bool ok = ReadPoly(L, 2, poly) && YOK::IsPointInsidePoly2D(p, poly.data(), uint32_t(poly.size()));
    lua_pushboolean(L, ok);
    return 1;
}

int l_OffsetConvexPoly2D(lua_State* L)
{
    std::vector<Point> poly;
    int distance = 0;
    TLuaParams<std::vector<Point>, int> params(L, poly, distance);
    if (params.GetError())
        return Report(L, params.GetError());
    if (poly.empty())
        return Report(L, "not a polygon");
    std::vector<Point> out;
    YOK::OffsetConvexPoly(poly.data(), uint32_t(poly.size()), distance, out);
    return PushList(L, out);
}

int l_Poly2DGetCenter(lua_State* L)
{
    std::vector<Point> poly;
    if (!ReadOnePoly(L, poly))
        return 0;
    return LuaPushValue(L, YOK::Poly2DGetCenter(poly.data(), uint32_t(poly.size())));
}

int l_Poly2DBoundingCircle(lua_State* L)
{
    std::vector<Point> poly;
    if (!ReadOnePoly(L, poly))
        return 0;
    return LuaPushValue(L, YOK::Poly2DBoundingCircle(poly.data(), uint32_t(poly.size())));
}

int l_Poly2DBoundingBox(lua_State* L)
{
    std::vector<Point> poly;
    if (!ReadOnePoly(L, poly))
        return 0;
    return LuaPushValue(L, YOK::Poly2DBoundingBox(poly.data(), uint32_t(poly.size())));
}

int l_Poly2DCenter(lua_State* L)
{
    std::vector<Point> poly;
    if (!ReadOnePoly(L, poly))
        return 0;
    const Point centre = YOK::Poly2DCenter(poly.data(), uint32_t(poly.size()));
    // The list is counted as one result, so the function returns two values: the polygon, then its
    // centre.
    PushList(L, poly);
    return 1 + LuaPushValue(L, centre);
}

int l_Poly2DTransform(lua_State* L)
{
    const int n = lua_gettop(L);
    std::vector<Point> poly;
    // One to eleven arguments are accepted: the polygon, four numerator/denominator pairs, and a
    // translation.
    if (n < 1 || n > 11)
        return Report(L, FormatArgsNumberError(L, 11));
    if (const char* error = LuaReadValue(L, 1, poly))
        return Report(L, error);
    if (poly.empty())
        return Report(L, "not a polygon");
    // Missing or non-number parts read as 0 over 1, without a report.
    auto number = [&](int i, float def) { return i <= n && lua_isnumber(L, i) ? float(lua_tonumber(L, i)) : def; };
    float m[4];
    // Each matrix entry is the ratio of one argument pair. For example, arguments 2 and 3 given as
    // 3 and 2 make m[0] equal to 1.5, and an omitted pair makes the entry 0.
    for (int k = 0; k < 4; ++k)
        m[k] = number(2 + 2 * k, 0.0f) / number(3 + 2 * k, 1.0f);
    // The translation parts are truncated to whole map units.
    const int tx = int(number(10, 0.0f)), ty = int(number(11, 0.0f));
    YOK::Poly2DTransform(poly.data(), uint32_t(poly.size()), m[0], m[1], m[2], m[3], tx, ty);
    return PushList(L, poly);
}

// Samples the box every step; a passable sample with a neighbour off the map or impassable records that
// neighbour. Only samples on the map can pass, so the walk is clipped to it.
int l_PassabilityConvexHull(lua_State* L)
{
    YOK::Box* box = nullptr;
    std::vector<Point> given;
    int step = 0, pathClass = 0;
    TLuaParams<YOK::Box*, std::vector<Point>, int, int> params(L, box, given, step, pathClass);
    const char* error = params.GetError();
    // Validation stops at the first error, so only one message is reported.
    if (!error && step <= 0)
        error = "\narg 3 - the step must be positive.";
    if (!error && (pathClass < 0 || pathClass >= kPathClassCount))
        error = "\narg 4 - the path class must be 0 to 6.";
    const Terrain* t = CurrentTerrain();
    if (error || !t)
    {
        if (error)
            Report(L, error);
        // When there is no current terrain, an empty list is returned without a report.
        return PushList(L, {});
    }
    const int64_t width = t->GetSizeX(), height = t->GetSizeY();
    auto passable = [&](int64_t x, int64_t y)
    {
        return x >= 0 && y >= 0 && x < width && y < height && t->IsPassable(Point(int(x), int(y)), pathClass);
    };
    // The first sample of the run from `from` (exclusive) that is not below 0.
    auto firstOnMap = [&](int64_t from)
    {
        // The value is lifted to the smallest value of the same step grid that is not negative.
        // For example, from = -25 and step = 10 give -15, then (15 + 9) / 10 * 10 = 20 is added,
        // so sampling starts at 5.
        int64_t v = from + step;
        if (v < 0)
            v += (-v + step - 1) / step * step;
        return v;
    };
    std::vector<Point> points;
    // Sampling runs strictly below max - step and below the map size. Together with the start at
    // min + step, this keeps a margin of one step inside the box on each side.
    const int64_t xEnd = std::min<int64_t>(int64_t(box->max.x) - step, width);
    const int64_t yEnd = std::min<int64_t>(int64_t(box->max.y) - step, height);
    for (int64_t x = firstOnMap(box->min.x); x < xEnd; x += step)
        for (int64_t y = firstOnMap(box->min.y); y < yEnd; y += step)
        {
            if (!passable(x, y))
                continue;
            // The four axis neighbours lie one step away. The first failing neighbour is recorded,
            // so each passable sample adds at most one point.
            const int64_t nx[4] = {x - step, x + step, x, x};
            const int64_t ny[4] = {y, y, y - step, y + step};
            for (int k = 0; k < 4; ++k)
                if (!passable(nx[k], ny[k]))
                {
                    // Neighbours can lie one step beyond the map on either side, so they are
                    // clamped into int range before being stored with an unset height.
                    points.push_back(Point(int(std::clamp<int64_t>(nx[k], INT32_MIN, INT32_MAX)),
                                           int(std::clamp<int64_t>(ny[k], INT32_MIN, INT32_MAX)), YOK::kUnsetZ));
                    break;
                }
        }
    // The given points are merged in so that the hull also covers them.
    points.insert(points.end(), given.begin(), given.end());
    std::vector<Point> hull;
    // With no samples and no given points, the hull stays empty and an empty list is pushed.
    if (!points.empty())
        YOK::ConvexHull2D(points.data(), uint32_t(points.size()), hull);
    return PushList(L, hull);
}

int l_CompTables(lua_State* L)
{
    GameObject* a = nullptr;
    GameObject* b = nullptr;
    // A wrong argument count or a non-object first argument gives 0. A second argument that does
    // not read as an object counts as null.
    if (lua_gettop(L) != 2 || LuaReadValue(L, 1, a) != nullptr)
        return LuaPushValue(L, 0);
    if (LuaReadValue(L, 2, b) != nullptr)
        b = nullptr;
    // The objects are ordered by address, giving -1, 0 or 1, so any two objects compare in a
    // stable order within a run.
    const auto ia = reinterpret_cast<uintptr_t>(a), ib = reinterpret_cast<uintptr_t>(b);
    return LuaPushValue(L, ia < ib ? -1 : ia > ib ? 1 : 0);
}

int l_CompDistances(lua_State* L)
{
    Point p1, p2, p3;
    int factor = 0;
    TLuaParams<Point, Point, Point, int> params(L, p1, p2, p3, factor);
    if (params.GetError())
        return LuaPushValue(L, false);
    auto sq = [](const Point& a, const Point& b)
    {
        const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
        // The squared planar distance is built from 64-bit differences, so coordinates far apart
        // do not overflow 32 bits.
        return uint64_t(dx * dx) + uint64_t(dy * dy);
    };
    // The result tells whether p1 to p2 is shorter than sqrt(factor) times p2 to p3. For example,
    // distances 3 and 2 with factor 4 give 9 < 16, which is true.
    return LuaPushValue(L, sq(p1, p2) < uint64_t(int64_t(factor)) * sq(p2, p3));
}

int l_CheckSetWalkState(lua_State* L)
{
    GameObject* o = nullptr;
    TLuaParams<GameObject*> params(L, o);
    if (params.GetError() || !o)
        return 0;
    // The walk state is taken from the bits of m_userData above the low 16, and it is set only
    // when the object is not already in it.
    const int walk = int(o->m_userData >> 16);
    if (o->GetState() != walk)
        o->SetState(walk, 0, 100, nullptr);
    // The resting flag is cleared whether or not the state changed.
    o->ClearEnumFlags(efResting);
    return 0;
}

// The name keeps its old spelling: scripts call it so.
int l_SetOrientaionTo(lua_State* L)
{
    GameObject* o = nullptr;
    Point target;
    TLuaParams<GameObject*, Point> params(L, o, target);
    if (params.GetError() || !o)
        return 0;
    const Point pos = o->GetVisualPos(o->GetTime(), false);
    const int64_t dx = int64_t(target.x) - pos.x, dy = int64_t(target.y) - pos.y;
    // Targets within 10 units (squared distance 100 or less) leave the facing unchanged.
    if (dx * dx + dy * dy <= 100)
        return 0;
    int64_t ddx = dx, ddy = dy;
    // Both parts are halved together, which keeps their ratio while bringing them into int range
    // for Atan2Precise.
    while (ddx > INT32_MAX || ddx < -INT32_MAX || ddy > INT32_MAX || ddy < -INT32_MAX)
    {
        ddx /= 2;
        ddy /= 2;
    }
    int a = YOK::Atan2Precise(int(ddy), int(ddx));
    // The angle is brought into 0..21599, and (a + 30) / 60 rounds it to the nearest multiple of
    // 60. For example, 5430 becomes heading 91.
    if (a < 0)
        a += 21600;
    const int heading = (a + 30) / 60;
    int turn = (heading - o->GetAngle()) % 360;
    // The turn is normalised into (-180, 180]. For example, heading 91 from angle 350 gives -259,
    // which becomes 101.
    if (turn <= -180)
        turn += 360;
    else if (turn > 180)
        turn -= 360;
    const int now = g_pGameSession ? g_pGameSession->GetGameTime() : 0;
    // The last argument scales with the size of the turn, at 4 per degree, so a 101-degree turn
    // gives 404.
    o->SetAngle(heading, now, 4 * std::abs(turn));
    return 0;
}

int l_FilterAscii(lua_State* L)
{
    const int n = lua_gettop(L);
    // Any wrong argument count or non-string argument yields an empty string.
    if (n < 2 || n > 3 || !lua_isstring(L, 1) || !lua_isstring(L, 2) || (n == 3 && !lua_isstring(L, 3)))
        return LuaPushValue(L, "");
    size_t textLen = 0, allowedLen = 0;
    const char* text = lua_tolstring(L, 1, &textLen);
    const char* allowed = lua_tolstring(L, 2, &allowedLen);
    const char* replacement = n == 3 ? lua_tostring(L, 3) : "";
    const std::string set(allowed, allowedLen);
    std::string out;
    const char* end = text + textLen;
    // The walk stops at the length or at the first zero byte. Only the first byte of each
    // character is looked up in the allowed set and copied. A character that is not kept is
    // replaced as a whole by the replacement string, which can be empty.
    for (const char* p = text; p < end && *p;)
    {
        if (set.find(*p) != std::string::npos)
            out += *p;
        else
            out += replacement;
        const char* next = YOK::UTF8::Advance(p, 1);
        // If Advance makes no progress, the walk steps one byte, so the loop always ends.
        p = next > p ? next : p + 1;
    }
    return LuaPushValue(L, out);
}

} // namespace ZEK
