/*
 * Backs the Lua point type: a userdata holding a YOK::Point whose metatable supplies accessors,
 * arithmetic metamethods and measures, plus global functions that build, scale, rotate and compare
 * points. Most 32-bit products and sums go through WrapAdd, WrapMul and WrapSub. z may be unset
 * (kUnsetZ), and most operations carry or use z only when it is set. RegisterMetatable stores each
 * metatable in a registry slot keyed by an integer. CreateTyped and CheckTyped look the metatable
 * up there, so lua_RegisterPointType must run before any point is created or checked.
 */
#include "luaPoint.h"

#include "LuaCTypes.h"
#include "luaBase.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "luaGameLinks.h"

#include "crMath.h"
#include "crNumeric.h"
#include "crRotation.h"

#include <brixwin_stdio.h>

#include <climits>
#include <cmath>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{
using YOK::kUnsetZ;
using YOK::Point;
using YOK::WrapAdd;
using YOK::WrapMul;
using YOK::WrapSub;

constexpr double kPrecisePi = 3.14159265358979323846;

int PushNilAfterError(lua_State* L, const char* error)
{
    // Reports the error, then leaves nil as the single result.
    Report(L, error);
    lua_pushnil(L);
    return 1;
}

// Division and remainder that neither trap on INT_MIN / -1 nor on zero (callers handle zero).
int32_t DivTrunc(int32_t a, int32_t n)
{
    // INT_MIN / -1 would trap. Negating through WrapSub instead gives INT_MIN back.
    return n == -1 ? WrapSub(0, a) : a / n;
}

int32_t ModTrunc(int32_t a, int32_t n)
{
    // Any remainder by -1 is 0, and this branch gives it without the INT_MIN % -1 trap.
    return n == -1 ? 0 : a % n;
}

uint64_t SquareSum(int64_t x, int64_t y, int64_t z, bool useZ)
{
    // Squares are taken in unsigned 64-bit arithmetic. A negative value squares correctly there,
    // because multiplication is modulo 2^64.
    uint64_t sum = uint64_t(x) * uint64_t(x) + uint64_t(y) * uint64_t(y);
    if (useZ)
        sum += uint64_t(z) * uint64_t(z);
    return sum;
}

uint32_t Length(const Point& p)
{
    // Length counts z only when it is set, so a 2D point gets its plane length.
    return YOK::Sqrt64(SquareSum(p.x, p.y, p.z, p.HasZ()));
}

int32_t Square2D(int32_t x, int32_t y)
{
    // Wraps like 32-bit arithmetic rather than trapping: 50000² already exceeds the int32 range.
    return WrapAdd(WrapMul(x, x), WrapMul(y, y));
}

Point SetLength(const Point& p, int32_t len)
{
    const int64_t l = Length(p);
    // A zero vector has no direction, so it becomes (0, len) with p's z.
    if (l == 0)
        return Point(0, len, p.z);
    Point r;
    // Scales each coordinate by len / length and truncates toward zero: (3, 4) with len 10 gives
    // (6, 8). A negative len reverses the direction.
    r.x = int32_t(int64_t(p.x) * len / l);
    r.y = int32_t(int64_t(p.y) * len / l);
    r.z = p.HasZ() ? int32_t(int64_t(p.z) * len / l) : kUnsetZ;
    return r;
}

// ---- methods ----

int p_x(lua_State* L)
{
    // With raise set, a non-point argument raises a Lua argument error instead of returning null.
    lua_pushnumber(L, lua_CheckPoint(L, 1, true)->x);
    return 1;
}

int p_y(lua_State* L)
{
    lua_pushnumber(L, lua_CheckPoint(L, 1, true)->y);
    return 1;
}

int p_z(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    if (p->HasZ())
        lua_pushnumber(L, p->z);
    else
        lua_pushnil(L);
    return 1;
}

int p_xy(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    lua_pushnumber(L, p->x);
    lua_pushnumber(L, p->y);
    return 2;
}

int p_xyz(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    lua_pushnumber(L, p->x);
    lua_pushnumber(L, p->y);
    if (!p->HasZ())
        return 2;
    lua_pushnumber(L, p->z);
    return 3;
}

// Field picks the coordinate. Set replaces it with v; Inc adds v with wrapping. The result is a
// new point, and the argument stays unchanged.
template <int32_t Point::*Field, bool Increase> int p_Change(lua_State* L)
{
    Point* p = nullptr;
    int v = 0;
    TLuaParams<Point*, int> params(L, p, v);
    if (!params.IsOK())
        return PushNilAfterError(L, params.GetError());
    Point r = *p;
    if constexpr (Increase)
    {
        // IncZ on a point without a height starts from the surface height at (x, y) when the game
        // links provide one, and from 0 otherwise.
        if (Field == &Point::z && !r.HasZ())
        {
            const LuaGameLinks& links = GetLuaGameLinks();
            r.z = links.getSurfaceHeight != nullptr ? links.getSurfaceHeight(r.x, r.y) : 0;
        }
        r.*Field = WrapAdd(r.*Field, v);
    }
    else
        r.*Field = v;
    return PushPoint(L, r);
}

int p_IsValidZ(lua_State* L)
{
    lua_pushboolean(L, lua_CheckPoint(L, 1, true)->HasZ());
    return 1;
}

int p_SetInvalidZ(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    // Returns a new point; the argument keeps its z.
    return PushPoint(L, Point(p->x, p->y, kUnsetZ));
}

int p_Len(lua_State* L)
{
    lua_pushnumber(L, lua_Number(Length(*lua_CheckPoint(L, 1, true))));
    return 1;
}

int p_Len2D(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    lua_pushnumber(L, lua_Number(YOK::Sqrt64(SquareSum(p->x, p->y, 0, false))));
    return 1;
}

int p_Len2(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    int32_t v = Square2D(p->x, p->y);
    // The squared length wraps in 32 bits, as in Square2D.
    if (p->HasZ())
        v = WrapAdd(v, WrapMul(p->z, p->z));
    lua_pushnumber(L, v);
    return 1;
}

int p_Len2D2(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    lua_pushnumber(L, Square2D(p->x, p->y));
    return 1;
}

uint32_t Distance(const Point& a, const Point& b, bool allowZ)
{
    // z is used only when asked for and set on both points.
    const bool useZ = allowZ && a.HasZ() && b.HasZ();
    return YOK::Sqrt64(SquareSum(int64_t(a.x) - b.x, int64_t(a.y) - b.y, int64_t(a.z) - b.z, useZ));
}

int32_t Distance2(const Point& a, const Point& b, bool allowZ)
{
    int32_t v = Square2D(WrapSub(a.x, b.x), WrapSub(a.y, b.y));
    if (allowZ && a.HasZ() && b.HasZ())
    {
        const int32_t dz = WrapSub(a.z, b.z);
        v = WrapAdd(v, WrapMul(dz, dz));
    }
    return v;
}

int p_Dist(lua_State* L)
{
    lua_pushnumber(L, lua_Number(Distance(*lua_CheckPoint(L, 1, true), *lua_CheckPoint(L, 2, true), true)));
    return 1;
}

int p_Dist2(lua_State* L)
{
    lua_pushnumber(L, Distance2(*lua_CheckPoint(L, 1, true), *lua_CheckPoint(L, 2, true), true));
    return 1;
}

int p_Dist2D(lua_State* L)
{
    lua_pushnumber(L, lua_Number(Distance(*lua_CheckPoint(L, 1, true), *lua_CheckPoint(L, 2, true), false)));
    return 1;
}

int p_Dist2D2(lua_State* L)
{
    lua_pushnumber(L, Distance2(*lua_CheckPoint(L, 1, true), *lua_CheckPoint(L, 2, true), false));
    return 1;
}

int p_InBox(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    const YOK::Box* b = lua_CheckBox(L, 2, true);
    // Mixing a 2D point with a 3D box, or the other way round, raises an argument error.
    const bool box3D = b->HasZ();
    if (!p->HasZ() && box3D)
        return luaL_argerror(L, 2, "2D 'box' expected instead of 3D 'box'");
    if (p->HasZ() && !box3D)
        return luaL_argerror(L, 2, "3D 'box' expected instead of 2D 'box'");
    // Intervals include min and exclude max, so with min 0 and max 10, 10 lies outside.
    bool inside = b->min.x <= p->x && p->x < b->max.x && b->min.y <= p->y && p->y < b->max.y;
    if (box3D)
        inside = inside && b->min.z <= p->z && p->z < b->max.z;
    lua_pushboolean(L, inside);
    return 1;
}

int p_InRect(lua_State* L)
{
    Point* p = nullptr;
    YOK::Box* b = nullptr;
    TLuaParams<Point*, YOK::Box*> params(L, p, b);
    if (!params.IsOK())
    {
        Report(L, params.GetError());
        lua_pushboolean(L, 0);
        return 1;
    }
    // z is ignored whatever either argument holds. Bad arguments are reported and answer false.
    lua_pushboolean(L, b->min.x <= p->x && p->x < b->max.x && b->min.y <= p->y && p->y < b->max.y);
    return 1;
}

int p_add(lua_State* L)
{
    return PushPoint(L, *lua_CheckPoint(L, 1, true) + *lua_CheckPoint(L, 2, true));
}

int p_sub(lua_State* L)
{
    return PushPoint(L, *lua_CheckPoint(L, 1, true) - *lua_CheckPoint(L, 2, true));
}

int p_mul(lua_State* L)
{
    // Accepts point * number and number * point. A userdata first argument that is not a point
    // still raises.
    if (lua_isuserdata(L, 1))
    {
        const Point* p = lua_CheckPoint(L, 1, true);
        return PushPoint(L, *p * luaL_checknumber(L, 2));
    }
    const lua_Number n = luaL_checknumber(L, 1);
    return PushPoint(L, *lua_CheckPoint(L, 2, true) * n);
}

template <int32_t (*Op)(int32_t, int32_t)> int p_divmod(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    const int32_t n = luaL_checknumber(L, 2);
    // A zero divisor yields (0, 0) with unset z instead of an error.
    if (n == 0)
        return PushPoint(L, Point(0, 0, kUnsetZ));
    // Division and remainder truncate toward zero, so (-7, 7) / 2 gives (-3, 3) and % 2 gives (-1,
    // 1).
    return PushPoint(L, Point(Op(p->x, n), Op(p->y, n), p->HasZ() ? Op(p->z, n) : kUnsetZ));
}

int p_eq(lua_State* L)
{
    lua_pushboolean(L, *lua_CheckPoint(L, 1, true) == *lua_CheckPoint(L, 2, true));
    return 1;
}

int p_tostring(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    char text[64];
    // 64 bytes cover three signed 32-bit numbers of at most 11 characters each with the
    // separators.
    if (p->HasZ())
        brixwin_snprintf(text, sizeof(text), "(%d, %d, %d)", p->x, p->y, p->z);
    else
        brixwin_snprintf(text, sizeof(text), "(%d, %d)", p->x, p->y);
    lua_pushstring(L, text);
    return 1;
}

int p_unm(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    // Negation wraps, so INT_MIN stays INT_MIN.
    return PushPoint(L, Point(WrapSub(0, p->x), WrapSub(0, p->y), p->HasZ() ? WrapSub(0, p->z) : kUnsetZ));
}

// ---- global functions ----

int f_point(lua_State* L)
{
    const int32_t x = luaL_checknumber(L, 1);
    const int32_t y = luaL_checknumber(L, 2);
    // An omitted or nil third argument leaves z unset.
    const int32_t z = lua_isnoneornil(L, 3) ? kUnsetZ : luaL_checknumber(L, 3);
    return PushPoint(L, Point(x, y, z));
}

int f_SetLen(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    return PushPoint(L, SetLength(*p, luaL_checknumber(L, 2)));
}

int f_Shorten(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    const int32_t d = luaL_checknumber(L, 2);
    // The new length is the old one minus d. For (3, 4) with d 2 this gives length 3, (1, 2) after
    // truncation. With d 7 the length is -2 and the result (-1, -1) points backwards.
    return PushPoint(L, SetLength(*p, WrapSub(int32_t(Length(*p)), d)));
}

int f_Lengthen(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    const int32_t d = luaL_checknumber(L, 2);
    return PushPoint(L, SetLength(*p, WrapAdd(int32_t(Length(*p)), d)));
}

int f_LimitLen(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    const int64_t max = luaL_checknumber(L, 2);
    // Compares squared lengths to avoid a square root. A point within the limit is returned as the
    // very argument object, not a copy: (30, 40) with max 10 becomes (6, 8).
    if (SquareSum(p->x, p->y, p->z, p->HasZ()) <= uint64_t(max * max))
    {
        lua_pushvalue(L, 1);
        return 1;
    }
    return PushPoint(L, SetLength(*p, int32_t(max)));
}

int f_ScalePoint(lua_State* L)
{
    Point* p = nullptr;
    int sx = 1000, sy = 1000, sz = 1000;
    // Scales are per mille and default to 1000, so 500 halves a coordinate. Failure is reported
    // and answers (-1, -1, -1).
    char* error = ReadScaleArguments(L, p, sx, sy, sz);
    if (error != nullptr)
    {
        Report(L, error);
        return PushPoint(L, Point(-1, -1, -1));
    }
    // The product wraps before it is divided by 1000.
    return PushPoint(L, Point(WrapMul(p->x, sx) / 1000, WrapMul(p->y, sy) / 1000,
                              p->HasZ() ? WrapMul(p->z, sz) / 1000 : kUnsetZ));
}

int f_Rotate(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    int s = 0, c = 0;
    YOK::SinCos(int(luaL_checknumber(L, 2)), s, c);
    // Integer rotation about the z axis, with products wrapping before the division by 4096. z is
    // kept as it is.
    return PushPoint(L, Point(WrapSub(WrapMul(c, p->x), WrapMul(s, p->y)) / 4096,
                              WrapAdd(WrapMul(s, p->x), WrapMul(c, p->y)) / 4096, p->z));
}

int f_RotatePrecise(lua_State* L)
{
    const Point* p = lua_CheckPoint(L, 1, true);
    // The angle counts 21600 units per turn, so 5400 is a quarter turn and takes (100, 0) to (0,
    // 100) after truncation.
    const double t = 2.0 * double(luaL_checknumber(L, 2)) * kPrecisePi / 21600.0;
    const double c = std::cos(t), s = std::sin(t);
    return PushPoint(L, Point(YOK::TruncToInt(c * p->x - s * p->y), YOK::TruncToInt(s * p->x + c * p->y), p->z));
}

int f_RotateAxis(lua_State* L)
{
    Point* p = nullptr;
    Point* axis = nullptr;
    int degrees = 0;
    TLuaParams<Point*, Point*, int> params(L, p, axis, degrees);
    if (!params.IsOK())
    {
        Report(L, params.GetError());
        return PushPoint(L, Point(0, 0, 0));
    }
    return PushPoint(L, YOK::RotateAxis(*p, *axis, degrees));
}

int f_RotateXYZ(lua_State* L)
{
    Point* p = nullptr;
    int ax = 0, ay = 0, az = 0;
    TLuaParams<Point*, int, int, int> params(L, p, ax, ay, az);
    if (!params.IsOK())
    {
        Report(L, params.GetError());
        return PushPoint(L, Point(0, 0, 0));
    }
    // Each step is written back into the argument itself.
    *p = YOK::RotateAxis(*p, Point(1, 0, 0), ax);
    *p = YOK::RotateAxis(*p, Point(0, 1, 0), ay);
    *p = YOK::RotateAxis(*p, Point(0, 0, 1), az);
    return PushPoint(L, *p);
}

int Orientation(int32_t x, int32_t y)
{
    // The angle is moved into [0, 21600) and rounded to the nearest whole 60 units, so 5430 gives
    // 91.
    int a = YOK::Atan2Precise(y, x);
    if (a < 0)
        a += 21600;
    return (a + 30) / 60;
}

int f_CalcOrientation(lua_State* L)
{
    Point* p = nullptr;
    Point* q = nullptr;
    char* error = nullptr;
    if (lua_gettop(L) == 1)
        error = TLuaParams<Point*>(L, p).GetError();
    else if (lua_gettop(L) == 2)
        error = TLuaParams<Point*, Point*>(L, p, q).GetError();
    else
        error = FormatArgsNumberError(L, 2);
    if (error != nullptr)
    {
        Report(L, error);
        lua_pushnumber(L, 0);
        return 1;
    }
    // One point gives its own direction; two give the direction from the first to the second.
    const Point v = q != nullptr ? *q - *p : *p;
    lua_pushnumber(L, Orientation(v.x, v.y));
    return 1;
}

int SignedAngle(const Point& p, const Point& q)
{
    // Each angle is cut to whole 60-unit steps before subtracting.
    const int c = YOK::Atan2Precise(q.y, q.x) / 60 - YOK::Atan2Precise(p.y, p.x) / 60;
    // e is the same difference on the other side of the circle. The smaller magnitude wins, so 270
    // becomes -90, and an exact half turn (-180 against 180) gives 180.
    const int e = c < 0 ? c + 360 : c - 360;
    if (std::abs(c) != std::abs(e))
        return std::abs(c) < std::abs(e) ? c : e;
    return std::max(c, e);
}

int f_CalcSignedAngleBetween(lua_State* L)
{
    lua_pushnumber(L, SignedAngle(*lua_CheckPoint(L, 1, true), *lua_CheckPoint(L, 2, true)));
    return 1;
}

int f_CalcAngleBetween(lua_State* L)
{
    lua_pushnumber(L, std::abs(SignedAngle(*lua_CheckPoint(L, 1, true), *lua_CheckPoint(L, 2, true))));
    return 1;
}

int f_IsPoint(lua_State* L)
{
    // Without raise, any value is accepted and a non-point gives false.
    lua_pushboolean(L, lua_CheckPoint(L, 1, false) != nullptr);
    return 1;
}

int f_Dot(lua_State* L)
{
    Point* p = nullptr;
    Point* q = nullptr;
    TLuaParams<Point*, Point*> params(L, p, q);
    if (!params.IsOK())
    {
        Report(L, params.GetError());
        lua_pushnumber(L, 0);
        return 1;
    }
    // The dot product wraps in 32 bits. z counts only when both points have it.
    int32_t v = WrapAdd(WrapMul(p->x, q->x), WrapMul(p->y, q->y));
    if (p->HasZ() && q->HasZ())
        v = WrapAdd(v, WrapMul(p->z, q->z));
    lua_pushnumber(L, v);
    return 1;
}

Point CrossScaled(const Point& p, const Point& q)
{
    // Works in float with coordinates divided by 100 and the result scaled back by 100, so the
    // cross product comes out divided by 100. For example, (100, 0, 0) × (0, 100, 0) gives (0, 0,
    // 100). Adding 0.1 before truncating lifts results that fall just short of a whole number.
    const float px = p.x * 0.01f, py = p.y * 0.01f, pz = p.z * 0.01f;
    const float qx = q.x * 0.01f, qy = q.y * 0.01f, qz = q.z * 0.01f;
    return Point(YOK::TruncToInt((py * qz - pz * qy) * 100.0f + 0.1f),
                 YOK::TruncToInt((pz * qx - px * qz) * 100.0f + 0.1f),
                 YOK::TruncToInt((px * qy - py * qx) * 100.0f + 0.1f));
}

int f_Cross(lua_State* L)
{
    Point* p = nullptr;
    Point* q = nullptr;
    TLuaParams<Point*, Point*> params(L, p, q);
    if (!params.IsOK())
    {
        Report(L, params.GetError());
        return PushPoint(L, Point(0, 0, 0));
    }
    return PushPoint(L, CrossScaled(*p, *q));
}

enum class MulDivKind
{
    Trunc,
    Round,
    Add
};

template <MulDivKind Kind> int f_MulDiv(lua_State* L)
{
    // Takes three forms: (point, m, d), (m, point, d) and (a, b, d), with a fourth argument for
    // MulDivAdd.
    const Point* p = lua_CheckPoint(L, 1, false);
    lua_Number m = 0;
    if (p != nullptr)
        m = luaL_checknumber(L, 2);
    else if ((p = lua_CheckPoint(L, 2, false)) != nullptr)
        m = luaL_checknumber(L, 1);
    const lua_Number a = p == nullptr ? luaL_checknumber(L, 1) : 0;
    const lua_Number b = p == nullptr ? luaL_checknumber(L, 2) : 0;
    const int64_t d = luaL_checknumber(L, 3);
    const int64_t add = Kind == MulDivKind::Add ? int64_t(luaL_checknumber(L, 4)) : 0;
    if (d == 0)
    {
        LuaError(L, "division by zero in MulDiv", 1);
        lua_pushnumber(L, 0);
        return 1;
    }
    if (p == nullptr)
    {
        // For numbers, the result is a × b plus the rounding or addend, divided by d toward zero.
        // MulDivRound(7, 3, 2) gives 22 / 2 = 11, while MulDivTrunc gives 10. Only a's sign picks
        // the rounding direction.
        int64_t v = int64_t(a) * b;
        if (Kind == MulDivKind::Round)
            v += a < 0 ? -(d / 2) : d / 2;
        else
            v += add;
        lua_pushnumber(L, lua_Number(int32_t(v / d)));
        return 1;
    }
    auto one = [&](int32_t c) -> int32_t {
        int64_t v = int64_t(c) * m;
        // Per coordinate, Round always adds d / 2 whatever the sign.
        v += Kind == MulDivKind::Round ? d / 2 : add;
        return int32_t(v / d);
    };
    return PushPoint(L, Point(one(p->x), one(p->y), p->HasZ() ? one(p->z) : kUnsetZ));
}

int f_atan2seconds(lua_State* L)
{
    int y = 0, x = 0;
    TLuaParams<int, int> params(L, y, x);
    if (!params.IsOK())
        return PushNilAfterError(L, params.GetError());
    // atan2 converted to 1/60 degree and truncated, so (y 1, x 0) gives 5400.
    lua_pushnumber(L, YOK::TruncToInt(std::atan2(double(y), double(x)) * 360.0 * 60.0 / 6.28318530717958));
    return 1;
}

int f_GetAxisAngle(lua_State* L)
{
    Point* p = nullptr;
    Point* q = nullptr;
    TLuaParams<Point*, Point*> params(L, p, q);
    if (!params.IsOK())
        return PushNilAfterError(L, params.GetError());
    // The axis is the cross product divided by 100, as in Cross, followed by GetAngle's angle.
    PushPoint(L, CrossScaled(*p, *q));
    lua_pushnumber(L, YOK::GetAngle(*p, *q, false));
    return 2;
}

int f_GetAngle(lua_State* L)
{
    lua_pushnumber(L, YOK::GetAngle(*lua_CheckPoint(L, 1, true), *lua_CheckPoint(L, 2, true), false));
    return 1;
}

int f_InvalidPos(lua_State* L)
{
    return PushPoint(L, Point(INT_MIN, INT_MIN, INT_MIN));
}

// Serves as both metatable and method table, because RegisterMetatable sets the table as its own
// __index.
const luaL_Reg point_m[] = {
    {"x", p_x},
    {"y", p_y},
    {"z", p_z},
    {"xy", p_xy},
    {"xyz", p_xyz},
    {"SetX", p_Change<&Point::x, false>},
    {"SetY", p_Change<&Point::y, false>},
    {"SetZ", p_Change<&Point::z, false>},
    {"IncX", p_Change<&Point::x, true>},
    {"IncY", p_Change<&Point::y, true>},
    {"IncZ", p_Change<&Point::z, true>},
    {"IsValidZ", p_IsValidZ},
    {"SetInvalidZ", p_SetInvalidZ},
    {"Len", p_Len},
    {"Len2D", p_Len2D},
    {"Len2", p_Len2},
    {"Len2D2", p_Len2D2},
    {"Dist", p_Dist},
    {"Dist2", p_Dist2},
    {"Dist2D", p_Dist2D},
    {"Dist2D2", p_Dist2D2},
    {"InBox", p_InBox},
    {"InRect", p_InRect},
    {"__add", p_add},
    {"__sub", p_sub},
    {"__mul", p_mul},
    {"__div", p_divmod<DivTrunc>},
    {"__mod", p_divmod<ModTrunc>},
    {"__eq", p_eq},
    {"__tostring", p_tostring},
    {"__unm", p_unm},
    {nullptr, nullptr},
};
// Counts 31 entries plus the sentinel, so the assert must change with the list.
static_assert(sizeof(point_m) / sizeof(point_m[0]) == 32);

const luaL_Reg point_f[] = {
    {"point", f_point},
    {"SetLen", f_SetLen},
    {"ScalePoint", f_ScalePoint},
    {"Shorten", f_Shorten},
    {"Lengthen", f_Lengthen},
    {"LimitLen", f_LimitLen},
    {"Rotate", f_Rotate},
    {"RotatePrecise", f_RotatePrecise},
    {"RotateAxis", f_RotateAxis},
    {"RotateXYZ", f_RotateXYZ},
    {"CalcOrientation", f_CalcOrientation},
    {"CalcSignedAngleBetween", f_CalcSignedAngleBetween},
    {"CalcAngleBetween", f_CalcAngleBetween},
    {"IsPoint", f_IsPoint},
    {"Dot", f_Dot},
    {"Cross", f_Cross},
    {"MulDivTrunc", f_MulDiv<MulDivKind::Trunc>},
    {"MulDivRound", f_MulDiv<MulDivKind::Round>},
    {"MulDivAdd", f_MulDiv<MulDivKind::Add>},
    {"atan2seconds", f_atan2seconds},
    {"GetAxisAngle", f_GetAxisAngle},
    {"GetAngle", f_GetAngle},
    {"InvalidPos", f_InvalidPos},
    {nullptr, nullptr},
};
// Counts 23 functions plus the sentinel.
static_assert(sizeof(point_f) / sizeof(point_f[0]) == 24);

void* CheckTyped(lua_State* L, int index, bool raise, int key, const char* message)
{
    void* block = LuaCheckUserdata(L, index, key);
    // luaL_argerror does not return, so null comes back only when raise is false.
    if (block == nullptr && raise)
        luaL_argerror(L, index, message);
    return block;
}

void* CreateTyped(lua_State* L, size_t size, int key)
{
    // The new userdata is left on top of the stack and gets the metatable stored under key.
    void* block = lua_newuserdata(L, size);
    lua_rawgeti(L, LUA_REGISTRYINDEX, key);
    lua_setmetatable(L, -2);
    return block;
}
} // namespace

// Shared with the box registration.
void RegisterMetatable(lua_State* L, int key, const luaL_Reg* methods)
{
    // Stack: the new table, a copy stored at registry[key], and a copy set as the table's own
    // __index. luaL_openlib with no name then fills in the functions, and the final pop leaves the
    // stack as it was.
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, key);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_openlib(L, nullptr, methods, 0);
    lua_pop(L, 1);
}

void RegisterGlobals(lua_State* L, const luaL_Reg* functions)
{
    for (const luaL_Reg* f = functions; f->name != nullptr; ++f)
        lua_register(L, f->name, f->func);
}

YOK::Point* lua_CheckPoint(lua_State* L, int index, bool raise)
{
    return static_cast<YOK::Point*>(CheckTyped(L, index, raise, kPointMetatableKey, "'point' expected"));
}

YOK::Box* lua_CheckBox(lua_State* L, int index, bool raise)
{
    return static_cast<YOK::Box*>(CheckTyped(L, index, raise, kBoxMetatableKey, "'box' expected"));
}

YOK::Point* lua_CreatePoint(lua_State* L)
{
    // The point is constructed in the userdata's memory and stays on top of the stack.
    return new (CreateTyped(L, sizeof(YOK::Point), kPointMetatableKey)) YOK::Point();
}

YOK::Box* lua_CreateBox(lua_State* L)
{
    return new (CreateTyped(L, sizeof(YOK::Box), kBoxMetatableKey)) YOK::Box();
}

void lua_RegisterPointType(lua_State* L)
{
    RegisterMetatable(L, kPointMetatableKey, point_m);
    RegisterGlobals(L, point_f);
    // Scripts also get InvalidZ, the value kept in z when it is unset.
    LuaRegConst(L, "InvalidZ", kUnsetZ);
}

void LuaRegisterTypes(lua_State* L)
{
    // Registers points first, then boxes.
    lua_RegisterPointType(L);
    lua_RegisterBoxType(L);
}

} // namespace ZEK
