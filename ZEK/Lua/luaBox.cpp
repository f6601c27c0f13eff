/*
 * Gives scripts an integer box type: methods and metamethods in a metatable (box_m) and global
 * builders and operations (box_f). Each result is a new box pushed as userdata through
 * lua_CreateBox. Coordinate arithmetic goes through WrapAdd and WrapSub, and a box's height is
 * optional, with kUnsetZ meaning none. Functions that read their arguments with TLuaParams report
 * a bad argument through LuaError and return nil or a fallback box. The others read boxes with
 * lua_CheckBox instead. lua_RegisterBoxType installs the metatable and then the globals.
 */
#include "LuaCTypes.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "luaPoint.h"

#include "crNumeric.h"

#include <brixwin_stdio.h>

#include <algorithm>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{
using YOK::Box;
using YOK::kUnsetZ;
using YOK::Point;
using YOK::WrapAdd;
using YOK::WrapSub;

// The maximum lies below the minimum, so IsValid reports false for this fallback.
const Box kNoBox(Point(0, 0, kUnsetZ), Point(-1, -1, kUnsetZ));

int PushBox(lua_State* L, const Box& b)
{
    *lua_CreateBox(L) = b;
    return 1;
}

int ReportNil(lua_State* L, const char* error)
{
    LuaError(L, error, 1);
    lua_pushnil(L);
    return 1;
}

int ReportBox(lua_State* L, const char* error, const Box& fallback)
{
    LuaError(L, error, 1);
    return PushBox(L, fallback);
}

// Example: lo -5 and hi 10 give 15. Equal or reversed ends give 0.
int32_t SizeOf(int32_t lo, int32_t hi)
{
    const int32_t d = WrapSub(hi, lo);
    return hi > lo ? d : 0;
}

int b_min(lua_State* L)
{
    return PushPoint(L, lua_CheckBox(L, 1, true)->min);
}

int b_max(lua_State* L)
{
    return PushPoint(L, lua_CheckBox(L, 1, true)->max);
}

template <int32_t Point::*Field, bool Max> int b_coord(lua_State* L)
{
    const Box* b = lua_CheckBox(L, 1, true);
    // The member pointer picks the axis, and Max picks the corner, so four entries of box_m share
    // this one body.
    lua_pushnumber(L, (Max ? b->max : b->min).*Field);
    return 1;
}

template <bool Max> int b_zcoord(lua_State* L)
{
    const Box* b = lua_CheckBox(L, 1, true);
    // A box without height gives nil rather than a number.
    if (b->HasZ())
        lua_pushnumber(L, Max ? b->max.z : b->min.z);
    else
        lua_pushnil(L);
    return 1;
}

template <int32_t Point::*Field> int b_size(lua_State* L)
{
    const Box* b = lua_CheckBox(L, 1, true);
    lua_pushnumber(L, SizeOf(b->min.*Field, b->max.*Field));
    return 1;
}

int b_sizez(lua_State* L)
{
    const Box* b = lua_CheckBox(L, 1, true);
    if (b->HasZ())
        lua_pushnumber(L, SizeOf(b->min.z, b->max.z));
    else
        lua_pushnil(L);
    return 1;
}

int b_sizeall(lua_State* L)
{
    Box* b = nullptr;
    TLuaParams<Box*> params(L, b);
    if (!params.IsOK())
        return ReportNil(L, params.GetError());
    // The size is returned as a point, whose z is unset when the box has no height.
    return PushPoint(L, Point(SizeOf(b->min.x, b->max.x), SizeOf(b->min.y, b->max.y),
                              b->HasZ() ? SizeOf(b->min.z, b->max.z) : kUnsetZ));
}

int b_grow(lua_State* L)
{
    Box* b = nullptr;
    int n = 0;
    TLuaParams<Box*, int> params(L, b, n);
    if (!params.IsOK())
        return ReportBox(L, params.GetError(), Box(Point(0, 0, kUnsetZ), Point(0, 0, kUnsetZ)));
    Box r = *b;
    r.min.x = WrapSub(r.min.x, n);
    r.min.y = WrapSub(r.min.y, n);
    r.max.x = WrapAdd(r.max.x, n);
    r.max.y = WrapAdd(r.max.y, n);
    // x and y always grow. The heights grow only when n is not the unset marker, and each corner
    // only if it has a height. Example: (0,0,0)-(10,10,5) grown by 2 becomes (-2,-2,-2)-(12,12,7).
    if (n != kUnsetZ)
    {
        if (r.min.HasZ())
            r.min.z = WrapSub(r.min.z, n);
        if (r.max.HasZ())
            r.max.z = WrapAdd(r.max.z, n);
    }
    return PushBox(L, r);
}

int b_IsValidZ(lua_State* L)
{
    lua_pushboolean(L, lua_CheckBox(L, 1, true)->HasZ());
    return 1;
}

int b_IsValid(lua_State* L)
{
    const Box* b = lua_CheckBox(L, 1, true);
    // Equal corners count as valid. Heights are compared only when the minimum corner has one.
    lua_pushboolean(L, b->max.x >= b->min.x && b->max.y >= b->min.y && (!b->min.HasZ() || b->max.z >= b->min.z));
    return 1;
}

int b_Center(lua_State* L)
{
    const Box* b = lua_CheckBox(L, 1, true);
    // Halving truncates toward zero. Example: x from -5 to 0 gives -2, and x from 0 to 5 gives 2.
    return PushPoint(L, Point(WrapAdd(b->min.x, b->max.x) / 2, WrapAdd(b->min.y, b->max.y) / 2,
                              b->HasZ() ? WrapAdd(b->min.z, b->max.z) / 2 : kUnsetZ));
}

int b_eq(lua_State* L)
{
    lua_pushboolean(L, *lua_CheckBox(L, 1, true) == *lua_CheckBox(L, 2, true));
    return 1;
}

int b_tostring(lua_State* L)
{
    const Box* b = lua_CheckBox(L, 1, true);
    char text[128];
    // Six 32-bit numbers need at most 66 characters, plus 14 of punctuation, which fits the
    // 128-byte buffer.
    if (b->HasZ())
        brixwin_snprintf(text, sizeof(text), "(%d, %d, %d)-(%d, %d, %d)", b->min.x, b->min.y, b->min.z, b->max.x,
                         b->max.y, b->max.z);
    else
        brixwin_snprintf(text, sizeof(text), "(%d, %d)-(%d, %d)", b->min.x, b->min.y, b->max.x, b->max.y);
    lua_pushstring(L, text);
    return 1;
}

// Reads the corners of box and boxdiag: two points, four numbers (no heights) or six numbers.
char* ReadCorners(lua_State* L, Point& a, Point& b)
{
    // The argument count picks the form: fewer than 3 arguments means two points, 3 or 4 means
    // four numbers, and more means six numbers. In the number forms the corners are set even when
    // reading fails; callers drop them because an error is returned.
    const int n = lua_gettop(L);
    if (n < 3)
    {
        Point *p = nullptr, *q = nullptr;
        char* error = TLuaParams<Point*, Point*>(L, p, q).GetError();
        if (error == nullptr)
        {
            a = *p;
            b = *q;
        }
        return error;
    }
    if (n <= 4)
    {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        char* error = TLuaParams<int, int, int, int>(L, x1, y1, x2, y2).GetError();
        a = Point(x1, y1, kUnsetZ);
        b = Point(x2, y2, kUnsetZ);
        return error;
    }
    int x1 = 0, y1 = 0, z1 = 0, x2 = 0, y2 = 0, z2 = 0;
    char* error = TLuaParams<int, int, int, int, int, int>(L, x1, y1, z1, x2, y2, z2).GetError();
    a = Point(x1, y1, z1);
    b = Point(x2, y2, z2);
    return error;
}

int g_box(lua_State* L)
{
    Point a, b;
    if (char* error = ReadCorners(L, a, b))
        return ReportNil(L, error);
    return PushBox(L, Box(a, b));
}

int g_boxdiag(lua_State* L)
{
    Point a, b;
    if (char* error = ReadCorners(L, a, b))
        return ReportNil(L, error);
    // The corners may come in any order. Example: (10, 0) and (0, 5) give the box (0, 0)-(10, 5).
    return PushBox(L, Box(Point(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                          Point(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z))));
}

int g_sizebox(lua_State* L)
{
    Point *p = nullptr, *s = nullptr;
    TLuaParams<Point*, Point*> params(L, p, s);
    if (!params.IsOK())
        return ReportNil(L, params.GetError());
    // The second point is a size, so the maximum corner is the start plus the size.
    return PushBox(L, Box(*p, *p + *s));
}

int g_AddRects(lua_State* L)
{
    Box r = *lua_CheckBox(L, 1, true);
    // The first box is copied and extended by the second, so neither argument changes.
    r.Extend(*lua_CheckBox(L, 2, true));
    return PushBox(L, r);
}

int g_IntersectRects(lua_State* L)
{
    Box r;
    // IntersectBox fills the default-constructed r, and that is what gets pushed.
    YOK::IntersectBox(*lua_CheckBox(L, 1, true), *lua_CheckBox(L, 2, true), r);
    return PushBox(L, r);
}

int g_IsBox(lua_State* L)
{
    // With false, lua_CheckBox gives null for a value that is not a box, and that becomes the
    // boolean result.
    lua_pushboolean(L, lua_CheckBox(L, 1, false) != nullptr);
    return 1;
}

int32_t AddZ(int32_t z, int32_t dz)
{
    // Example: z 5 and dz 3 give 8. If either value is unset, the result is unset.
    return z != kUnsetZ && dz != kUnsetZ ? WrapAdd(z, dz) : kUnsetZ;
}

int g_Offset(lua_State* L)
{
    Box* b = nullptr;
    Point* p = nullptr;
    TLuaParams<Box*, Point*> params(L, b, p);
    if (!params.IsOK())
        return ReportBox(L, params.GetError(), kNoBox);
    // Both corners move by the same point, so the size stays the same.
    return PushBox(L, Box(Point(WrapAdd(b->min.x, p->x), WrapAdd(b->min.y, p->y), AddZ(b->min.z, p->z)),
                          Point(WrapAdd(b->max.x, p->x), WrapAdd(b->max.y, p->y), AddZ(b->max.z, p->z))));
}

int g_Resize(lua_State* L)
{
    Box* b = nullptr;
    Point* s = nullptr;
    TLuaParams<Box*, Point*> params(L, b, s);
    if (!params.IsOK())
        return ReportBox(L, params.GetError(), kNoBox);
    Box r = *b;
    // The minimum stays, and the maximum becomes minimum plus size. The height is unset if either
    // value lacks one.
    r.max = Point(WrapAdd(b->min.x, s->x), WrapAdd(b->min.y, s->y), AddZ(b->min.z, s->z));
    return PushBox(L, r);
}

int g_ScaleBox(lua_State* L)
{
    Box* b = nullptr;
    // Factors are per-mille, so 1000 keeps a size. The defaults apply to any factor that
    // ReadScaleArguments does not set.
    int sx = 1000, sy = 1000, sz = 1000;
    char* error = ReadScaleArguments(L, b, sx, sy, sz);
    if (error != nullptr)
        return ReportBox(L, error, kNoBox);
    auto scaled = [](int32_t lo, int32_t hi, int factor) {
        // The multiplication is done in 64 bits before dividing. Example: min 0, max 200 and
        // factor 1500 give a new max of 300, while the minimum stays.
        return WrapAdd(lo, int32_t(int64_t(SizeOf(lo, hi)) * factor / 1000));
    };
    Box r = *b;
    r.max.x = scaled(b->min.x, b->max.x, sx);
    r.max.y = scaled(b->min.y, b->max.y, sy);
    if (b->HasZ())
        r.max.z = scaled(b->min.z, b->max.z, sz);
    else
        r.min.z = r.max.z = kUnsetZ;
    return PushBox(L, r);
}

int g_MoveTo(lua_State* L)
{
    Box* b = nullptr;
    Point* p = nullptr;
    TLuaParams<Box*, Point*> params(L, b, p);
    if (!params.IsOK())
        return ReportBox(L, params.GetError(), kNoBox);
    // The box keeps its extents, and its minimum moves to p. It keeps a height only when both the
    // box and p have one.
    const int32_t z = b->HasZ() && p->HasZ() ? WrapAdd(p->z, WrapSub(b->max.z, b->min.z)) : kUnsetZ;
    return PushBox(L, Box(*p, Point(WrapAdd(p->x, WrapSub(b->max.x, b->min.x)),
                                    WrapAdd(p->y, WrapSub(b->max.y, b->min.y)), z)));
}

int g_AddPoint(lua_State* L)
{
    Box* b = nullptr;
    Point* p = nullptr;
    TLuaParams<Box*, Point*> params(L, b, p);
    if (!params.IsOK())
        return ReportBox(L, params.GetError(), kNoBox);
    Box r = *b;
    // A copy of the box is extended to take in the point; the argument stays unchanged.
    r.Extend(*p);
    return PushBox(L, r);
}

const luaL_Reg box_m[] = {
    {"min", b_min},
    {"max", b_max},
    {"minx", b_coord<&Point::x, false>},
    {"miny", b_coord<&Point::y, false>},
    {"maxx", b_coord<&Point::x, true>},
    {"maxy", b_coord<&Point::y, true>},
    {"minz", b_zcoord<false>},
    {"maxz", b_zcoord<true>},
    {"sizex", b_size<&Point::x>},
    {"sizey", b_size<&Point::y>},
    {"sizez", b_sizez},
    {"size", b_sizeall},
    {"grow", b_grow},
    {"IsValidZ", b_IsValidZ},
    {"IsValid", b_IsValid},
    {"Center", b_Center},
    {"__eq", b_eq},
    {"__tostring", b_tostring},
    {nullptr, nullptr},
};
// The count includes the null terminator. Adding or removing an entry means changing the number
// here, and the same holds for box_f.
static_assert(sizeof(box_m) / sizeof(box_m[0]) == 19);

const luaL_Reg box_f[] = {
    {"box", g_box},
    {"boxdiag", g_boxdiag},
    {"sizebox", g_sizebox},
    {"AddRects", g_AddRects},
    {"IntersectRects", g_IntersectRects},
    {"IsBox", g_IsBox},
    {"Offset", g_Offset},
    {"Resize", g_Resize},
    {"ScaleBox", g_ScaleBox},
    {"MoveTo", g_MoveTo},
    {"AddPoint", g_AddPoint},
    {nullptr, nullptr},
};
static_assert(sizeof(box_f) / sizeof(box_f[0]) == 12);
} // namespace

void lua_RegisterBoxType(lua_State* L)
{
    // The metatable is set up before the globals. lua_BoxRegisterGlobals can also be called alone
    // to add the globals again.
    RegisterMetatable(L, kBoxMetatableKey, box_m);
    lua_BoxRegisterGlobals(L);
}

void lua_BoxRegisterGlobals(lua_State* L)
{
    RegisterGlobals(L, box_f);
}

} // namespace ZEK
