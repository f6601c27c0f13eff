/*
 * Lua-callable maths, geometry, colour, flag, random and hash functions, plus the table through
 * which LoadLuaSharedLib installs them as globals. Most functions read their arguments with
 * SharedArgs and, when that fails, return 0, false or no values. Integer results go through
 * PushInt, which keeps the low 32 bits as a signed value. Geometry converts game units to float
 * metres (100 units per metre), works on the Vec helpers with tolerance kEps and converts back
 * with ToUnits. Colours are packed 32-bit ARGB with alpha in the top byte, and spline parameters
 * are 16.16 fixed point, where 65536 means 1.
 */
#include "LuaSharedLib.h"

#include "LuaCTypes.h"
#include "LuaSharedLibArgs.h"
#include "luaError.h"
#include "luaPoint.h"
#include "zekRandom.h"
#include "zekAppInternal.h"

#include "crMath.h"
#include "crUtil.h"
#include "dtSuperFastHash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

// lauxlib is C, so its declarations need C linkage here.
extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

// Tolerance used by the float geometry comparisons.
constexpr float kEps = 0.001f;

struct Vec
{
    float x = 0, y = 0, z = 0;
};

Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(Vec a, float k)
{
    return {a.x * k, a.y * k, a.z * k};
}
float Dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Normalized(Vec a)
{
    const float len = std::sqrt(Dot(a, a));
    // A zero vector stays zero instead of dividing by zero, so a ray whose two points coincide
    // gets a zero direction.
    return len > 0 ? a * (1.0f / len) : Vec{};
}

// Game units to metres.
Vec Metres(const YOK::Point& p)
{
    return {p.x * 0.01f, p.y * 0.01f, p.z * 0.01f};
}

// Scales metres by 100, adds 0.1, then truncates. For example, 1.234 m becomes 123.49… and then
// 123, 0.999 m becomes 100.0… and then 100, and -0.5 m becomes -49.9 and then -49.
int32_t ToUnits(float metres)
{
    const double v = double(metres) * 100.0 + 0.1;
    // Values too large saturate. NaN fails this test and, since it is not greater than 0, becomes
    // INT32_MIN.
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return v > 0 ? INT32_MAX : INT32_MIN;
    return int32_t(v); // truncates toward zero
}

void PushMetres(lua_State* L, Vec v)
{
    LuaPushPoint(L, YOK::Point(ToUnits(v.x), ToUnits(v.y), ToUnits(v.z)));
}

int Clamp255(int v)
{
    return std::clamp(v, 0, 255);
}

// Ray against a sphere from a first point towards a second; the hit parameter along the normalised direction.
bool RaySphereHit(Vec origin, Vec towards, Vec centre, float r, Vec& dir, float& t)
{
    dir = Normalized(towards - origin);
    const Vec m = origin - centre;
    const float b = 2 * Dot(dir, m);
    // a is 1 for a normalised direction and 0 when the two points coincide.
    const float a = Dot(dir, dir);
    const float c = Dot(m, m) - r * r;
    const float D = b * b - 4 * a * c;
    // With two roots, the nearer one not behind the origin (within kEps) is taken; from inside the
    // sphere the near root is negative, so the far one is used. Example: origin 0, towards
    // (10,0,0), centre (5,0,0), r 1 gives b = -10, c = 24, D = 4, roots 6 and 4, so t = 4.
    if (D > kEps)
    {
        const float root = std::sqrt(D);
        const float t1 = (root - b) / (2 * a);
        const float t2 = (-b - root) / (2 * a);
        const bool ok1 = t1 > -kEps, ok2 = t2 > -kEps;
        if (!ok1 && !ok2)
            return false;
        t = ok1 && ok2 ? std::min(t1, t2) : (ok1 ? t1 : t2);
        return true;
    }
    // A near-zero discriminant is a tangent touch, accepted only when the touch point is not
    // behind the origin; then t = -b/2a.
    if (b <= kEps && D > -kEps && D < kEps && a != 0)
    {
        t = b / (-2 * a);
        return true;
    }
    return false;
}

// Slab test over z, y and x; the entry point when in front, else the exit point.
bool RayBoxHit(Vec origin, Vec dir, Vec lo, Vec hi, Vec& hit)
{
    // ±3.4e38 stand for an unbounded interval until some axis narrows it.
    float tmin = -3.4e38f, tmax = 3.4e38f;
    const float o[3] = {origin.z, origin.y, origin.x};
    const float d[3] = {dir.z, dir.y, dir.x};
    const float mn[3] = {lo.z, lo.y, lo.x};
    const float mx[3] = {hi.z, hi.y, hi.x};
    for (int i = 0; i < 3; ++i)
    {
        // When the ray runs almost parallel to this axis it never crosses the slab, so the origin
        // must already lie within it.
        if (d[i] > -kEps && d[i] < kEps)
        {
            if (o[i] < mn[i] || o[i] > mx[i])
                return false;
            continue;
        }
        float t1 = (mn[i] - o[i]) / d[i];
        float t2 = (mx[i] - o[i]) / d[i];
        if (t1 > t2)
            std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        // The overlap is empty, or the whole box lies behind the origin.
        if (tmin > tmax || tmax < 0)
            return false;
    }
    // From inside the box tmin ≤ 0, so the exit point is returned. Example: origin 0, dir (1,0,0),
    // box (2,-1,-1)..(4,1,1) gives t in [2,4] and a hit at x = 2.
    hit = origin + dir * (tmin > 0 ? tmin : tmax);
    return true;
}

// Multiplies as unsigned, so overflow wraps modulo 2^64 instead of being undefined; RoundDiv65536
// reads the bits back as signed.
uint64_t WrapMul(int64_t a, int64_t b)
{
    return uint64_t(a) * uint64_t(b);
}

int64_t RoundDiv65536(uint64_t x)
{
    // Adds half of 65536, then divides the signed value, which truncates toward zero: 98304 (1.5)
    // gives 2, while -98304 gives -65536/65536 = -1.
    return (int64_t(x + 32768)) / 65536; // truncates toward zero
}

// Needs at least one argument. The first value seeds best, so equal values just return that value.
// If any argument fails to read, the error is reported and the result is 0, never a partial
// minimum or maximum.
int MinMax(lua_State* L, bool wantMin)
{
    const int n = lua_gettop(L);
    if (n < 1)
    {
        LuaError(L, "Invalid number of arguments at least 1 expected, got 0", 1);
        lua_pushnumber(L, 0);
        return 1;
    }
    int best = 0;
    for (int i = 1; i <= n; ++i)
    {
        int v = 0;
        if (char* error = LuaReadValue(L, i, v))
        {
            LuaError(L, error, 1);
            lua_pushnumber(L, 0);
            return 1;
        }
        if (i == 1 || (wantMin ? v < best : v > best))
            best = v;
    }
    lua_pushnumber(L, best);
    return 1;
}

int SetChannel(lua_State* L, int shift)
{
    int colour = 0, v = 0;
    if (!SharedArgs(L, colour, v))
        return PushInt(L, 0);
    // Replaces the 8 bits at shift with v clamped to 0..255; for example, shift 8, colour
    // 0xFF112233 and v 300 give 0xFF11FF33.
    const uint32_t mask = 0xFFu << shift;
    return PushInt(L, int((uint32_t(colour) & ~mask) | (uint32_t(Clamp255(v)) << shift)));
}

} // namespace

// Keeps the low 32 bits of v as a signed int before pushing, so 0xFF000000 becomes -16777216 and
// 2^32+5 becomes 5. It returns 1, the count of pushed values, so callers can return it directly.
int PushInt(lua_State* L, int64_t v)
{
    lua_pushnumber(L, lua_Number(int32_t(uint32_t(uint64_t(v)))));
    return 1;
}

int l_Abs(lua_State* L)
{
    int n = 0;
    if (!SharedArgs(L, n))
        return PushInt(L, 0);
    return PushInt(L, n < 0 ? -int64_t(n) : n);
}

int l_Sqrt(lua_State* L)
{
    int n = 0;
    if (!SharedArgs(L, n))
        return PushInt(L, 0);
    if (n < 0)
    {
        LuaError(L, "n >= 0", 1);
        return PushInt(L, 0);
    }
    return PushInt(L, YOK::Sqrt(unsigned(n)));
}

int l_Sin(lua_State* L)
{
    int a = 0;
    if (!SharedArgs(L, a))
        return PushInt(L, 0);
    return PushInt(L, YOK::Sin(a));
}

int l_Cos(lua_State* L)
{
    int a = 0;
    if (!SharedArgs(L, a))
        return PushInt(L, 0);
    return PushInt(L, YOK::Cos(a));
}

int l_Asin(lua_State* L)
{
    int v = 0;
    if (!SharedArgs(L, v))
        return PushInt(L, 0);
    return PushInt(L, YOK::Asin(v));
}

int l_Acos(lua_State* L)
{
    int v = 0;
    if (!SharedArgs(L, v))
        return PushInt(L, 0);
    // Uses acos = 90 − asin, which holds when YOK::Asin returns degrees.
    return PushInt(L, 90 - YOK::Asin(v));
}

int l_Atan(lua_State* L)
{
    int y = 0, x = 0;
    if (!SharedArgs(L, y, x))
        return PushInt(L, 0);
    // atan2 keeps the quadrant, and the degrees are rounded half up: (1,1) gives 45, (0,-1) gives
    // 180, (-1,-1) gives -135 and (0,0) gives 0.
    return PushInt(L, int64_t(std::floor(std::atan2(double(y), double(x)) * 180.0 / 3.14159265359 + 0.5)));
}

int l_AngleNormalize(lua_State* L)
{
    int a = 0;
    if (!SharedArgs(L, a))
        return PushInt(L, 0);
    // % keeps the sign of the dividend, so adding 360 and taking % again lands in 0..359: -30
    // gives 330, 725 gives 5 and -720 gives 0.
    return PushInt(L, ((int64_t(a) % 360) + 360) % 360);
}

int l_AngleBeteenVectors(lua_State* L)
{
    YOK::Point* p = nullptr;
    YOK::Point* q = nullptr;
    if (!SharedArgs(L, p, q))
        return PushInt(L, 0);
    // Only x and y are used. The squares are summed in 64 bits before the square root.
    const auto len = [](const YOK::Point& v) {
        return double(YOK::Sqrt64(uint64_t(int64_t(v.x) * v.x + int64_t(v.y) * v.y)));
    };
    const double lp = len(*p), lq = len(*q);
    // A zero-length vector has no angle, so the result is 0.
    if (lp == 0 || lq == 0)
        return PushInt(L, 0);
    // Widened: the 32-bit dot product wraps for coordinates past some 32768 units.
    const double dot = double(int64_t(p->x) * q->x + int64_t(p->y) * q->y);
    // The cosine goes to YOK::Acos, is scaled by 180/π and truncated toward zero; (1,0) and (0,1)
    // give 90.
    return PushInt(L, int64_t(YOK::Acos(dot / (lp * lq)) * 180.0 / 3.14159265358979));
}

// Here the second point is a direction rather than a target, and only a boolean is pushed.
int l_TestRaySphere(lua_State* L)
{
    YOK::Point *o = nullptr, *d = nullptr, *c = nullptr;
    int radius = 0;
    if (!SharedArgs(L, o, d, c, radius))
        return PushFalse(L);
    const Vec m = Metres(*o) - Metres(*c);
    const Vec dir = Metres(*d);
    const float r = radius * 0.01f;
    const float cc = Dot(m, m) - r * r;
    bool hit = false;
    // An origin inside the sphere or on its surface always counts as a hit.
    if (cc < kEps)
        hit = true;
    else
    {
        // Otherwise the discriminant decides; b below kEps means the direction points toward the
        // centre's side of the origin.
        const float b = 2 * Dot(m, dir), a = Dot(dir, dir);
        const float D = b * b - 4 * a * cc;
        if (D > kEps)
        {
            if (a > 0)
                hit = b < kEps || (b > 0 && D >= b * b + kEps);
            else
                hit = D <= b * b + kEps;
        }
        else
            hit = D > -kEps && D < kEps && b <= kEps;
    }
    lua_pushboolean(L, hit);
    return 1;
}

// p2 only sets the direction from p1. On a hit it pushes true and then the hit point in units (two
// values); on any miss it returns PushFalse.
static int SphereHit(lua_State* L, bool segment)
{
    YOK::Point *p1 = nullptr, *p2 = nullptr, *c = nullptr;
    int radius = 0;
    if (!SharedArgs(L, p1, p2, c, radius))
        return PushFalse(L);
    const Vec a = Metres(*p1), b = Metres(*p2);
    Vec dir;
    float t = 0;
    if (!RaySphereHit(a, b, Metres(*c), radius * 0.01f, dir, t))
        return PushFalse(L);
    // t is measured in metres along the normalised direction, so comparing t² to the squared
    // segment length keeps hits up to p2 inclusive.
    if (segment && t * t > Dot(b - a, b - a))
        return PushFalse(L);
    lua_pushboolean(L, 1);
    PushMetres(L, a + dir * t);
    return 2;
}

int l_RayIntersectsSphere(lua_State* L)
{
    return SphereHit(L, false);
}

int l_SegmentIntersectsSphere(lua_State* L)
{
    return SphereHit(L, true);
}

int l_SphereTestSphere(lua_State* L)
{
    YOK::Point *c1 = nullptr, *c2 = nullptr;
    int r1 = 0, r2 = 0;
    if (!SharedArgs(L, c1, r1, c2, r2))
        return PushFalse(L);
    const Vec d = Metres(*c1) - Metres(*c2);
    const float rs = (r1 + r2) * 0.01f;
    // Spheres touching within kEps still count as overlapping.
    lua_pushboolean(L, Dot(d, d) <= rs * rs + kEps);
    return 1;
}

// The ray form pushes the hit point first and true second; the segment form pushes them in the
// opposite order.
static int BoxHit(lua_State* L, bool segment)
{
    YOK::Point *p1 = nullptr, *p2 = nullptr;
    YOK::Box* box = nullptr;
    if (!SharedArgs(L, p1, p2, box))
        return PushFalse(L);
    const Vec a = Metres(*p1), b = Metres(*p2);
    Vec hit;
    if (!RayBoxHit(a, Normalized(b - a), Metres(box->min), Metres(box->max), hit))
        return PushFalse(L);
    if (!segment)
    {
        PushMetres(L, hit);
        lua_pushboolean(L, 1);
        return 2;
    }
    // A hit beyond p2 counts as a miss; hits at p2 or before pass.
    if (Dot(hit - a, hit - a) > Dot(b - a, b - a))
        return PushFalse(L);
    lua_pushboolean(L, 1);
    PushMetres(L, hit);
    return 2;
}

int l_RayIntersectsAABB(lua_State* L)
{
    return BoxHit(L, false);
}

int l_SegmentIntersectsAABB(lua_State* L)
{
    return BoxHit(L, true);
}

int l_AABBTestAABB(lua_State* L)
{
    YOK::Box *a = nullptr, *b = nullptr;
    if (!SharedArgs(L, a, b))
        return PushFalse(L);
    // The comparisons are strict, so boxes that share only a face, edge or corner count as
    // overlapping. They work on the integer units directly.
    const bool apart = a->min.x > b->max.x || b->min.x > a->max.x || a->min.y > b->max.y || b->min.y > a->max.y ||
                       a->min.z > b->max.z || b->min.z > a->max.z;
    lua_pushboolean(L, !apart);
    return 1;
}

int l_AABBTestSphere(lua_State* L)
{
    YOK::Box* box = nullptr;
    YOK::Point* c = nullptr;
    int radius = 0;
    if (!SharedArgs(L, box, c, radius))
        return PushFalse(L);
    const Vec lo = Metres(box->min), hi = Metres(box->max), cc = Metres(*c);
    const float r = radius * 0.01f;
    // Tests against the axis-aligned cube that holds the sphere, so a box near a cube corner but
    // outside the sphere still reports overlap.
    const bool apart = hi.x < cc.x - r || lo.x > cc.x + r || lo.y > cc.y + r || hi.y < cc.y - r || lo.z > cc.z + r ||
                       hi.z < cc.z - r;
    lua_pushboolean(L, !apart);
    return 1;
}

int l_HermiteSpline(lua_State* L)
{
    // A userdata first argument selects the point form, with float maths in metres; otherwise it
    // uses the integer form. A failed argument read returns no values.
    if (lua_isuserdata(L, 1))
    {
        YOK::Point *p1 = nullptr, *t1 = nullptr, *p2 = nullptr, *t2 = nullptr;
        int s = 0;
        if (!SharedArgs(L, p1, t1, p2, t2, s))
            return 0;
        const float u = s / 65536.0f, u2 = u * u, u3 = u2 * u;
        const Vec v = Metres(*p1) * (2 * u3 - 3 * u2 + 1) + Metres(*t1) * (u3 - 2 * u2 + u) +
                      Metres(*p2) * (-2 * u3 + 3 * u2) + Metres(*t2) * (u3 - u2);
        PushMetres(L, v);
        return 1;
    }
    int p1 = 0, t1 = 0, p2 = 0, t2 = 0, s = 0;
    if (!SharedArgs(L, p1, t1, p2, t2, s))
        return 0;
    // 64-bit arithmetic that wraps rather than overflows for extreme parameters.
    const int64_t s2 = int64_t((WrapMul(int64_t(s) * s, 65536) + (uint64_t(1) << 31)) >> 32);
    // s2 is s²/65536 rounded, which is u² in the same fixed point.
    const int64_t a = int64_t(5) * p1 - int64_t(5) * p2 + t1 + t2;
    const int64_t b = int64_t(3) * p1 - int64_t(3) * p2 + t2;
    // At s = 0 the result is p1. At s = 65536, s2 = 65536 and sum = 2p1 + t1 − a + b = 2p2, so the
    // result is p2.
    const int64_t sum = 2 * int64_t(p1) + RoundDiv65536(WrapMul(t1, s)) - RoundDiv65536(WrapMul(s2, a)) +
                        RoundDiv65536(WrapMul(s2, b));
    return PushInt(L, sum / 2);
}

int l_CatmullRomSpline(lua_State* L)
{
    YOK::Point *p0 = nullptr, *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
    int s = 0;
    if (!SharedArgs(L, p0, p1, p2, p3, s))
        return 0;
    // The published Catmull-Rom form between p1 and p2.
    const float u = s / 65536.0f, u2 = u * u, u3 = u2 * u;
    // At u = 0 only p1 has a non-zero weight (2 × 0.5), and at u = 1 only p2 does, so the curve
    // runs from p1 to p2 while p0 and p3 shape its ends.
    const Vec v = (Metres(*p0) * (-u3 + 2 * u2 - u) + Metres(*p1) * (3 * u3 - 5 * u2 + 2) +
                   Metres(*p2) * (-3 * u3 + 4 * u2 + u) + Metres(*p3) * (u3 - u2)) *
                  0.5f;
    PushMetres(L, v);
    return 1;
}

int l_IsFlagSet(lua_State* L)
{
    int flags = 0, mask = 0;
    if (!SharedArgs(L, flags, mask))
        return PushFalse(L);
    // True when flags and mask share any set bit, not only when all of mask is set.
    lua_pushboolean(L, (flags & mask) != 0);
    return 1;
}

int l_SetFlag(lua_State* L)
{
    int flags = 0, mask = 0;
    bool on = false;
    if (!SharedArgs(L, flags, mask, on))
        return PushInt(L, 0);
    // on sets every bit of mask and off clears them; other bits stay as they were.
    return PushInt(L, on ? (flags | mask) : (flags & ~mask));
}

int l_Min(lua_State* L)
{
    return MinMax(L, true);
}

int l_Max(lua_State* L)
{
    return MinMax(L, false);
}

int l_Clamp(lua_State* L)
{
    // luaL_checkint raises a Lua argument error on a non-number instead of yielding 0. When low >
    // high, low wins: v 5, low 10, high 0 gives 10.
    const int v = luaL_checkint(L, 1), low = luaL_checkint(L, 2), high = luaL_checkint(L, 3);
    return PushInt(L, v < low ? low : (v > high ? high : v));
}

int l_IntGetRGB(lua_State* L)
{
    int c = 0;
    if (!SharedArgs(L, c))
        return 0;
    // Red, green and blue come from bits 16, 8 and 0, and alpha is ignored. A read failure returns
    // no values.
    PushInt(L, (uint32_t(c) >> 16) & 0xFF);
    PushInt(L, (uint32_t(c) >> 8) & 0xFF);
    PushInt(L, uint32_t(c) & 0xFF);
    return 3;
}

int l_IntGetRGBA(lua_State* L)
{
    int c = 0;
    if (!SharedArgs(L, c))
        return 0;
    PushInt(L, (uint32_t(c) >> 16) & 0xFF);
    PushInt(L, (uint32_t(c) >> 8) & 0xFF);
    PushInt(L, uint32_t(c) & 0xFF);
    PushInt(L, uint32_t(c) >> 24);
    return 4;
}

int l_GetA(lua_State* L)
{
    int c = 0;
    if (!SharedArgs(L, c))
        return 0;
    return PushInt(L, uint32_t(c) >> 24);
}

int l_SetR(lua_State* L)
{
    return SetChannel(L, 16);
}
int l_SetG(lua_State* L)
{
    return SetChannel(L, 8);
}
int l_SetB(lua_State* L)
{
    return SetChannel(L, 0);
}
int l_SetA(lua_State* L)
{
    return SetChannel(L, 24);
}

int l_RGB(lua_State* L)
{
    int r = 0, g = 0, b = 0;
    if (!SharedArgs(L, r, g, b))
        return PushInt(L, 0);
    // Alpha is forced to 0xFF and each channel clamped: RGB(300, -5, 16) gives 0xFFFF0010, which
    // PushInt pushes as -65520.
    return PushInt(L, 0xFF000000u | (uint32_t(Clamp255(r)) << 16) | (uint32_t(Clamp255(g)) << 8) | uint32_t(Clamp255(b)));
}

int l_RGBA(lua_State* L)
{
    int r = 0, g = 0, b = 0, a = 0;
    if (!SharedArgs(L, r, g, b, a))
        return PushInt(L, 0);
    return PushInt(L, (uint32_t(Clamp255(a)) << 24) | (uint32_t(Clamp255(r)) << 16) | (uint32_t(Clamp255(g)) << 8) |
                          uint32_t(Clamp255(b)));
}

int l_InterpolateRGB(lua_State* L)
{
    int c1 = 0, c2 = 0, step = 0, steps = 0;
    if (!SharedArgs(L, c1, c2, step, steps))
        return PushInt(L, 0);
    // With steps 0, c1 is returned unchanged instead of dividing by zero. Otherwise step/steps is
    // the blend fraction and is not clamped here.
    if (steps == 0)
        return PushInt(L, c1);
    return PushInt(L, YOK::LerpRGB(uint32_t(c1), uint32_t(c2), float(step) / float(steps)));
}

int l_SyncRand(lua_State* L)
{
    const int n = luaL_checkint(L, 1);
    // n ≤ 0 gives 0 without calling SyncRandom.
    return PushInt(L, n <= 0 ? 0 : SyncRandom(n));
}

int l_AsyncRand(lua_State* L)
{
    const int n = luaL_checkint(L, 1);
    return PushInt(L, n <= 0 ? 0 : AsyncRandom(n));
}

int l_SyncSetSeed(lua_State* L)
{
    SyncSetSeed(luaL_checkint(L, 1));
    return 0;
}

int l_AsyncSetSeed(lua_State* L)
{
    AsyncSetSeed(luaL_checkint(L, 1));
    return 0;
}

int l_SuperFastHash(lua_State* L)
{
    // Strings are hashed over their full length, so embedded zero bytes count.
    if (lua_type(L, 1) == LUA_TSTRING)
    {
        size_t len = 0;
        const char* text = lua_tolstring(L, 1, &len);
        return PushInt(L, YOK::SuperFastHash(text, (unsigned long)len));
    }
    // Numbers are truncated to int and hashed as decimal text, so 42, 42.9 and the string "42" all
    // hash alike.
    if (lua_type(L, 1) == LUA_TNUMBER)
    {
        char text[16];
        const int len = std::snprintf(text, sizeof(text), "%d", int(lua_tonumber(L, 1)));
        return PushInt(L, YOK::SuperFastHash(text, (unsigned long)len));
    }
    return PushInt(L, 0);
}

namespace
{

// Pairs of Lua name and C function. The trailing null pair ends the list for luaL_openlib.
const luaL_Reg s_SharedLuaLib[] = {
    {"WcharToUtf8", l_WcharToUtf8},
    {"ConsolePrint", l_ConsolePrint},
    {"OutputDebugString", l_OutputDebugString},
    {"SyncRand", l_SyncRand},
    {"AsyncRand", l_AsyncRand},
    {"SyncSetSeed", l_SyncSetSeed},
    {"AsyncSetSeed", l_AsyncSetSeed},
    {"SuperFastHash", l_SuperFastHash},
    {"IsDeveloper", l_IsDeveloper},
    {"StartInSafeMode", l_StartInSafeMode},
    {"ClearSafeModeFlag", l_ClearSafeModeFlag},
    {"abs", l_Abs},
    {"sqrt", l_Sqrt},
    {"sin", l_Sin},
    {"cos", l_Cos},
    {"asin", l_Asin},
    {"acos", l_Acos},
    {"atan", l_Atan},
    {"AngleNormalize", l_AngleNormalize},
    {"TestRaySphere", l_TestRaySphere},
    {"RayIntersectsSphere", l_RayIntersectsSphere},
    {"SegmentIntersectsSphere", l_SegmentIntersectsSphere},
    {"SphereTestSphere", l_SphereTestSphere},
    {"RayIntersectsAABB", l_RayIntersectsAABB},
    {"SegmentIntersectsAABB", l_SegmentIntersectsAABB},
    {"AABBTestAABB", l_AABBTestAABB},
    {"AABBTestSphere", l_AABBTestSphere},
    {"HermiteSpline", l_HermiteSpline},
    {"CatmullRomSpline", l_CatmullRomSpline},
    {"IsFlagSet", l_IsFlagSet},
    {"SetFlag", l_SetFlag},
    {"Min", l_Min},
    {"Max", l_Max},
    {"Clamp", l_Clamp},
    {"GetRGB", l_IntGetRGB},
    {"GetRGBA", l_IntGetRGBA},
    {"GetA", l_GetA},
    {"SetR", l_SetR},
    {"SetG", l_SetG},
    {"SetB", l_SetB},
    {"SetA", l_SetA},
    {"RGB", l_RGB},
    {"RGBA", l_RGBA},
    {"InterpolateRGB", l_InterpolateRGB},
    {"AngleBetweenVectors", l_AngleBeteenVectors},
    {"GetProcessorDescription", l_GetCpuDesc},
    {"GetBuildType", l_GetBuildType},
    {"GetUserUpdateString", l_GetUserUpdateString},
    {"ExtractVideoModeEx", l_ExtractVideoModeEx},
    {"AuthenticateFile", l_AuthenticateFile},
    {"GetLanguage", l_GetLanguage},
    {"GetLocale", l_GetLocale},
    {"IsEntangled", l_IsEntangled},
    {"Entangle", l_Entangle},
    {"Disentangle", l_Disentangle},
    {"Translate", l_Translate},
    {"TranslateTuple", l_TranslateTuple},
    {"Translatef", l_Translatef},
    {"UseAltLanguage", l_UseAltLanguage},
    {"IsAltLanguage", l_IsAltLanguage},
    {"GetFsStats", lua_GetFsStats},
    {"DumpFsLog", lua_DumpFsLog},
    {"SaveLoadOrder", lua_SaveLoadOrder},
    {"SaveAllocStats", lua_SaveMemAllocStats},
    {"ResetAllocStats", lua_ResetMemAllocStats},
    {"GetClock", l_GetClock},
    {"IsThereInternetConnection", l_IsThereInternetConnection},
    {"FileAgeOlderThanDays", l_FileAgeOlderThanDays},
    {"ObfuscateData", l_ObfuscateData},
    {"UnobfuscateData", l_UnobfuscateData},
    {"GetTextureId", l_GetTextureId},
    {"CreateSynthTex", l_CreateSynthTex},
    {"DestroySynthTex", l_DestroySynthTex},
    {"GetTextureSize", l_GetTextureSize},
    {"GetTextureFormat", l_GetTextureFormat},
    {"SaveTextureToFile", l_SaveTextureToFile},
    {"LoadBlendImage", l_LoadBlendImage},
    {"FreeBlendImage", l_FreeBlendImage},
    {"BlendImages", l_BlendImages},
    {"MeasureBlendImage", l_MeasureBlendImage},
    {"WritePlayerProfile", l_WritePlayerProfile},
    {"ReadPlayerProfile", l_ReadPlayerProfile},
    {"XenonAchievementUnlock", l_XenonAchievementUnlock},
    {"CreateCustomTexture", l_CreateCustomTexture},
    {"LoadCustomTexture", l_LoadCustomTexture},
    {"GetCustomTextureStatus", l_GetCustomTextureStatus},
    {"ApplyMacSettings", l_ApplyMacSettings},
    {"UpdateMacSettings", l_UpdateMacSettings},
    {"AllowUltraTex", l_AllowUltraTex},
    {"HasVodirSocial", l_HasVodirSocial},
    {"UpdateShowQuitDialog", l_UpdateShowQuitDialog},
    {nullptr, nullptr},
};

// Counts the entries without the terminator. The static_assert stops the build if an entry is
// added or removed without also changing 91.
constexpr int kSharedLuaLibSize = int(std::size(s_SharedLuaLib)) - 1;
static_assert(kSharedLuaLibSize == 91);

} // namespace

int SharedLuaLibSize()
{
    return kSharedLuaLibSize;
}

const char* SharedLuaLibName(int index)
{
    // Any index outside 0..kSharedLuaLibSize−1 gives null.
    return index >= 0 && index < kSharedLuaLibSize ? s_SharedLuaLib[index].name : nullptr;
}

int LoadLuaSharedLib(lua_State* L)
{
    // The globals table is pushed so that luaL_openlib, given a null name, stores each function
    // into it; the table stays on the stack as the one return value.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_openlib(L, nullptr, s_SharedLuaLib, 0);
    return 1;
}

} // namespace ZEK
