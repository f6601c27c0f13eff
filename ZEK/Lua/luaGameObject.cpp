/*
 * Binds game objects and entities to Lua. Each script function reads its arguments through Args or
 * the Call template, makes one engine call, and pushes either the result or a fixed failure value.
 * Call derives the argument types from a lambda's parameters, so most bindings are one line.
 * Functions whose form depends on the argument count, or whose defaults are not zero, read their
 * arguments by hand through OBJECT_ARGS. An argument error is reported once through LuaError and
 * the function still returns its failure value. LoadLuaGameObject registers three function tables
 * and the flag constants.
 */
#include "luaGameObject.h"

#include "luaLineOfSight.h"

#include "LuaCTypes.h"
#include "crDebug.h"
#include "crMath.h"
#include "crRotation.h"
#include "luaBase.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "luaPoint.h"
#include "zekClassManager.h"
#include "zekDiplomacy.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekSessionHelpers.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekRandom.h"
#include "zekTerrain.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

// Log category for this file's usage messages: SetAnim, SetAnimWeight and SetAnimSpeed write their
// wrong-count usage line into it, while SetState writes to the general debug category.
YOK::Debug::Category DbgCat_LuaGO("LuaGO", 3);

namespace ZEK
{

namespace
{

using YOK::Point;

// Class-flag bit that lets SetPos move an object off the map; it has the same value as the
// cfOutsider script constant.
constexpr uint32_t kOutsiderClass = 0x1000;
// Class-flag bit that allows ChangeEntity and makes GetMaxRadius read the current_class member; it
// has the same value as cfShapeshifter.
constexpr uint32_t kShapeshifterClass = 0x40;
// Game-flag bit set on an object after every successful PlaySound call.
constexpr uint32_t kScriptSoundMark = 0x100000;

// Argument reading of one call: the count check, then each argument in order; the first error is kept, and
// Failed reports it once.
struct Args
{
    lua_State* L;
    // First error message met; once it is set, every later Read, Opt and Obj is skipped, so the
    // report names the earliest bad argument.
    const char* error = nullptr;
    // Argument count taken once at construction; Has and Opt compare indexes against it, so values
    // pushed later do not change which optional slots count as given.
    int n;

    // A count outside [minCount, maxCount] becomes the first error, and its message is built from
    // maxCount only. Later reads are then harmless, because each one sees the error and does
    // nothing.
    Args(lua_State* state, int minCount, int maxCount) : L(state), n(lua_gettop(state))
    {
        if (n < minCount || n > maxCount)
            error = FormatArgsNumberError(L, maxCount);
    }
    // True when the call passed at least index arguments; an explicit nil in that slot still
    // counts as present.
    bool Has(int index) const { return n >= index; }
    // Reads a required slot; when an earlier error skips the read, out keeps its prior value, so
    // callers initialise every output.
    template <class T> Args& Read(int index, T& out)
    {
        if (!error)
            error = LuaReadValue(L, index, out);
        return *this;
    }
    // Reads only when the slot was passed; an absent slot leaves out at the caller's default,
    // which is how non-zero defaults such as speed 100 survive.
    template <class T> Args& Opt(int index, T& out)
    {
        if (!error && Has(index))
            error = LuaReadValue(L, index, out);
        return *this;
    }
    // An object that must be there: false (no object) is an argument error here.
    Args& Obj(int index, GameObject*& out)
    {
        // LuaReadValue can succeed and still give null (a false argument); that case becomes a
        // type error naming luaGameObject, so later code may dereference out.
        if (!error && (error = LuaReadValue(L, index, out)) == nullptr && out == nullptr)
            error = FormatTypeError(L, index, "luaGameObject");
        return *this;
    }
    // Reports through LuaError at level 1 when an error is pending and returns true; otherwise it
    // reports nothing and returns false. A second call after a success reports only errors raised
    // since then.
    bool Failed()
    {
        if (error)
            LuaError(L, error, 1);
        return error != nullptr;
    }
};

// Each push helper returns the number of values it pushed, so a binding can end with return
// PushX(...).
int PushInt(lua_State* L, int v)
{
    lua_pushinteger(L, v);
    return 1;
}
int PushBool(lua_State* L, bool v)
{
    lua_pushboolean(L, v);
    return 1;
}
int PushPt(lua_State* L, const Point& p)
{
    LuaPushPoint(L, p);
    return 1;
}

// Game time of the running session, or 0 before a session exists; the timed setters take it as
// their current time.
int SessionGameTime()
{
    return g_pGameSession ? g_pGameSession->GetGameTime() : 0;
}

// True only when there is a current terrain and p lies in [0, size) on both axes; z is not
// checked. Example: on a map 1000 wide, x = 1000 is off the map.
bool OnMap(const Point& p)
{
    const Terrain* t = CurrentTerrain();
    return t && p.x >= 0 && p.x < t->GetSizeX() && p.y >= 0 && p.y < t->GetSizeY();
}

// Script degrees reduced to one turn, so that no conversion to arc-minutes overflows.
int Turn(int degrees)
{
    // The C++ remainder keeps the sign of the dividend, so -370 gives -10 and 725 gives 5; results
    // lie in -359..359.
    return degrees % 360;
}

// Arc-minutes of a direction turned into whole degrees 0..360; differences of far points are halved until they
// fit, which keeps the direction.
int HeadingDegrees(int64_t dy, int64_t dx)
{
    // Halving both differences together keeps their ratio, so the direction changes only by
    // rounding while each value fits the int arguments of Atan2Precise.
    while (dy > INT_MAX || dy < -INT_MAX || dx > INT_MAX || dx < -INT_MAX)
    {
        dy /= 2;
        dx /= 2;
    }
    int a = YOK::Atan2Precise(int(dy), int(dx));
    // Negative results (directions below the x axis) are moved into 0..21599 by adding one full
    // turn of 21600 arc-minutes.
    if (a < 0)
        a += 21600;
    // Rounds to the nearest degree: 5400 gives 90 and 21590 gives 360, so 360 is a possible
    // result.
    return (a + 30) / 60;
}

// The object methods that read their own arguments (defaults other than zero, forms told apart by the count):
// the object first, then further arguments.
#define OBJECT_ARGS(minCount, maxCount)                                                                      \
    GameObject* obj = nullptr;                                                                               \
    Args a(L, minCount, maxCount);                                                                           \
    a.Obj(1, obj)

// What a script function pushes: a value, a name, an object (nil for none), two values, or nothing (LuaNil).
int Push(lua_State*, LuaNil)
{
    // LuaNil pushes nothing; as kNothing it makes a failing binding return zero results.
    return 0;
}
int Push(lua_State* L, int v)
{
    return PushInt(L, v);
}
int Push(lua_State* L, bool v)
{
    return PushBool(L, v);
}
int Push(lua_State* L, const Point& p)
{
    return PushPt(L, p);
}
int Push(lua_State* L, const char* text)
{
    lua_pushstring(L, text);
    return 1;
}
int Push(lua_State* L, const YOK::StrID& name)
{
    return Push(L, name.c_str());
}
// An object result goes through LuaPushGameObject; bindings return nullptr when there is no
// object.
int Push(lua_State* L, const GameObject* object)
{
    LuaPushGameObject(L, object);
    return 1;
}
int Push(lua_State* L, const YOK::Box& box)
{
    return LuaPushValue(L, box);
}
// Two results, in order.
template <class A, class B> int Push(lua_State* L, const std::pair<A, B>& two)
{
    // The first value is pushed before the second and the counts are added, so a point and a
    // heading give two results.
    const int first = Push(L, two.first);
    return first + Push(L, two.second);
}

// The usual results after an argument error.
constexpr LuaNil kNothing;
// Failure point with z 0, returned by the 3D getters after an argument error.
const Point kOrigin(0, 0, 0);
// Failure point with z unset, used where the results are ground positions or vectors without
// height.
const Point kOrigin2D(0, 0, YOK::kUnsetZ);

// An argument that is there; the count check has seen to the required ones. An object must be a real one.
template <class T> void ReadPresent(Args& a, int index, T& out)
{
    // An omitted trailing slot keeps the tuple's zero value, because Opt reads only slots that are
    // present.
    a.Opt(index, out);
}
void ReadPresent(Args& a, int index, GameObject*& out)
{
    // An omitted object slot stays null; a present one must be a real object, otherwise it is an
    // argument error.
    if (a.Has(index))
        a.Obj(index, out);
}

// How many of a function's last arguments may be left out; those stay zero.
enum Optional
{
    // Every parameter of the body is required.
    kNoneOptional,
    // The last parameter may be left out; it stays zero or empty.
    kLastOptional,
    // The last two parameters may be left out, as with SetOrientation's degrees and time.
    kLastTwoOptional,
};

// The call of a function body with the script arguments, typed by the body's parameters.
template <class F> struct CallOf : CallOf<decltype(&F::operator())>
{
};
// Specialisation on the lambda's const call operator; capturing and non-capturing lambdas both
// match it, while a mutable lambda or a plain function pointer matches nothing.
template <class C, class R, class... A> struct CallOf<R (C::*)(A...) const>
{
    // Number of script arguments the body takes, which is also the largest count accepted.
    static constexpr size_t kCount = sizeof...(A);
    template <class Failure, size_t... I>
    static int Run(lua_State* L, const Failure& failure, Optional optional, const C& body,
                   std::index_sequence<I...>)
    {
        // Decayed copies of the parameter types, value-initialised, so skipped optional slots hold
        // 0, false, null or empty, and Point parameters are default-constructed.
        std::tuple<std::decay_t<A>...> values{};
        // The minimum count is the parameter count less the optional tail. Example:
        // SetLocationToObjSpot has four parameters and kLastOptional, so 3 or 4 arguments pass.
        Args a(L, int(kCount) - optional, int(kCount));
        (ReadPresent(a, int(I) + 1, std::get<I>(values)), ...);
        // Reading stops at the first bad slot; the error is then reported and the failure value
        // pushed through Push, so the failure value's type decides the results (kNothing gives
        // none).
        if (a.Failed())
            return Push(L, failure);
        // A void body pushes nothing; otherwise the body's return type selects the Push overload
        // and with it the number of results.
        if constexpr (std::is_void_v<R>)
        {
            body(std::get<I>(values)...);
            return 0;
        }
        else
            return Push(L, body(std::get<I>(values)...));
    }
};

// A script function: checks the count, reads one argument for each parameter of body, and calls body. After
// an argument error it reports it and pushes failure; else it pushes what body returns (nothing for void).
template <class R, class F> int Call(lua_State* L, const R& failure, Optional optional, F body)
{
    // The index_sequence over kCount expands ReadPresent once per parameter, reading slot I + 1
    // for parameter I, in order.
    return CallOf<F>::Run(L, failure, optional, body, std::make_index_sequence<CallOf<F>::kCount>());
}
template <class R, class F> int Call(lua_State* L, const R& failure, F body)
{
    return Call(L, failure, kNoneOptional, body);
}

// ---------------------------------------------------------------------------------------------------------
// Placement, lifetime and flags

YOK::StrID s_LastPlacedClass;

// Creates an unplaced object of the named class and returns it as light userdata; slot 2 must be a
// table but is only type-checked. For an unknown class the result of Report is returned.
int l_PlaceObject(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    CStaticClass* cls = ClassManager::GetStaticClass(YOK::StrID(name));
    if (cls == nullptr)
        return Report(L, (std::string("no such class '") + name + "'").c_str());
    // The object starts at ptInvalidPos and is returned as a raw pointer, not as a script twin.
    lua_pushlightuserdata(L, new GameObject(cls, false, ptInvalidPos));
    return 1;
}

// Takes the last argument, which must be a table holding the object, destroys the C object held in
// it if there is one, and returns nothing.
int l_DestroyObject(lua_State* L)
{
    const int n = lua_gettop(L);
    // With no arguments the error names slot 1; otherwise it names the last slot, the one
    // inspected.
    if (n < 1 || !lua_istable(L, n))
        return Report(L, FormatTypeError(L, n < 1 ? 1 : n, "table"));
    if (GameObject* obj = RawCObject(L, n))
        obj->DestroyObject(false);
    return 0;
}

// Never reports an error: a non-object argument simply yields false.
int l_IsValid(lua_State* L)
{
    const GameObject* obj = RawCObject(L, 1);
    return PushBool(L, obj && !(obj->GetGameFlags() & gofWaitingGC));
}

// Always returns an empty string, so object properties add nothing to the save dump.
int l_DumpObjPropsForSave(lua_State* L)
{
    lua_pushstring(L, "");
    return 1;
}

// Integer at index when the slot is present and numeric (lua_isnumber also accepts numeric
// strings), else def; never reports an error.
int OptNumber(lua_State* L, int index, int def)
{
    return lua_gettop(L) >= index && lua_isnumber(L, index) ? int(lua_tointeger(L, index)) : def;
}

// String at index, or null when the slot is absent or not a string; numbers count as strings.
const char* OptString(lua_State* L, int index)
{
    return lua_gettop(L) >= index && lua_isstring(L, index) ? lua_tostring(L, index) : nullptr;
}

// Values that PlaceOne applies to a map placement; the field defaults are the ones used when a
// script leaves a value out.
struct Placement
{
    Point pos;
    int angle = 0;
    int scale = 100;
    // The default axis points straight up with length 4096, the fixed-point unit the rotation code
    // here works in.
    Point axis{0, 0, 4096};
    // Only the colour forms set this; otherwise the colour modifier is left untouched.
    bool withColor = false;
    unsigned color = 6579300;
    // State name; null selects the entity's idle state.
    const char* state = nullptr;
};

// Creates one permanent map object of the named class and applies position, angle, scale, axis,
// optional colour and state, in that order.
void PlaceOne(lua_State* L, const char* name, const Placement& p)
{
    const YOK::StrID cls(name);
    // s_LastPlacedClass holds the class of the previous placement, so a map with many objects of
    // one unknown class reports it once. The sequence A-invalid, A-invalid, B, A-invalid reports
    // twice.
    if (!ClassManager::IsValid(cls))
    {
        if (!(cls == s_LastPlacedClass))
            LuaError(L, (std::string("Object of invalid class '") + name + "' present on map").c_str(), 1);
        s_LastPlacedClass = cls;
        return;
    }
    s_LastPlacedClass = cls;
    // CreateGameObject may return null; then nothing is placed and nothing is reported.
    GameObject* obj = CreateGameObject(cls, ptInvalidPos);
    if (obj == nullptr)
        return;
    Realm* realm = obj->GetRealm();
    bool prev = false;
    // The realm's pass edits are held while the transform is set and resumed with the state saved
    // in prev; the same prev must reach ResumePassEdits.
    if (realm)
        realm->SuspendPassEdits(&prev);
    obj->SetPos(p.pos);
    // The object's own time serves as now for both timed setters, with duration 0, so angle and
    // axis change at once.
    const int now = obj->GetTime();
    obj->SetAngle(Turn(p.angle), now, 0);
    obj->SetScale(p.scale);
    obj->SetAxis(p.axis, now, 0);
    if (p.withColor)
        obj->SetColorModifier(p.color, 0, 0);
    obj->SetGameFlags(gofPermanent);
    // The named state when one is given, else the idle state; it is set last, with no flags and
    // speed 100.
    const int state = p.state ? EntityManager::GetEntityStateIdx(YOK::StrID(p.state)) : EntityManager::GetIdleState();
    obj->SetState(state, 0, 100, nullptr);
    if (realm)
        realm->ResumePassEdits(&prev);
}

// The class of the map forms: a string or a number; anything else is reported.
const char* PlaceClass(lua_State* L)
{
    // lua_isstring accepts numbers too, so a numeric class name passes. Any other type is reported
    // and null is returned, which makes the caller return no results.
    if (lua_gettop(L) >= 1 && lua_isstring(L, 1))
        return lua_tostring(L, 1);
    LuaError(L, FormatTypeError(L, 1, "string"), 1);
    return nullptr;
}

// Point form: class, point, then optional angle (default 0), scale (default 100), axis point and
// state name; pushes nothing.
int l_PlaceAndInit(lua_State* L)
{
    const char* name = PlaceClass(L);
    if (!name)
        return 0;
    Placement p;
    p.pos = *lua_CheckPoint(L, 2, true);
    p.angle = OptNumber(L, 3, 0);
    p.scale = OptNumber(L, 4, 100);
    // An explicit nil in slot 5 keeps the vertical default axis, so a state can still be given in
    // slot 6.
    if (lua_gettop(L) >= 5 && !lua_isnil(L, 5))
        p.axis = *lua_CheckPoint(L, 5, true);
    p.state = OptString(L, 6);
    PlaceOne(L, name, p);
    return 0;
}

// The number forms: x, y, z, angle, scale, the colour when withColor, the axis's x, y, z, and the state.
int PlaceByNumbers(lua_State* L, bool withColor)
{
    const char* name = PlaceClass(L);
    if (!name)
        return 0;
    // The axis starts at slot 7, or at slot 8 when slot 7 carries the colour; the state follows
    // the axis. Example: PlaceAndInit3(cls, x, y, z, angle, scale, colour, ax, ay, az, state).
    const int axis = withColor ? 8 : 7;
    Placement p;
    // A missing z stays kUnsetZ rather than 0.
    p.pos = Point(OptNumber(L, 2, 0), OptNumber(L, 3, 0), OptNumber(L, 4, YOK::kUnsetZ));
    p.angle = OptNumber(L, 5, 0);
    p.scale = OptNumber(L, 6, 100);
    p.withColor = withColor;
    if (withColor)
        p.color = unsigned(OptNumber(L, 7, 6579300));
    // Omitted axis components give (0, 0, 4096), the same vertical default as Placement.
    p.axis = Point(OptNumber(L, axis, 0), OptNumber(L, axis + 1, 0), OptNumber(L, axis + 2, 4096));
    p.state = OptString(L, axis + 3);
    PlaceOne(L, name, p);
    return 0;
}

int l_PlaceAndInit2(lua_State* L)
{
    return PlaceByNumbers(L, false);
}

int l_PlaceAndInit3(lua_State* L)
{
    return PlaceByNumbers(L, true);
}

// Searches outward from centre for a land point with no buildings within radius, and pushes it
// with its ground height. When no point is found, when the realm lacks terrain or map, or when
// radius is not positive, it pushes (0, 0) with z unset; an argument error pushes (0, 0, 0).
int l_FindPlace(lua_State* L)
{
    Point centre;
    int radius = 0;
    Args a(L, 2, 2);
    a.Read(1, centre).Read(2, radius);
    if (a.Failed())
        return PushPt(L, Point(0, 0, 0));
    Point result(0, 0, YOK::kUnsetZ);
    Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    if (!terrain || !map || radius <= 0)
        return PushPt(L, result);
    const int w = terrain->GetSizeX(), h = terrain->GetSizeY();
    // The land passability bits cover 50-unit cells, hence the x / 50 and y / 50 lookups below.
    const YOK::HierarchicalBitGrid<64u, 1953654642u>* land = terrain->GetGrid(Terrain::GridLandPass);
    const double kTwoPi = 6.283185307179586;
    // Rings at radius, 3·radius, 5·radius and so on, 2·radius apart, stopping past the map height
    // times √2.
    for (double c = radius; c < h * 1.4142135623730951; c += 2.0 * radius)
    {
        // About one probe per radius of circumference: radius 100 gives 6 probes on the first ring
        // (628 / 100) and 18 on the second (1885 / 100).
        const int n = int(c * kTwoPi / radius);
        if (n <= 0)
            continue;
        // Probe positions come from rotating (e, f) by theta again and again instead of calling
        // cos and sin for each probe; the first probe lies at angle theta and the last back at 2π.
        const double theta = kTwoPi / n, ct = std::cos(theta), st = std::sin(theta);
        double e = c * ct, f = c * st;
        for (int i = 1; i <= n; ++i)
        {
            const int x = centre.x + int(e), y = centre.y + int(f);
            // Probes off the map or on cells that are not land are skipped before the costlier
            // building count.
            if (x >= 0 && x < w && y >= 0 && y < h && land && land->GetBit(unsigned(x / 50), unsigned(y / 50)))
            {
                BuildingsEnum count;
                // BuildingsEnum counts what the map enumerates within radius of the probe; the
                // first probe with a count of zero wins, so inner rings come first.
                map->Enum(Point(x, y, YOK::kUnsetZ), radius, &count);
                if (count.count == 0)
                    return PushPt(L, Point(x, y, terrain->GetGroundHeight(Point(x, y, YOK::kUnsetZ))));
            }
            // Rotation by theta: (e, f) becomes (e·cosθ − f·sinθ, e·sinθ + f·cosθ); e2 holds the
            // new e so that f is computed from the old one.
            const double e2 = e * ct - f * st;
            f = e * st + f * ct;
            e = e2;
        }
    }
    return PushPt(L, result);
}

int l_Clone(lua_State* L)
{
    // Clone of the object, optionally as another class; an omitted class stays an empty StrID, and
    // an argument error returns 0.
    return Call(L, 0, kLastOptional, [](GameObject* o, YOK::StrID cls) { return o->Clone(cls); });
}

// Game or enumeration flags of the object, masked; the mask defaults to -1, all bits. Example:
// flags 0x0C with mask 4 give 4.
template <bool Enum> int GetFlagsT(lua_State* L)
{
    OBJECT_ARGS(1, 2);
    int mask = -1;
    a.Opt(2, mask);
    if (a.Failed())
        return PushInt(L, 0);
    return PushInt(L, int((Enum ? obj->GetEnumFlags() : obj->GetGameFlags()) & uint32_t(mask)));
}

template <void (GameObject::*Fn)(uint32_t)> int FlagSetterT(lua_State* L)
{
    // The script int is reinterpreted as uint32_t, so -1 passes all 32 bits to the flag method.
    return Call(L, kNothing, [](GameObject* o, int bits) { (o->*Fn)(uint32_t(bits)); });
}

int l_IsNowMovingOrRotating(lua_State* L)
{
    // True when either of the two tested game-flag bits is set; false after an argument error.
    return Call(L, false, [](GameObject* o) { return (o->GetGameFlags() & (0x100u | 0x400000u)) != 0; });
}

// ---------------------------------------------------------------------------------------------------------
// Position and orientation

int l_GetPos(lua_State* L)
{
    return Call(L, kOrigin, [](GameObject* o) { return o->GetPos(); });
}

int l_GetVisualPos(lua_State* L)
{
    // Visual position at the object's own time rather than the session's.
    return Call(L, kOrigin, [](GameObject* o) { return o->GetVisualPos(o->GetTime(), false); });
}

int l_GetVisualPos2D(lua_State* L)
{
    return Call(L, kOrigin,
                [](GameObject* o)
                {
                    const Point p = o->GetVisualPos(o->GetTime(), false);
                    return Point(p.x, p.y, YOK::kUnsetZ);
                });
}

int l_GetVisualPosPrecise(lua_State* L)
{
    OBJECT_ARGS(1, 2);
    int precision = 10;
    a.Opt(2, precision);
    if (a.Failed())
        return PushPt(L, Point(0, 0, 0));
    float f[3] = {};
    obj->GetVisualPosPrecise(obj->GetTime(), f, false);
    // The scale factor is precision × 100: the default 10 multiplies by 1000, so 1.2345 becomes
    // 1234, truncated toward zero.
    const double k = precision * 100.0;
    auto scaled = [k](float v) {
        const double d = double(v) * k;
        // Saturates at the int limits and maps NaN, the only value unequal to itself, to 0.
        return d >= double(INT_MAX) ? INT_MAX : d <= double(INT_MIN) ? INT_MIN : d != d ? 0 : int(d);
    };
    return PushPt(L, Point(scaled(f[0]), scaled(f[1]), scaled(f[2])));
}

// Moves the object to p over time (default 0). An off-map point is refused unless the class is an
// outsider or p is ptInvalidPos, and objects marked gofWaitingGC are refused too; the refusal text
// is the condition that failed.
int l_SetPos(lua_State* L)
{
    OBJECT_ARGS(2, 3);
    Point p;
    int time = 0;
    a.Read(2, p).Opt(3, time);
    if (a.Failed())
        return 0;
    const bool outsider = obj->GetClass() && (uint32_t(obj->GetClass()->m_nClassFlags) & kOutsiderClass);
    if (!outsider && !OnMap(p) && !(p == ptInvalidPos))
        return Report(L, "(pObj->GetClassFlags() & cfOutsider) != 0 || pObj->GetRealm()->GetTerrain()->IsInBounds(*pt) "
                         "|| *pt == ptInvalidPos");
    if (obj->GetGameFlags() & gofWaitingGC)
        return Report(L, "!(pObj->GetGameFlags() & gofWaitingGC)");
    obj->SetPos(p, obj->GetTime(), time);
    return 0;
}

int l_GetCurrentLOD(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o) { return o->GetCurrentLOD(); });
}

int l_GetRelativePoint(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o, Point p) { return o->GetRelativePoint(p); });
}

// Copies a spot's position, angle and axis from other onto obj over time. A spot position off the
// map is reported and nothing moves; the angle is reduced by Turn before SetAngle.
void SetObjectLocation(lua_State* L, GameObject* obj, GameObject* other, int spot, int time)
{
    const Point p = other->GetSpotPos(spot);
    if (!OnMap(p))
    {
        Report(L, "result");
        return;
    }
    int angle = 0;
    Point axis;
    other->GetSpotRotation(spot, angle, axis);
    // One session time is read once and passed to all three setters.
    const int now = SessionGameTime();
    obj->SetPos(p, now, time);
    obj->SetAngle(Turn(angle), now, time);
    obj->SetAxis(axis, now, time);
}

int l_SetLocationToObjSpot(lua_State* L)
{
    return Call(L, kNothing, kLastOptional,
                [L](GameObject* o, GameObject* other, int spot, int time)
                { SetObjectLocation(L, o, other, spot, time); });
}

int l_SetLocationToRandomObjSpot(lua_State* L)
{
    // The spot is drawn at random among other's spots of type in its current state.
    return Call(L, kNothing, kLastOptional,
                [L](GameObject* o, GameObject* other, int type, int time)
                { SetObjectLocation(L, o, other, other->RandomSpot(other->GetState(), type), time); });
}

int l_SetLocationToRandomObjStateSpot(lua_State* L)
{
    // As above, but with the spot drawn from an explicit state of other.
    return Call(L, kNothing, kLastOptional,
                [L](GameObject* o, GameObject* other, int state, int type, int time)
                { SetObjectLocation(L, o, other, other->RandomSpot(state, type), time); });
}

template <int (*Get)(const GameObject*)> int IntGetterT(lua_State* L)
{
    // Int getters built from a plain function; each gives 0 after an argument error.
    return Call(L, 0, [](GameObject* o) { return Get(o); });
}

int AngleOf(const GameObject* o) { return o->GetAngle(); }
// The orientation angle is in the precise unit, 60 per degree, as SetAngle's × 60 shows; dividing
// by 60 gives whole degrees, truncated.
int AngleLocalOf(const GameObject* o) { return o->GetOrientation().angle / 60; }
int VisualAngleOf(const GameObject* o) { return o->GetVisualAngle(o->GetTime()); }
int AnglePreciseOf(const GameObject* o) { return o->GetAnglePrecise(); }
int VisualAnglePreciseOf(const GameObject* o) { return o->GetVisualAnglePrecise(o->GetTime()); }
int PlayerOf(const GameObject* o) { return o->GetPlayer(); }
int BornTimeOf(const GameObject* o) { return o->GetBornTime(); }
int ColorOf(const GameObject* o) { return int(o->GetColor()); }
int OpacityOf(const GameObject* o) { return o->GetOpacity(o->GetTime()); }
int SIModulationOf(const GameObject* o) { return o->GetSIModulation(); }
// Only the low 24 bits of the colour modifier reach scripts.
int ColorModifierOf(const GameObject* o) { return int(o->GetColorModifier(o->GetTime()) & 0xFFFFFFu); }
int AnimSpeedModifierOf(const GameObject* o) { return o->GetAnimSpeedModifier(); }

// Both setters end in SetAnglePrecise. The plain form reduces degrees with Turn and then converts
// them to the precise unit, so 450 gives 90 and then 5400; the precise form passes its value
// through unreduced.
template <bool Precise> int SetAngleT(lua_State* L)
{
    return Call(L, kNothing, kLastOptional,
                [](GameObject* o, int angle, int time)
                { o->SetAnglePrecise(Precise ? angle : Turn(angle) * 60, SessionGameTime(), time); });
}

int l_GetAxis(lua_State* L)
{
    return Call(L, kOrigin, [](GameObject* o) { return o->GetAxis(); });
}

int l_GetVisualAxis(lua_State* L)
{
    return Call(L, kOrigin, [](GameObject* o) { return o->GetVisualAxis(o->GetTime()); });
}

int l_SetAxis(lua_State* L)
{
    return Call(L, kNothing, kLastOptional,
                [](GameObject* o, Point axis, int time) { o->SetAxis(axis, SessionGameTime(), time); });
}

int l_SetOrientation(lua_State* L)
{
    // Direction point, then optional degrees and time, both zero when left out; the direction is
    // passed by address.
    return Call(L, kNothing, kLastTwoOptional,
                [](GameObject* o, Point dir, int degrees, int time)
                { o->SetOrientation(&dir, Turn(degrees), time); });
}

} // namespace

// Turns a heading about an axis into a facing direction and a heading in degrees: the rotated up
// vector (0, 0, 4096) gives the direction, and the xy angle of the rotated x unit gives the
// heading.
void ConvertAxisRotationToDirRotation(int heading, const Point& axis, int& outHeading, Point& direction)
{
    direction = YOK::RotateAxis(Point(0, 0, 4096), axis, heading);
    const Point x = YOK::RotateAxis(Point(4096, 0, 0), axis, heading);
    int h = HeadingDegrees(x.y, x.x);
    while (h > 360)
        h -= 360;
    outHeading = h;
}

namespace
{

// Pushes two results, the direction point and then the heading; after an argument error, one value
// (0, 0, 0).
int l_GetOrientation(lua_State* L)
{
    return Call(L, kOrigin,
                [](GameObject* o)
                {
                    Point dir;
                    int h = 0;
                    ConvertAxisRotationToDirRotation(o->GetAngle(), o->GetAxis(), h, dir);
                    return std::pair(dir, h);
                });
}

// Turns the object toward p over time. When p has the same x and y as the visual position the
// heading is left alone, and the differences are taken in 64 bits so far coordinates cannot
// overflow.
int l_Face(lua_State* L)
{
    return Call(L, kNothing,
                [](GameObject* o, Point p, int time)
                {
                    const int now = o->GetTime();
                    const Point v = o->GetVisualPos(now, false);
                    if (p.x != v.x || p.y != v.y)
                        o->SetAngle(HeadingDegrees(int64_t(p.y) - v.y, int64_t(p.x) - v.x), now, time);
                });
}

int l_Rotate(lua_State* L)
{
    return Call(L, kNothing, kLastOptional,
                [](GameObject* o, Point axis, int degrees, int time)
                { o->Rotate(axis, Turn(degrees), SessionGameTime(), time); });
}

// Vector of the given length along the visual heading, in xy with z 0; SinCos gives values scaled
// by 4096. Example: length 100 facing 90 degrees gives (0, 100, 0).
int l_GetFaceDir(lua_State* L)
{
    return Call(L, kOrigin,
                [](GameObject* o, int length)
                {
                    int s = 0, c = 0;
                    YOK::SinCos(o->GetVisualAngle(o->GetTime()), s, c);
                    return Point(int(int64_t(length) * c / 4096), int(int64_t(length) * s / 4096), 0);
                });
}

int l_SetPlayer(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o, int player) { o->SetPlayer(player); });
}

// ---------------------------------------------------------------------------------------------------------
// User data, steps, destinations and distances

int l_GetUserData(lua_State* L)
{
    // User data is one 32-bit word, returned as a signed int, so values above 0x7FFFFFFF come back
    // negative.
    return Call(L, kNothing, [](GameObject* o) { return int(o->m_userData); });
}

int l_SetUserData(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o, int v) { o->m_userData = uint32_t(v); });
}

// Two results, the high 16 bits first and then the low, each 0..65535. Example: 0x00030004 gives 3
// and 4.
int l_GetUserData16(lua_State* L)
{
    return Call(L, kNothing,
                [](GameObject* o)
                { return std::pair(int(o->m_userData >> 16), int(o->m_userData & 0xFFFF)); });
}

// Packs hi into the top half and lo into the bottom, each cut to 16 bits, so -1 becomes 0xFFFF.
int l_SetUserData16(lua_State* L)
{
    return Call(L, kNothing,
                [](GameObject* o, int hi, int lo)
                { o->m_userData = (uint32_t(hi) & 0xFFFF) << 16 | (uint32_t(lo) & 0xFFFF); });
}

// Replaces one half of the user data and keeps the other; High picks the top half. Example: user
// data 0x00030004 with SetUserData16Hi(7) gives 0x00070004.
template <bool High> int SetUserDataHalfT(lua_State* L)
{
    return Call(L, kNothing,
                [](GameObject* o, int v)
                {
                    const uint32_t half = uint32_t(v) & 0xFFFF;
                    o->m_userData =
                        High ? (o->m_userData & 0xFFFF) | half << 16 : (o->m_userData & 0xFFFF0000u) | half;
                });
}

// The extended slot's value is cut to its low 32 bits and returned signed.
int l_GetUserDataEx(lua_State* L)
{
    return Call(L, kNothing,
                [](GameObject* o, int slot)
                { return int32_t(uint32_t(uint64_t(o->GetUserEx(unsigned(slot))))); });
}

int l_SetUserDataEx(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o, int slot, int v) { o->SetUserEx(unsigned(slot), long(v)); });
}

// Same split as GetUserData16, but each half is read as int16_t, so 0xFFFF comes back as -1.
int l_GetUserDataEx16(lua_State* L)
{
    return Call(L, kNothing,
                [](GameObject* o, int slot)
                {
                    const uint32_t w = uint32_t(uint64_t(o->GetUserEx(unsigned(slot))));
                    return std::pair(int(int16_t(w >> 16)), int(int16_t(w & 0xFFFF)));
                });
}

int l_SetUserDataEx16(lua_State* L)
{
    return Call(L, kNothing,
                [](GameObject* o, int slot, int hi, int lo)
                {
                    // Only slots 0..7 are written; a negative slot turns into a large unsigned
                    // value and is skipped as well.
                    if (unsigned(slot) <= 7)
                        o->SetUserEx(unsigned(slot),
                                     long((uint32_t(hi) & 0xFFFF) << 16 | (uint32_t(lo) & 0xFFFF)));
                });
}

// Two forms. (entity name, state) uses scale 100; (object [, state]) uses the object's scale and,
// when the state is omitted, its current state. The result is the state's step length × scale /
// 100, or 0 without an entity; e.g. 80 at scale 150 gives 120.
int l_GetStepLength(lua_State* L)
{
    const int n = lua_gettop(L);
    Entity* entity = nullptr;
    int scale = 100, state = 0;
    // The name form is chosen only for exactly two arguments with a string first; everything else
    // goes through the object path and its errors.
    if (n == 2 && lua_type(L, 1) == LUA_TSTRING)
    {
        YOK::StrID name;
        Args a(L, 2, 2);
        a.Read(1, name).Read(2, state);
        if (a.Failed())
            return PushInt(L, 0);
        entity = EntityManager::GetEntity(name);
    }
    else
    {
        OBJECT_ARGS(1, 2);
        a.Opt(2, state);
        if (a.Failed())
            return PushInt(L, 0);
        entity = obj->GetEntity();
        scale = obj->GetScale();
        if (n == 1)
            state = obj->GetState();
    }
    if (!entity)
        return PushInt(L, 0);
    return PushInt(L, int(int64_t(scale) * entity->GetStateStepLength(state) / 100));
}

int l_GetStepVector(lua_State* L)
{
    OBJECT_ARGS(1, 3);
    int state = 0, angle = 0;
    a.Opt(2, state).Opt(3, angle);
    if (a.Failed())
        return PushInt(L, 0);
    // State and angle fall back to the object's current ones when their slots are absent; the
    // angle is then reduced with Turn.
    if (!a.Has(2))
        state = obj->GetState();
    if (!a.Has(3))
        angle = obj->GetAngle();
    return PushPt(L, obj->GetStepVector(state, Turn(angle)));
}

int l_GetEntityStepVector(lua_State* L)
{
    // Step vector of a named entity's state; an unknown entity or an invalid state gives (0, 0,
    // 0).
    return Call(L, 0,
                [](YOK::StrID name, int state)
                {
                    Entity* e = EntityManager::GetEntity(name);
                    return e && e->IsStateValid(state) ? e->GetStateStepVector(state) : kOrigin;
                });
}

int l_GetDestlock(lua_State* L)
{
    // The path's destination-lock object, or nil when the object has no path.
    return Call(L, kNothing,
                [](GameObject* o)
                {
                    IPath* path = o->GetPath();
                    return path ? path->GetDestlock() : nullptr;
                });
}

int l_destination(lua_State* L)
{
    // The path's destination when the object has a path, otherwise its current visual position.
    return Call(L, kOrigin,
                [](GameObject* o)
                {
                    Point p;
                    if (IPath* path = o->GetPath())
                        path->GetDestPoint(p);
                    else
                        p = o->GetVisualPos(o->GetTime(), false);
                    return p;
                });
}

int l_DetachFromMap(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o) { o->DetachFromMap(); });
}

// Switches a shape-shifter's entity: drops the current render object, stores the name in the
// entity member and re-initialises the entity. For any other class it returns false and changes
// nothing.
int l_ChangeEntity(lua_State* L)
{
    return Call(L, kNothing,
                [](GameObject* o, YOK::StrID name)
                {
                    if (!o->GetClass() || !(uint32_t(o->GetClass()->m_nClassFlags) & kShapeshifterClass))
                        return false;
                    o->SetRenderObj(nullptr, o->GetRenderObj());
                    o->SetMemberStr(YOK::StrID("entity"), name.c_str());
                    o->InitEntity(name, false);
                    return true;
                });
}

int l_ObjectGetEnemies(lua_State* L)
{
    // Enemy mask of the object's player from the realm's diplomacy; 0 without a realm or
    // diplomacy.
    return Call(L, 0,
                [](GameObject* o)
                {
                    Realm* realm = o->GetRealm();
                    IDiplomacy* d = realm ? realm->GetDiplomacy() : nullptr;
                    return d ? int(d->GetPlayerEnemies(o->GetPlayer())) : 0;
                });
}

// Signed turn from the object's logical heading to the direction from→to, in -179..180 degrees.
// Example: direction 350 with heading 10 gives -20; direction 10 with heading 350 gives 20.
int AngleTo(const GameObject* obj, const Point& from, const Point& to)
{
    // The double modulo moves C++'s negative remainders into 0..359 and also folds a heading of
    // 360 to 0.
    const int d = ((HeadingDegrees(int64_t(to.y) - from.y, int64_t(to.x) - from.x) - obj->GetAngle()) % 360 + 360) % 360;
    return d > 180 ? d - 360 : d;
}

int l_AngleToObject(lua_State* L)
{
    return Call(L, 0,
                [](GameObject* o, GameObject* other)
                {
                    // Both visual positions are taken at the first object's time.
                    const int t = o->GetTime();
                    return AngleTo(o, o->GetVisualPos(t, false), other->GetVisualPos(t, false));
                });
}

int l_AngleToPoint(lua_State* L)
{
    return Call(L, 0,
                [](GameObject* o, Point p) { return AngleTo(o, o->GetVisualPos(o->GetTime(), false), p); });
}

// A difference of script numbers, wrapped to 32 bits as script numbers are.
int Diff(int a, int b)
{
    // Subtracting as unsigned avoids signed overflow; e.g. 2147483647 - (-1) wraps to -2147483648.
    return int(uint32_t(a) - uint32_t(b));
}

// Vector from the object to other, using visual positions at other's time. The 3D form sets z only
// when both have a height, else z stays unset; failure gives (0, 0) with z unset.
template <bool ThreeD> int VectorToT(lua_State* L)
{
    return Call(L, kOrigin2D,
                [](GameObject* o, GameObject* other)
                {
                    const int t = other->GetTime();
                    const Point p = o->GetVisualPos(t, false), q = other->GetVisualPos(t, false);
                    int z = YOK::kUnsetZ;
                    if (ThreeD && p.z != YOK::kUnsetZ && q.z != YOK::kUnsetZ)
                        z = Diff(q.z, p.z);
                    return Point(Diff(q.x, p.x), Diff(q.y, p.y), z);
                });
}

int l_GetVelocityVector(lua_State* L)
{
    return Call(L, kOrigin2D, [](GameObject* o) { return o->GetVelocityVector(); });
}

int l_PredictPos(lua_State* L)
{
    // Visual position time units ahead of the object's time; flag goes straight to GetVisualPos.
    return Call(L, kOrigin2D,
                [](GameObject* o, int time, bool flag)
                { return o->GetVisualPos(o->GetTime() + time, flag); });
}

// Distances of far points saturate at the largest script number.
int Dist(const Point& p, const Point& q, bool threeD)
{
    auto sq = [](int a, int b) {
        // The absolute difference is taken in 64 bits and squared in 128, so even opposite extreme
        // coordinates cannot overflow.
        const unsigned __int128 d = uint64_t(a >= b ? int64_t(a) - b : int64_t(b) - a);
        return d * d;
    };
    unsigned __int128 sum = sq(p.x, q.x) + sq(p.y, q.y);
    // z counts only in 3D and only when both points have a height; otherwise the distance is 2D.
    if (threeD && p.z != YOK::kUnsetZ && q.z != YOK::kUnsetZ)
        sum += sq(p.z, q.z);
    // A sum past 64 bits saturates. Example: (0, 0) to (3, 4) gives 25 and root 5.
    if (sum > (unsigned __int128)(UINT64_MAX))
        return INT_MAX;
    const uint32_t root = YOK::Sqrt64(uint64_t(sum));
    return root > uint32_t(INT_MAX) ? INT_MAX : int(root);
}

// Distance from the object (logical or visual position) to a point or another object. The object
// form subtracts both radii and floors at 0: centres 100 apart with radii 30 and 40 give 30, and
// 50 apart give 0.
template <bool Visual, bool ThreeD> int DistT(lua_State* L)
{
    OBJECT_ARGS(2, 2);
    if (a.Failed())
        return PushInt(L, 0);
    const int t = obj->GetTime();
    const Point p = Visual ? obj->GetVisualPos(t, false) : obj->GetPos();
    // A table in slot 2 is read as an object; any other type must read as a point.
    if (lua_istable(L, 2))
    {
        GameObject* other = nullptr;
        a.Obj(2, other);
        if (a.Failed())
            return PushInt(L, 0);
        const Point q = Visual ? other->GetVisualPos(t, false) : other->GetPos();
        const int64_t d = int64_t(Dist(p, q, ThreeD)) - obj->GetRadius() - other->GetRadius();
        return PushInt(L, d > 0 ? int(d) : 0);
    }
    Point q;
    a.Read(2, q);
    if (a.Failed())
        return PushInt(L, 0);
    return PushInt(L, Dist(p, q, ThreeD));
}

// The object in the list nearest to p in 3D, using visual positions; false for an empty list, no
// results after an argument error. On a tie the earlier object is kept.
int l_FindNearestObject(lua_State* L)
{
    std::vector<GameObject*> list;
    Point p;
    Args a(L, 2, 2);
    a.Read(1, list).Read(2, p);
    if (a.Failed())
        return 0;
    if (list.empty())
        return PushBool(L, false);
    GameObject* best = nullptr;
    // Starting bound: an object wins only when closer than 2000000000, so a list whose objects are
    // all that far yields no object.
    int bestDist = 2000000000;
    for (GameObject* o : list)
    {
        const int d = Dist(o->GetVisualPos(o->GetTime(), false), p, true);
        if (d < bestDist)
        {
            bestDist = d;
            best = o;
        }
    }
    LuaPushGameObject(L, best);
    return 1;
}

// Grouping is inert: these calls accept any arguments and do nothing, IsGrouped answers false,
// GetGroupID -1, and GetObjectsInGroup an empty list.
int l_GroupNothing(lua_State*)
{
    return 0;
}
int l_IsGrouped(lua_State* L)
{
    return PushBool(L, false);
}
int l_GetGroupID(lua_State* L)
{
    return PushInt(L, -1);
}
int l_GetObjectsInGroup(lua_State* L)
{
    LuaPushObjList(L, {});
    return 1;
}

} // namespace

} // namespace ZEK

namespace ZEK
{
namespace
{

using YOK::Point;

// ---------------------------------------------------------------------------------------------------------
// States and animation

// The count check of the methods that log their usage line instead of reporting an argument error.
bool WrongCount(lua_State* L, int minCount, int maxCount, YOK::Debug::Category& log, const char* usage)
{
    const int n = lua_gettop(L);
    if (n >= minCount && n <= maxCount)
        return false;
    // The usage text goes to the log rather than to LuaError, and callers return no results; the
    // later OBJECT_ARGS check with the same range then cannot fail on the count.
    log.Error("%s", usage);
    return true;
}

// Sets the object's state with flags (default 0), speed (default 100) and an optional sound name;
// returns no results.
int l_SetState(lua_State* L)
{
    if (WrongCount(L, 2, 5, DbgCat_Debug,
                   "object:SetState - wrong number of parameters, must be object:SetState( state [, flags=0 "
                   "[, speed=100 [, sound = '' ]]] )!"))
        return 0;
    OBJECT_ARGS(2, 5);
    int state = 0, flags = 0, speed = 100;
    const char* sound = nullptr;
    a.Read(2, state).Opt(3, flags).Opt(4, speed).Opt(5, sound);
    if (a.Failed())
        return 0;
    obj->SetState(state, unsigned(flags), speed, sound);
    return 0;
}

int l_GetState(lua_State* L)
{
    // -1 after an argument error.
    return Call(L, -1, [](GameObject* o) { return o->GetState(); });
}

// Shows one frame: sets the state with default flags and speed, pauses animation through
// gofPauseAnim, then sets the state time. The pause flag stays on until the script clears it.
int l_SetStaticFrame(lua_State* L)
{
    return Call(L, kNothing,
                [](GameObject* o, int state, int time)
                {
                    o->SetState(state, 0, 100, nullptr);
                    o->SetGameFlags(gofPauseAnim);
                    o->SetStateTime(time);
                });
}

int l_HasState(lua_State* L)
{
    return Call(L, false, [](Entity* e, int state) { return e->IsStateValid(state); });
}

int l_GetNumStates(lua_State* L)
{
    return Call(L, 0, [](Entity* e) { return e->GetStateCount(); });
}

// Valid state indices as a list; an argument error still returns an empty list.
int l_EnumValidStates(lua_State* L)
{
    Entity* e = nullptr;
    Args a(L, 1, 1);
    a.Read(1, e);
    std::vector<int> states;
    if (!a.Failed())
        e->EnumValidStates(states);
    return LuaPushValue(L, states);
}

// Names of the valid states in order, walking GetNextValidState from -1 until it returns a
// negative; a state with no name appears as default.
int l_GetStates(lua_State* L)
{
    Entity* e = nullptr;
    Args a(L, 1, 1);
    a.Read(1, e);
    std::vector<std::string> names;
    if (!a.Failed())
        for (int s = e->GetNextValidState(-1); s >= 0; s = e->GetNextValidState(s))
        {
            const char* name = e->GetStateName(s);
            names.push_back(name && *name ? name : "default");
        }
    return LuaPushValue(L, names);
}

// List of {type, time} tables, one per moment of the state, in engine order at 1-based indices.
int l_GetStateMoments(lua_State* L)
{
    Entity* e = nullptr;
    int state = 0;
    Args a(L, 2, 2);
    a.Read(1, e).Read(2, state);
    // The outer table is pushed before the failure check, so an argument error still returns an
    // empty table.
    lua_newtable(L);
    if (a.Failed())
        return 1;
    const int count = e->GetStateMomentsCount(state);
    for (int i = 0; i < count; ++i)
    {
        YOK::StrID type;
        int time = 0;
        e->GetStateMoment(state, i, type, time);
        lua_newtable(L);
        lua_pushstring(L, type.c_str());
        lua_setfield(L, -2, "type");
        lua_pushinteger(L, time);
        lua_setfield(L, -2, "time");
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int l_ReloadStateMoments(lua_State* L)
{
    // Reloads the entity's moments from name and pushes the result of LoadMoments; false after an
    // argument error.
    return Call(L, false, [](Entity* e, YOK::StrID name) { return e->LoadMoments(name); });
}

// True when the state's animation duration is 0, when there is no entity, or after an argument
// error. One argument means an object and its current state; otherwise an entity and a state.
int l_IsStaticAnim(lua_State* L)
{
    Entity* e = nullptr;
    int state = 0;
    if (lua_gettop(L) == 1)
    {
        OBJECT_ARGS(1, 1);
        if (a.Failed())
            return PushBool(L, true);
        e = obj->GetEntity();
        state = obj->GetState();
    }
    else
    {
        Args a(L, 2, 2);
        a.Read(1, e).Read(2, state);
        if (a.Failed())
            return PushBool(L, true);
    }
    return PushBool(L, !e || e->GetStateAnimDuration(state) == 0);
}

int l_IsEntityAnimLooping(lua_State* L)
{
    // True only when the named entity exists and the state loops; -1 after an argument error.
    return Call(L, -1,
                [](YOK::StrID name, int state)
                {
                    Entity* e = EntityManager::GetEntity(name);
                    return e && e->IsStateAnimLooping(state);
                });
}

// Three forms: (object) gives the current animation duration, (object, state) the duration of a
// state on that object, and (entity, state) the entity's duration for that state.
int l_GetAnimDuration(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n == 1)
    {
        OBJECT_ARGS(1, 1);
        if (a.Failed())
            return PushInt(L, 0);
        return PushInt(L, obj->GetAnimDuration(true));
    }
    int state = 0;
    if (lua_istable(L, 1))
    {
        OBJECT_ARGS(2, 2);
        a.Read(2, state);
        // The object form is tried without reporting. If slot 1 is a table that is not an object,
        // or the state fails to read, the same arguments are read again in the entity form, and
        // that form's error is the one reported.
        if (!a.error)
            return PushInt(L, obj->GetAnimDuration(state, true));
    }
    Entity* e = nullptr;
    Args a(L, 2, 2);
    a.Read(1, e).Read(2, state);
    if (a.Failed())
        return PushInt(L, 0);
    return PushInt(L, e->GetStateAnimDuration(state));
}

// Time left on the 1-based channel (default 1). An object without an entity is reported and 1000
// returned; an argument error gives -1.
int l_TimeToAnimEnd(lua_State* L)
{
    OBJECT_ARGS(1, 2);
    int channel = 1;
    a.Opt(2, channel);
    if (a.Failed())
        return PushInt(L, -1);
    if (!obj->GetEntity())
    {
        char text[1024];
        // snprintf cuts the class name to the buffer.
        std::snprintf(text, sizeof(text), "GetTimeToAnimEnd called for object of class %s with no entity",
                      obj->GetClass() ? obj->GetClass()->m_ClassName.c_str() : "");
        Report(L, text);
        return PushInt(L, 1000);
    }
    return PushInt(L, obj->GetTimeToAnimEnd(channel - 1, true));
}

int l_TimeFromAnimStart(lua_State* L)
{
    // Elapsed time, computed as the full duration less the time left on channel 0.
    return Call(L, -1, [](GameObject* o) { return o->GetAnimDuration(true) - o->GetTimeToAnimEnd(0, true); });
}

int l_TimeToActionMoment(lua_State* L)
{
    return Call(L, -1, [](GameObject* o) { return o->GetTimeToActionMoment(o->GetState(), true); });
}

int l_TimeOfActionMoment(lua_State* L)
{
    OBJECT_ARGS(1, 2);
    int state = 0;
    a.Opt(2, state);
    if (a.Failed())
        return PushInt(L, -1);
    // The state falls back to the object's current state when slot 2 is absent.
    return PushInt(L, obj->GetTimeOfActionMoment(a.Has(2) ? state : obj->GetState(), true));
}

// Time until the nth (1-based, default 1) moment of type on a 1-based channel; -1 from the engine
// becomes false.
int l_TimeToMoment(lua_State* L)
{
    OBJECT_ARGS(3, 4);
    int channel = 1, nth = 1;
    YOK::StrID type;
    a.Read(2, channel).Read(3, type).Opt(4, nth);
    if (a.Failed())
        return PushBool(L, false);
    const int t = obj->GetTimeToMoment(channel - 1, type, nth - 1, true);
    return t == -1 ? PushBool(L, false) : PushInt(L, t);
}

// Type name of the nth coming moment on the channel, or false when there is none (an empty or
// unset name).
int l_TypeOfMoment(lua_State* L)
{
    OBJECT_ARGS(2, 3);
    int channel = 1, nth = 1;
    a.Read(2, channel).Opt(3, nth);
    if (a.Failed())
        return PushBool(L, false);
    const YOK::StrID type = obj->GetTypeOfMoment(channel - 1, nth - 1);
    if (type == YOK::StrID::empty || !*type.c_str())
        return PushBool(L, false);
    lua_pushstring(L, type.c_str());
    return 1;
}

// The object form (object, state, type [, nth]) asks channel 0 of the object; the entity form
// (entity, state, type [, nth]) asks the entity's state. Not found (-1) and argument errors both
// give false.
int l_GetAnimMoment(lua_State* L)
{
    int state = 0, nth = 1;
    YOK::StrID type;
    int t = -1;
    if (lua_istable(L, 1))
    {
        OBJECT_ARGS(3, 4);
        a.Read(2, state).Read(3, type).Opt(4, nth);
        if (a.Failed())
            return PushBool(L, false);
        t = obj->GetTimeToMoment(0, type, nth - 1, true);
    }
    else
    {
        Entity* e = nullptr;
        Args a(L, 3, 4);
        a.Read(1, e).Read(2, state).Read(3, type).Opt(4, nth);
        if (a.Failed())
            return PushBool(L, false);
        t = e->GetStateTimeToMoment(state, 0, false, type, nth - 1);
    }
    return t == -1 ? PushBool(L, false) : PushInt(L, t);
}

int l_GetAnimMomentsCount(lua_State* L)
{
    Entity* e = nullptr;
    int state = 0;
    YOK::StrID type;
    Args a(L, 2, 3);
    a.Read(1, e).Read(2, state).Opt(3, type);
    if (a.Failed())
        return PushInt(L, -1);
    // Moment count of a state, only of one type when slot 3 is given; -1 after an argument error.
    return PushInt(L, a.Has(3) ? e->GetStateMomentsCount(state, type) : e->GetStateMomentsCount(state));
}

template <int (GameObject::*Fn)() const> int InterpolationEndT(lua_State* L)
{
    // Time left of a position, angle or axis interpolation; -1 after an argument error.
    return Call(L, -1, [](GameObject* o) { return (o->*Fn)(); });
}

// Channel getters: the channel counted from 1, default 1.
template <class R, R (GameObject::*Fn)(int) const> int ChannelGetT(lua_State* L, R failure)
{
    OBJECT_ARGS(1, 2);
    int channel = 1;
    a.Opt(2, channel);
    // The failure value's type selects the LuaPushValue overload, e.g. true for IsAnimLooping.
    if (a.Failed())
        return LuaPushValue(L, failure);
    return LuaPushValue(L, (obj->*Fn)(channel - 1));
}
int l_GetAnim(lua_State* L) { return ChannelGetT<int, &GameObject::GetAnim>(L, -1); }
int l_GetAnimFlags(lua_State* L) { return ChannelGetT<int, &GameObject::GetAnimFlags>(L, -1); }
int l_IsAnimLooping(lua_State* L) { return ChannelGetT<bool, &GameObject::IsAnimLooping>(L, true); }
int l_GetAnimWeight(lua_State* L) { return ChannelGetT<int, &GameObject::GetAnimWeight>(L, 0); }
int l_GetAnimSpeed(lua_State* L) { return ChannelGetT<int, &GameObject::GetAnimSpeed>(L, 0); }
int l_GetAnimStartTime(lua_State* L) { return ChannelGetT<int, &GameObject::GetAnimStartTime>(L, 0); }
int l_GetAnimPhase(lua_State* L) { return ChannelGetT<int, &GameObject::GetAnimPhase>(L, 0); }

int l_HasAnim(lua_State* L)
{
    // A state of -1 is answered false without asking the object.
    return Call(L, -1, [](GameObject* o, int state) { return state != -1 && o->HasAnim(state); });
}

int l_FindAnimChannel(lua_State* L)
{
    // The channel found, made 1-based by adding one; a state of -1 gives 0.
    return Call(L, -1,
                [](GameObject* o, int state) { return state == -1 ? 0 : o->FindAnimChannel(state) + 1; });
}

// Starts state on the 1-based channel with flags, speed and weight (defaults 0, 100 and 100); a
// wrong count is logged with the usage line.
int l_SetAnim(lua_State* L)
{
    if (WrongCount(L, 3, 6, DbgCat_LuaGO,
                   "object:SetAnim - wrong number of parameters, must be object:SetAnim( channel, state [, "
                   "flags=0 [, speed=100 [, weight=100 ]]] )!"))
        return 0;
    OBJECT_ARGS(3, 6);
    int channel = 1, state = 0, flags = 0, speed = 100, weight = 100;
    a.Read(2, channel).Read(3, state).Opt(4, flags).Opt(5, speed).Opt(6, weight);
    if (a.Failed())
        return 0;
    obj->SetAnim(channel - 1, state, unsigned(flags), speed, weight, nullptr);
    return 0;
}

// Changes the weight or speed of a 1-based channel over time (default 0); the Weight flag only
// picks the usage text.
template <void (GameObject::*Fn)(int, int, int), bool Weight> int SetAnimValueT(lua_State* L)
{
    if (WrongCount(L, 3, 4, DbgCat_LuaGO,
                   Weight ? "object:SetAnimWeight - wrong number of parameters, must be "
                            "object:SetAnimWeight( channel, weight [, time=0 ] );"
                          : "object:SetAnimSpeed - wrong number of parameters, must be "
                            "object:SetAnimSpeed( channel, speed [, time=0 ] );"))
        return 0;
    OBJECT_ARGS(3, 4);
    int channel = 1, value = 0, time = 0;
    a.Read(2, channel).Read(3, value).Opt(4, time);
    if (a.Failed())
        return 0;
    (obj->*Fn)(channel - 1, value, time);
    return 0;
}

int l_SetAnimPhase(lua_State* L)
{
    // The script's 1-based channel is passed 0-based, as in ClearAnim below.
    return Call(L, kNothing,
                [](GameObject* o, int channel, int phase) { o->SetAnimPhase(channel - 1, phase); });
}

int l_ClearAnim(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o, int channel) { o->ClearAnim(channel - 1); });
}

int l_SetAnimSpeedModifier(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o, int v) { o->SetAnimSpeedModifier(v); });
}

// Moves the object along a path toward dest at once, as far as time allows, and pushes the path
// status; 4 on any failure (an argument, a bad path class or no path).
int l_GotoFastForward(lua_State* L)
{
    OBJECT_ARGS(3, 3);
    Point dest;
    int time = 0;
    a.Read(2, dest).Read(3, time);
    if (a.Failed())
        return PushInt(L, 4);
    Realm* realm = obj->GetRealm();
    IPathfinder* pf = realm ? realm->GetAStarPF() : nullptr;
    const int pfClass = obj->GetClass() ? obj->GetClass()->m_nPFClass : 0;
    // Path classes are checked against 0..6 here.
    if (pfClass < 0 || pfClass > 6)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "pathfinding class %d out of range", pfClass);
        Report(L, text);
        return PushInt(L, 4);
    }
    // The walking state comes from the high 16 bits of the user data, as SetUserData16Hi sets
    // them.
    const int walk = int(obj->m_userData >> 16);
    Entity* e = obj->GetEntity();
    // A state without a step or a duration walks with the path request's defaults, so every step moves and costs.
    const int64_t scaled = int64_t(e ? e->GetStateStepLength(walk) : -1) * obj->GetScale();
    // Example: step length 80 at scale 150 gives 12000 / 100 = 120; a product under 100, including
    // the -1 used without an entity, falls back to 120.
    const int stepLength = scaled < 100 ? 120 : int(scaled / 100);
    const int duration = e ? e->GetStateAnimDuration(walk) : 0;
    // A duration under 1 falls back to 500.
    const int stepDuration = duration < 1 ? 500 : duration;
    // The path belongs to this function and is deleted after the walk.
    IPath* path = pf ? pf->GetPath(obj->GetPos(), dest, stepLength, stepDuration, obj->GetRadius(), pfClass, 0, 0)
                     : nullptr;
    if (!path)
    {
        Report(L, "pPath != 0");
        return PushInt(L, 4);
    }
    int status = 1;
    // With time below 1 the object stays where it is and the status stays 1.
    if (time >= 1)
    {
        Point p = obj->GetPos();
        int left = time;
        // Each step costs at least a millisecond, and no walk takes more steps than the time allows.
        for (int steps = 0; steps < time && left > 0; ++steps)
        {
            int t = 0;
            // GetNextPoint advances p and reports the step's time; any status other than 1 ends
            // the walk there.
            status = path->GetNextPoint(p, t);
            left -= t > 0 ? t : 1;
            if (status != 1)
                break;
        }
        // The object is placed where the walk stopped, even after a failing status.
        obj->SetPos(p);
    }
    delete path;
    return PushInt(L, status);
}

// ---------------------------------------------------------------------------------------------------------
// Sound, colour, opacity and rendering

int l_PlaySound(lua_State* L)
{
    // Forms by count: (sound); (sound, start) when slot 3 is a number; (sound, second); and
    // (sound, second, start). The maximum count follows n, so 3 or 4 arguments pass and more than
    // 4 fail the check.
    const int n = lua_gettop(L);
    OBJECT_ARGS(2, n == 4 ? 4 : n == 3 ? 3 : 2);
    YOK::StrID sound, second;
    int start = 0;
    a.Read(2, sound);
    if (n == 4)
        a.Read(3, second).Read(4, start);
    else if (n == 3 && lua_type(L, 3) == LUA_TNUMBER)
        a.Read(3, start);
    else if (n == 3)
        a.Read(3, second);
    if (a.Failed())
        return 0;
    if (n == 4)
        obj->PlaySoundA(sound, second, start, true);
    else if (n == 3 && lua_type(L, 3) == LUA_TNUMBER)
        obj->PlaySoundA(sound, start, true);
    else if (n == 3)
        obj->PlaySoundA(sound, second, true);
    else
        obj->PlaySoundA(sound, true);
    obj->SetGameFlags(kScriptSoundMark);
    return 0;
}

int l_StopSound(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o) { o->StopSound(); });
}

// Three results: the current sound name, the current moment sound and the moment index (-1 unless
// GetSoundState sets it); one empty string after an argument error.
int l_PlayingSound(lua_State* L)
{
    OBJECT_ARGS(1, 1);
    if (a.Failed())
        return LuaPushValue(L, "");
    YOK::StrID sound, type, momentSound, momentType;
    int start = 0, momentTime = 0, momentIndex = -1;
    obj->GetSoundState(sound, type, start, momentSound, momentType, momentTime, momentIndex);
    lua_pushstring(L, sound.c_str());
    lua_pushstring(L, momentSound.c_str());
    lua_pushinteger(L, momentIndex);
    return 3;
}

int l_SetSoundLoopPoints(lua_State* L)
{
    // Sets the loop points; pushes an empty string only after an argument error.
    return Call(L, "", [](GameObject* o, int s, int e) { o->SetSoundLoopPoints(s, e); });
}

int l_GetSoundLoopPoints(lua_State* L)
{
    // Loop start and end as two results, -1 where GetSoundLoopPoints sets nothing; an empty string
    // after an argument error.
    return Call(L, "",
                [](GameObject* o)
                {
                    int s = -1, e = -1;
                    o->GetSoundLoopPoints(s, e);
                    return std::pair(s, e);
                });
}

int l_SetColor(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o, int v) { o->SetColor(unsigned(v)); });
}

int l_SetOpacity(lua_State* L)
{
    return Call(L, kNothing, kLastOptional,
                [](GameObject* o, int v, int time) {
                    // Opacity is clamped to 0..100 before it is narrowed to a byte.
                    o->SetOpacity(static_cast<unsigned char>(std::clamp(v, 0, 100)), SessionGameTime(), time);
                });
}

int l_SetColorModifier(lua_State* L)
{
    // Only the low 24 bits of the modifier are kept.
    return Call(L, kNothing, kLastOptional,
                [](GameObject* o, int v, int time)
                { o->SetColorModifier(unsigned(v) & 0xFFFFFFu, SessionGameTime(), time); });
}

int l_SetSIModulation(lua_State* L)
{
    // Only the low byte of the value is used.
    return Call(L, kNothing,
                [](GameObject* o, int v) { o->SetSIModulation(static_cast<unsigned char>(v & 0xFF)); });
}

int l_DestroyRenderObj(lua_State* L)
{
    // Only the render object seen here is dropped; one installed meanwhile by the renderer stays.
    return Call(L, kNothing, [](GameObject* o) { o->SetRenderObj(nullptr, o->GetRenderObj()); });
}

int l_GetMirrored(lua_State* L)
{
    return Call(L, false, [](GameObject* o) { return (o->GetGameFlags() & gofMirrored) != 0; });
}

int l_SetMirrored(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o, bool on) { o->SetMirrored(on); });
}

int l_GetMaterialID(lua_State* L)
{
    return Call(L, false, [](GameObject* o) { return o->GetMaterialID(); });
}

int l_SetMaterialID(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o, YOK::StrID id) { o->SetMaterialID(id); });
}

int l_GetParticlesName(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o) { return o->GetParSystem(); });
}

int l_GetLastFrame(lua_State* L)
{
    // The frame mark of the last frame build that pushed the object for drawing.
    return Call(L, 0, [](GameObject* o) { return int(o->m_pushMark); });
}

// The fade word holds the far distance in the bits above 6 and a width in the low 6; the result is
// (far - width, far), or (-1, -1) for 0. Example: 64020 gives far 1000 and width 20, so 980 and
// 1000.
int l_GetFadeDistances(lua_State* L)
{
    return Call(L, false,
                [](GameObject* o)
                {
                    const int w = o->GetFadeWord();
                    return w == 0 ? std::pair(-1, -1) : std::pair((w >> 6) - (w & 63), w >> 6);
                });
}

// Box switches bounding-box rendering; otherwise the object's render switch is set to 1 or 0.
// Pushes nothing on success and false after an argument error.
template <bool Box> int RenderSwitchT(lua_State* L)
{
    return Call(L, false,
                [](GameObject* o, bool on)
                {
                    if (Box)
                        o->SetRenderBoundingBox(on);
                    else
                        o->m_render = on ? 1 : 0;
                });
}

int l_AddPolylinePoint(lua_State* L)
{
    return Call(L, false, [](GameObject* o, Point p) { o->AddPolylinePoint(p); });
}

int l_ClearPolyline(lua_State* L)
{
    return Call(L, false, [](GameObject* o) { o->ClearPolyline(); });
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Spots, attaches and sizes

namespace
{

// The (object, type) or (entity, state, type) forms of the range functions: the range [first, end) of the
// type, first = end = -1 when it is empty or there is no entity.
struct SpotRangeArgs
{
    // type is read from the arguments; first and end come from the entity or stay -1.
    int first = -1, end = -1, type = 0;
};

// Returns false after an argument error, which has already been reported. Exactly two arguments
// take the object form with the object's current state; any other count takes the entity form.
bool ReadSpotRange(lua_State* L, SpotRangeArgs& out)
{
    if (lua_gettop(L) == 2)
    {
        GameObject* obj = nullptr;
        Args a(L, 2, 2);
        a.Obj(1, obj).Read(2, out.type);
        if (a.Failed())
            return false;
        // An object without an entity leaves the range empty rather than failing.
        if (Entity* e = obj->GetEntity())
            e->GetStateTypeAttachIndices(obj->GetState(), out.type, out.first, out.end);
    }
    else
    {
        Entity* e = nullptr;
        int state = 0;
        Args a(L, 3, 3);
        a.Read(1, e).Read(2, state).Read(3, out.type);
        if (a.Failed())
            return false;
        e->GetStateTypeAttachIndices(state, out.type, out.first, out.end);
    }
    // Empty ranges are normalised to -1, -1, so callers test only first < 0.
    if (out.first >= out.end)
        out.first = out.end = -1;
    return true;
}

int l_GetSpotBeginIndex(lua_State* L)
{
    SpotRangeArgs r;
    return PushInt(L, ReadSpotRange(L, r) ? r.first : -1);
}

int l_GetSpotEndIndex(lua_State* L)
{
    SpotRangeArgs r;
    return PushInt(L, ReadSpotRange(L, r) ? r.end : -1);
}

// Pushes first and last, inclusive, for a numeric for loop: the range [4, 7) gives 4 and 6.
int l_GetSpotRange(lua_State* L)
{
    SpotRangeArgs r;
    const bool ok = ReadSpotRange(L, r);
    const bool origin = r.type == EntityManager::GetOriginSpotType();
    if (!ok || r.first < 0)
    {
        // An empty origin range runs a counting loop once, over the origin (-1).
        PushInt(L, -1);
        // An empty range of any other type gives -1, -2, which a for loop runs zero times.
        return 1 + PushInt(L, origin ? -1 : -2);
    }
    PushInt(L, r.first);
    return 1 + PushInt(L, r.end - 1);
}

int l_HasSpot(lua_State* L)
{
    SpotRangeArgs r;
    const bool ok = ReadSpotRange(L, r);
    if (!ok)
        return PushBool(L, false);
    // The origin spot type always counts as present; other types need a non-empty range.
    return PushBool(L, r.type == EntityManager::GetOriginSpotType() || r.first >= 0);
}

// Index drawn from [first, end) with the sync or async generator; -1 for an empty range or an
// argument error.
template <bool Sync> int RandomSpotT(lua_State* L)
{
    SpotRangeArgs r;
    if (!ReadSpotRange(L, r) || r.first < 0)
        return PushInt(L, -1);
    const int span = r.end - r.first;
    // Async draws use an unsigned modulo, so span 3 maps any draw to 0..2.
    return PushInt(L, r.first + (Sync ? SyncRandom(span) : int(unsigned(AsyncRandom()) % unsigned(span))));
}

template <bool End> int AllSpotsT(lua_State* L)
{
    // First or end index of all spots of a state, whatever their type; -1 when there are none.
    return Call(L, -1,
                [](Entity* e, int state)
                {
                    int first = 0, end = 0;
                    e->GetStateAttachIndices(state, first, end);
                    return first >= end ? -1 : End ? end : first;
                });
}

// The (object, type) or (object, state, type) forms, with a trailing point when Point is set.
template <bool WithPoint> bool ReadObjectStateType(lua_State* L, GameObject*& obj, int& state, int& type, Point& p)
{
    // n counts the arguments without the trailing point; 3 or more means a state was given.
    const int n = lua_gettop(L) - (WithPoint ? 1 : 0);
    Args a(L, WithPoint ? 3 : 2, WithPoint ? 4 : 3);
    a.Obj(1, obj);
    if (n >= 3)
        a.Read(2, state).Read(3, type);
    else
        a.Read(2, type);
    if (WithPoint)
        a.Read(n + 1, p);
    if (a.Failed())
        return false;
    // Without a state slot the object's current state is used.
    if (n < 3)
        state = obj->GetState();
    return true;
}

// Position of a random spot of type, drawn with or without sync; pushes nothing after an argument
// error or when no spot is found.
template <bool Sync> int RandomSpotPosT(lua_State* L)
{
    GameObject* obj = nullptr;
    int state = 0, type = 0;
    Point unused;
    if (!ReadObjectStateType<false>(L, obj, state, type, unused))
        return 0;
    const int spot = Sync ? obj->RandomSpotSync(state, type) : obj->RandomSpot(state, type);
    if (spot < 0)
        return 0;
    return PushPt(L, obj->GetSpotPos(spot));
}

int l_GetNearestSpot(lua_State* L)
{
    GameObject* obj = nullptr;
    int state = 0, type = 0;
    Point p;
    if (!ReadObjectStateType<true>(L, obj, state, type, p))
        return PushInt(L, -1);
    // Index of the spot of type nearest to p; -1 after an argument error.
    return PushInt(L, obj->NearestSpot(state, type, p));
}

int l_GetSpotPos(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o, int spot) { return o->GetSpotPos(spot); });
}

int l_GetSpotVisualPos(lua_State* L)
{
    return Call(L, kOrigin, [](GameObject* o, int spot) { return o->GetSpotVisualPos(spot); });
}

// Pushes the angle and then the axis; the visual form reads them from the visual pose. After an
// error it pushes one value: (0, 0, 0) for the visual form, 0 otherwise.
template <bool Visual> int SpotRotationT(lua_State* L)
{
    OBJECT_ARGS(2, 2);
    int spot = 0;
    a.Read(2, spot);
    if (a.Failed())
        return Visual ? PushPt(L, Point(0, 0, 0)) : PushInt(L, 0);
    int angle = 0;
    Point axis;
    if (Visual)
        obj->GetSpotVisualAxisAngle(spot, axis, angle);
    else
        obj->GetSpotRotation(spot, angle, axis);
    PushInt(L, angle);
    return 1 + PushPt(L, axis);
}

// The (entity, spot index) functions.
int l_GetSpotName(lua_State* L)
{
    return Call(L, "",
                [](Entity* e, int spot)
                {
                    const char* name = e->GetAttachName(spot).c_str();
                    return name ? name : "";
                });
}

int l_GetSpotsType(lua_State* L)
{
    // Spot type looked up from the attach name.
    return Call(L, -1,
                [](Entity* e, int spot) { return EntityManager::GetSpotTypeByName(e->GetAttachName(spot)); });
}

int l_GetSpotAnnotation(lua_State* L)
{
    Entity* e = nullptr;
    int spot = 0;
    Args a(L, 2, 2);
    a.Read(1, e).Read(2, spot);
    if (a.Failed())
        return 0;
    // No result when the annotation is empty or null.
    const char* text = e->GetAttachAnnotation(spot).c_str();
    if (!text || !*text)
        return 0;
    lua_pushstring(L, text);
    return 1;
}

template <int (Entity::*Get)(int) const> int EntitySpotIntT(lua_State* L)
{
    // Entity spot getters push (0, 0, 0) after an argument error.
    return Call(L, kOrigin, [](Entity* e, int spot) { return (e->*Get)(spot); });
}

int l_GetSpotScale(lua_State* L)
{
    // Spot -1, the origin, has scale 100.
    return Call(L, 0, [](Entity* e, int spot) { return spot == -1 ? 100 : e->GetAttachScale(spot); });
}

int l_GetEntitySpotPos(lua_State* L)
{
    // Attach position of a named entity; (0, 0, 0) when the entity is unknown.
    return Call(L, kOrigin,
                [](YOK::StrID name, int spot)
                {
                    const Entity* e = EntityManager::GetEntity(name);
                    return e ? e->GetAttachPos(spot) : kOrigin;
                });
}

int l_Attach(lua_State* L)
{
    OBJECT_ARGS(3, 3);
    GameObject* child = nullptr;
    int spot = -1;
    a.Read(2, child).Read(3, spot);
    // A missing child or a parent without an entity is ignored without a report.
    if (a.Failed() || !child || !obj->GetEntity())
        return 0;
    obj->Attach(child, spot);
    return 0;
}

int l_Detach(lua_State* L)
{
    // Detaches from the parent when there is one, else does nothing.
    return Call(L, kNothing,
                [](GameObject* o)
                {
                    if (GameObject* parent = o->GetParent())
                        parent->Detach(o);
                });
}

int l_GetNumAttaches(lua_State* L)
{
    return Call(L, 0, [](GameObject* o) { return o->GetAttachCount(); });
}

int l_GetAttach(lua_State* L)
{
    // The index is 0-based; an index out of range gives nil.
    return Call(L, kNothing,
                [](GameObject* o, int i)
                { return i >= 0 && i < o->GetAttachCount() ? o->GetAttach(i) : nullptr; });
}

int l_GetAttachSpot(lua_State* L)
{
    // Spot index the object is attached at, taken from its extended data.
    return Call(L, -1, [](GameObject* o) { return o->Ex().m_idxAttachSpot; });
}

int l_GetParent(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o) { return o->GetParent(); });
}

int l_SetScale(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o, int scale) { o->SetScale(scale); });
}

int ScaleOf(const GameObject* o) { return o->GetScale(); }

template <int (GameObject::*Get)() const> int SizeT(lua_State* L)
{
    return Call(L, -1, [](GameObject* o) { return (o->*Get)(); });
}

int l_GetBoundingBox(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o) { return o->GetBBox(); });
}

// Radius of the entity named by the class or, for a shape-shifter with a current_class member, by
// that member; 0 without a class or an entity.
int l_GetMaxRadius(lua_State* L)
{
    return Call(L, 0,
                [](GameObject* o)
                {
                    if (!o->GetClass())
                        return 0;
                    YOK::StrID name = o->GetClass()->m_ClassName;
                    if (uint32_t(o->GetClass()->m_nClassFlags) & kShapeshifterClass)
                        if (const char* current = o->GetMemberStr(YOK::StrID("current_class")))
                            name = YOK::StrID(current);
                    const Entity* e = EntityManager::GetEntity(name);
                    return e ? e->GetRadius() : 0;
                });
}

int l_HasEntity(lua_State* L)
{
    return Call(L, false, [](GameObject* o) { return o->GetEntity() != nullptr; });
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Line of sight and passable space

namespace
{

int PathClassOf(const GameObject* o)
{
    // Path class of the object's class; 0 without a class.
    return o->GetClass() ? o->GetClass()->m_nPFClass : 0;
}

// A class outside the table is an argument error.
bool CheckPathClass(lua_State* L, int index, int pathClass)
{
    // kPathClassCount bounds the class; the message names the slot and the allowed range.
    if (pathClass >= 0 && pathClass < kPathClassCount)
        return true;
    char text[96];
    std::snprintf(text, sizeof(text), "\narg %d - path class %d is not 0 to %d.", index, pathClass,
                  kPathClassCount - 1);
    Report(L, text);
    return false;
}

// Pushes true, or false and the blocking cell's centre.
int PushWalk(lua_State* L, bool open, const Point& blocked)
{
    if (open)
        return PushBool(L, true);
    PushBool(L, false);
    // CellCentre turns the blocked cell into its centre point.
    return 1 + PushPt(L, CellCentre(blocked.x, blocked.y));
}

// Three forms: (object, object) looks from the second object's position to the first's with the
// first's path class; (object, point) looks from the point to the object; (from, to, class) is
// explicit. Pushes true, or false and the blocking cell's centre.
int l_HasLOS(lua_State* L)
{
    Point from, to;
    int pathClass = 0;
    bool placed = true;
    GameObject* first = nullptr;
    GameObject* second = nullptr;
    const int n = lua_gettop(L);
    // The object reads are tried silently; a failed read of slot 2 as an object falls through to
    // the point form.
    if (n == 2 && !LuaReadValue(L, 1, first) && first && !LuaReadValue(L, 2, second) && second)
    {
        from = second->GetPos();
        to = first->GetPos();
        pathClass = PathClassOf(first);
        // An unplaced object (ptInvalidPos) gives false.
        placed = !(from == ptInvalidPos) && !(to == ptInvalidPos);
    }
    else if (n == 2 && first && !LuaReadValue(L, 2, from))
    {
        to = first->GetPos();
        pathClass = PathClassOf(first);
        placed = !(to == ptInvalidPos);
    }
    else
    {
        Args a(L, 3, 3);
        a.Read(1, from).Read(2, to).Read(3, pathClass);
        if (a.Failed() || !CheckPathClass(L, 3, pathClass))
            return PushBool(L, false);
    }
    const Terrain* t = CurrentTerrain();
    if (!placed || !t)
        return PushBool(L, false);
    Point blocked;
    // WalkCells reports whether every cell along the line passes the predicate and otherwise
    // stores the blocking cell.
    const bool open =
        WalkCells(from, to, [&](int cx, int cy) { return CellPassable(*t, cx, cy, pathClass); }, blocked);
    return PushWalk(L, open, blocked);
}

int l_LinePassableOnWater(lua_State* L)
{
    Point from, to;
    Args a(L, 2, 2);
    a.Read(1, from).Read(2, to);
    const Terrain* t = CurrentTerrain();
    if (a.Failed() || !t)
        return PushBool(L, false);
    Point blocked;
    // The same walk, with water passability and only (from, to).
    const bool open = WalkCells(from, to, [&](int cx, int cy) { return CellPassableOnWater(*t, cx, cy); }, blocked);
    return PushWalk(L, open, blocked);
}

int l_IsPassableOnWater(lua_State* L)
{
    // Water passability of the cell holding p; false without a terrain.
    return Call(L, false,
                [](Point p)
                {
                    const Terrain* t = CurrentTerrain();
                    const Point c = CellOf(p);
                    return t && CellPassableOnWater(*t, c.x, c.y);
                });
}

// The fan of 21 probes, -70 to +70 degrees around the line from the target toward the object, scored by the
// distance to the object, with probes ending within 300 units of the target put back.
int l_CalculateLOS(lua_State* L)
{
    OBJECT_ARGS(3, 3);
    GameObject* target = nullptr;
    int dist = 0;
    a.Obj(2, target).Read(3, dist);
    // An unplaced object or an argument error gives false.
    if (a.Failed() || obj->GetPos() == ptInvalidPos)
        return PushBool(L, false);
    const Point A = obj->GetPos(), B = target->GetPos();
    const int pathClass = PathClassOf(obj);
    // When either position has no height the search stays in 2D, and the probes have no z.
    const bool ground = A.z == YOK::kUnsetZ || B.z == YOK::kUnsetZ;
    const int64_t dx = int64_t(A.x) - B.x, dy = int64_t(A.y) - B.y, dz = ground ? 0 : int64_t(A.z) - B.z;
    const int64_t len = int64_t(YOK::Sqrt64(uint64_t(dx * dx) + uint64_t(dy * dy) + uint64_t(dz * dz)));
    // v is the target-to-object direction scaled to dist; with coincident positions it points
    // along +y.
    int64_t vx = 0, vy = dist, vz = dz;
    if (len != 0)
    {
        vx = dist * dx / len;
        vy = dist * dy / len;
        vz = dist * dz / len;
    }
    // Probe coordinates saturate at the int limits so far targets cannot wrap.
    auto clampInt = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    Point best;
    int64_t bestScore = 10000000;
    // Angles -70..70 in steps of 7 give 21 probes; each rotates v around B in xy with SinCos's
    // 4096 scale.
    for (int angle = -70; angle <= 70; angle += 7)
    {
        int s = 0, c = 0;
        YOK::SinCos(angle, s, c);
        const Point probe(clampInt(B.x + (c * vx - s * vy) / 4096), clampInt(B.y + (s * vx + c * vy) / 4096),
                          ground ? YOK::kUnsetZ : clampInt(B.z + vz));
        // CheckLOS gives the point reached from B toward the probe for this path class; the lowest
        // LOSScore wins.
        const Point r = CheckLOS(B, probe, pathClass);
        const int64_t score = LOSScore(A, B, r);
        if (score < bestScore)
        {
            bestScore = score;
            best = r;
        }
    }
    // 10000000 is the starting score, so when no probe scores below it the result is false.
    if (bestScore >= 10000000)
        return PushBool(L, false);
    return PushPt(L, best);
}

// Passable point around the object's position, found with radius, angle step, window and path
// class; the step must be at least 1.
int l_FindPassableSpace(lua_State* L)
{
    OBJECT_ARGS(5, 5);
    int radius = 0, step = 0, window = 0, pathClass = 0;
    a.Read(2, radius).Read(3, step).Read(4, window).Read(5, pathClass);
    if (a.Failed() || !CheckPathClass(L, 5, pathClass))
        return PushBool(L, false);
    if (step <= 0)
    {
        Report(L, "\narg 3 - the angle step must be at least 1 degree.");
        return PushBool(L, false);
    }
    const Terrain* t = CurrentTerrain();
    if (!t)
        return PushBool(L, false);
    return PushPt(L, FindPassableSpace(*t, obj->GetPos(), radius, step, window, pathClass));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Surfaces

namespace
{

// The kind of a one-bit mask; -1 for no bit, two or more bits, or a kind past the last.
int KindOfMask(int mask)
{
    const uint32_t m = uint32_t(mask);
    // m & (m - 1) clears the lowest set bit, so it is zero only for a single bit. Example: 4 gives
    // kind 2, and 6 gives -1.
    if (m == 0 || (m & (m - 1)) != 0)
        return -1;
    const int kind = __builtin_ctz(m);
    return kind < kSurfaceKinds ? kind : -1;
}

int l_HasSurfaces(lua_State* L)
{
    return Call(L, false, [](Entity* e, int mask) { return e->HasSurfaces(mask); });
}

int l_GetSurfacesRadius(lua_State* L)
{
    // 100 after an argument error.
    return Call(L, 100, [](Entity* e, int state) { return e->GetSurfacesRadius(state); });
}

// Array of points at 1-based indices, with the table preallocated to the count.
int PushPoints(lua_State* L, const std::vector<Point>& points)
{
    lua_createtable(L, int(points.size()), 0);
    for (size_t i = 0; i < points.size(); ++i)
    {
        LuaPushPoint(L, points[i]);
        lua_rawseti(L, -2, int(i) + 1);
    }
    return 1;
}

int l_GetSurfacesAsBoxes(lua_State* L)
{
    Entity* e = nullptr;
    int state = 0, mask = 0;
    Args a(L, 3, 3);
    a.Read(1, e).Read(2, state).Read(3, mask);
    if (a.Failed())
        return PushPoints(L, {});
    const int kind = KindOfMask(mask);
    // A bad mask pushes no result, while an argument error pushes an empty table.
    if (kind < 0)
        return 0;
    std::vector<Point> points;
    e->GetSurfacesAsBoxes(state, kind, points);
    return PushPoints(L, points);
}

int l_GetSurfacesConvexBounds(lua_State* L)
{
    Entity* e = nullptr;
    int state = 0, mask = 0, margin = 0;
    Args a(L, 4, 4);
    a.Read(1, e).Read(2, state).Read(3, mask).Read(4, margin);
    std::vector<Point> points;
    const int kind = a.Failed() ? -1 : KindOfMask(mask);
    // Any failure leaves points empty, so the result is always a table; a negative margin counts
    // as 0.
    if (kind >= 0)
        e->GetStateSurfacesConvexBounds(state, kind, points, std::max(margin, 0));
    return PushPoints(L, points);
}

int l_IsPointOverObject(lua_State* L)
{
    return Call(L, kNothing,
                [](GameObject* o, Point p)
                {
                    Point hit;
                    // Casts a ray from p with the vector (0, 0, 1000) and pushes TestRay's result.
                    return o->TestRay(p, Point(0, 0, 1000), hit, true, nullptr, YOK::EIntersectResult(1));
                });
}

// Paints a terrain type under the object's surfaces of the kinds in the mask, or puts back the base types
// under its terrain surfaces.
void PaintSurfaces(GameObject* obj, int mask, int type, bool restore)
{
    Terrain* t = CurrentTerrain();
    if (!t)
        return;
    YOK::Box box;
    std::vector<Point> points[kSurfaceKinds];
    std::vector<unsigned char> tags[kSurfaceKinds];
    int counts[kSurfaceKinds] = {};
    unsigned char attachCounter = 0;
    // Gathers the surfaces of the mask's kinds into per-kind point lists and tags, with a count
    // for each kind.
    obj->GatherSurfaces(box, points, tags, counts, mask, attachCounter, true);
    for (int k = 0; k < kSurfaceKinds; ++k)
    {
        // Restoring uses only kind 0, the kind of asTerrain (bit 0), with its gathered tags.
        if (counts[k] == 0 || (restore && k != 0))
            continue;
        if (!restore)
            tags[k].assign(size_t(counts[k]), (unsigned char)type);
        t->SetTypeTriangles(points[k].data(), counts[k], tags[k], restore);
    }
}

int l_SetSurfacesTerrainType(lua_State* L)
{
    return Call(L, kNothing, [](GameObject* o, int mask, int type) { PaintSurfaces(o, mask, type, false); });
}

int l_RestoreTerrainTexture(lua_State* L)
{
    // Restoring gathers every kind (mask -1) but uses only kind 0.
    return Call(L, kNothing, [](GameObject* o) { PaintSurfaces(o, -1, 0, true); });
}

int l_ApplySurfaces(lua_State* L)
{
    // Applies every surface kind; pushes nothing unless the arguments fail.
    return Call(L, false, [](GameObject* o) { o->ApplySurfaces(-1, false); });
}

} // namespace

// Free functions, registered as globals only.
const luaL_Reg s_LuaObjectFuncs[] = {
    {"__PlaceObject", l_PlaceObject},
    {"__DestroyObject", l_DestroyObject},
    {"IsValid", l_IsValid},
    {"FindPlace", l_FindPlace},
    {"PlaceAndInit", l_PlaceAndInit},
    {"PlaceAndInit2", l_PlaceAndInit2},
    {"PlaceAndInit3", l_PlaceAndInit3},
    {"__DumpObjPropsForSave", l_DumpObjPropsForSave},
    {"Group", l_GroupNothing},
    {"Ungroup", l_GroupNothing},
    {"GenerateGroupIDs", l_GroupNothing},
    {"CleanupGroupIDs", l_GroupNothing},
    {"GetEntityStepVector", l_GetEntityStepVector},
    {"FindNearestObject", l_FindNearestObject},
    {"IsEntityAnimLooping", l_IsEntityAnimLooping},
    {"GetEntitySpotPos", l_GetEntitySpotPos},
    {nullptr, nullptr},
};

// Functions taking an entity or an object, registered both as globals and as methods.
const luaL_Reg s_LuaObjectAndGame[] = {
    {"HasState", l_HasState},
    {"GetNumStates", l_GetNumStates},
    {"EnumValidStates", l_EnumValidStates},
    {"GetAnimMoment", l_GetAnimMoment},
    {"GetAnimMomentsCount", l_GetAnimMomentsCount},
    {"IsStaticAnim", l_IsStaticAnim},
    {"GetStates", l_GetStates},
    {"GetStateMoments", l_GetStateMoments},
    {"ReloadStateMoments", l_ReloadStateMoments},
    {"GetAnimDuration", l_GetAnimDuration},
    {"GetSpotBeginIndex", l_GetSpotBeginIndex},
    {"GetSpotEndIndex", l_GetSpotEndIndex},
    {"GetSpotRange", l_GetSpotRange},
    {"GetAllSpotsBeginIndex", AllSpotsT<false>},
    {"GetAllSpotsEndIndex", AllSpotsT<true>},
    {"HasSpot", l_HasSpot},
    {"GetRandomSpot", RandomSpotT<false>},
    {"GetRandomSpotSync", RandomSpotT<true>},
    {"GetSpotName", l_GetSpotName},
    {"GetSpotsType", l_GetSpotsType},
    {"GetSpotAnnotation", l_GetSpotAnnotation},
    {"GetSpotAngle", EntitySpotIntT<&Entity::GetAttachAngle>},
    {"GetSpotAnglePrecise", EntitySpotIntT<&Entity::GetAttachAnglePrecise>},
    {"GetSpotScale", l_GetSpotScale},
    {"HasLOS", l_HasLOS},
    {"LinePassableOnWater", l_LinePassableOnWater},
    {"IsPassableOnWater", l_IsPassableOnWater},
    {"HasSurfaces", l_HasSurfaces},
    {"GetSurfacesRadius", l_GetSurfacesRadius},
    {"GetSurfacesAsBoxes", l_GetSurfacesAsBoxes},
    {"GetSurfacesConvexBounds", l_GetSurfacesConvexBounds},
    {nullptr, nullptr},
};

// Object methods, registered in g_CObjectFuncs.
const luaL_Reg s_LuaGameObject[] = {
    {"Clone", l_Clone},
    {"GetFlags", GetFlagsT<false>},
    {"SetFlags", FlagSetterT<&GameObject::SetGameFlags>},
    {"SetHierarchyFlags", FlagSetterT<&GameObject::SetHierarchyGameFlags>},
    {"ClearFlags", FlagSetterT<&GameObject::ClearGameFlags>},
    {"ClearHierarchyFlags", FlagSetterT<&GameObject::ClearHierarchyGameFlags>},
    {"GetEnumFlags", GetFlagsT<true>},
    {"SetEnumFlags", FlagSetterT<&GameObject::SetEnumFlags>},
    {"SetHierarchyEnumFlags", FlagSetterT<&GameObject::SetHierarchyEnumFlags>},
    {"ClearEnumFlags", FlagSetterT<&GameObject::ClearEnumFlags>},
    {"ClearHierarchyEnumFlags", FlagSetterT<&GameObject::ClearHierarchyEnumFlags>},
    {"IsNowMovingOrRotating", l_IsNowMovingOrRotating},

    {"GetPos", l_GetPos},
    {"GetVisualPosPrecise", l_GetVisualPosPrecise},
    {"GetVisualPos", l_GetVisualPos},
    {"GetVisualPos2D", l_GetVisualPos2D},
    {"SetPos", l_SetPos},
    {"GetCurrentLOD", l_GetCurrentLOD},
    {"SetLocationToObjSpot", l_SetLocationToObjSpot},
    {"SetLocationToRandomObjSpot", l_SetLocationToRandomObjSpot},
    {"SetLocationToRandomObjStateSpot", l_SetLocationToRandomObjStateSpot},
    {"GetAngle", IntGetterT<AngleOf>},
    {"GetAngleLocal", IntGetterT<AngleLocalOf>},
    {"GetVisualAngle", IntGetterT<VisualAngleOf>},
    {"SetAngle", SetAngleT<false>},
    {"GetAnglePrecise", IntGetterT<AnglePreciseOf>},
    {"GetVisualAnglePrecise", IntGetterT<VisualAnglePreciseOf>},
    {"SetAnglePrecise", SetAngleT<true>},
    {"GetAxis", l_GetAxis},
    {"GetVisualAxis", l_GetVisualAxis},
    {"SetAxis", l_SetAxis},
    {"SetOrientation", l_SetOrientation},
    {"GetOrientation", l_GetOrientation},
    {"Face", l_Face},
    {"Rotate", l_Rotate},
    {"GetFaceDir", l_GetFaceDir},
    {"GetPlayer", IntGetterT<PlayerOf>},
    {"SetPlayer", l_SetPlayer},
    {"GetRelativePoint", l_GetRelativePoint},

    {"SetState", l_SetState},
    {"GetState", l_GetState},
    {"SetStaticFrame", l_SetStaticFrame},
    {"TimeFromAnimStart", l_TimeFromAnimStart},
    {"TimeToAnimEnd", l_TimeToAnimEnd},
    {"TimeToActionMoment", l_TimeToActionMoment},
    {"TimeOfActionMoment", l_TimeOfActionMoment},
    {"TimeToMoment", l_TimeToMoment},
    {"TypeOfMoment", l_TypeOfMoment},
    {"TimeToPosInterpolationEnd", InterpolationEndT<&GameObject::GetTimeToPosInterpolationEnd>},
    {"TimeToAngleInterpolationEnd", InterpolationEndT<&GameObject::GetTimeToAngleInterpolationEnd>},
    {"TimeToAxisInterpolationEnd", InterpolationEndT<&GameObject::GetTimeToAxisInterpolationEnd>},
    {"GetAnim", l_GetAnim},
    {"GetAnimFlags", l_GetAnimFlags},
    {"IsAnimLooping", l_IsAnimLooping},
    {"GetAnimWeight", l_GetAnimWeight},
    {"GetAnimSpeed", l_GetAnimSpeed},
    {"GetAnimStartTime", l_GetAnimStartTime},
    {"GetAnimPhase", l_GetAnimPhase},
    {"HasAnim", l_HasAnim},
    {"FindAnimChannel", l_FindAnimChannel},
    {"SetAnim", l_SetAnim},
    {"SetAnimWeight", SetAnimValueT<&GameObject::SetAnimWeight, true>},
    {"SetAnimSpeed", SetAnimValueT<&GameObject::SetAnimSpeed, false>},
    {"SetAnimPhase", l_SetAnimPhase},
    {"ClearAnim", l_ClearAnim},
    {"GetAnimSpeedModifier", IntGetterT<AnimSpeedModifierOf>},
    {"SetAnimSpeedModifier", l_SetAnimSpeedModifier},
    {"GotoFastForward", l_GotoFastForward},

    {"PlaySound", l_PlaySound},
    {"StopSound", l_StopSound},
    {"PlayingSound", l_PlayingSound},
    {"SetSoundLoopPoints", l_SetSoundLoopPoints},
    {"GetSoundLoopPoints", l_GetSoundLoopPoints},
    {"GetColor", IntGetterT<ColorOf>},
    {"GetOpacity", IntGetterT<OpacityOf>},
    {"GetSIModulation", IntGetterT<SIModulationOf>},
    {"SetColor", l_SetColor},
    {"SetOpacity", l_SetOpacity},
    {"SetSIModulation", l_SetSIModulation},
    {"SetColorModifier", l_SetColorModifier},
    {"GetColorModifier", IntGetterT<ColorModifierOf>},
    {"DestroyRenderObj", l_DestroyRenderObj},
    {"GetMirrored", l_GetMirrored},
    {"SetMirrored", l_SetMirrored},
    {"GetMaterialID", l_GetMaterialID},
    {"SetMaterialID", l_SetMaterialID},
    {"GetParticlesName", l_GetParticlesName},
    {"GetLastFrame", l_GetLastFrame},
    {"GetFadeDistances", l_GetFadeDistances},
    {"SetShouldRender", RenderSwitchT<false>},
    {"SetBoundingBoxRender", RenderSwitchT<true>},
    {"AddPolylinePoint", l_AddPolylinePoint},
    {"ClearPolyline", l_ClearPolyline},

    {"IsGrouped", l_IsGrouped},
    {"GetGroupID", l_GetGroupID},
    {"SetGroupID", l_GroupNothing},
    {"GetObjectsInGroup", l_GetObjectsInGroup},
    {"GetUserData", l_GetUserData},
    {"SetUserData", l_SetUserData},
    {"GetUserData16", l_GetUserData16},
    {"SetUserData16", l_SetUserData16},
    {"SetUserData16Hi", SetUserDataHalfT<true>},
    {"SetUserData16Lo", SetUserDataHalfT<false>},
    {"GetUserDataEx", l_GetUserDataEx},
    {"SetUserDataEx", l_SetUserDataEx},
    {"GetUserDataEx16", l_GetUserDataEx16},
    {"SetUserDataEx16", l_SetUserDataEx16},
    {"GetStepLength", l_GetStepLength},
    {"GetStepVector", l_GetStepVector},
    {"GetDestlock", l_GetDestlock},
    {"destination", l_destination},
    {"DetachFromMap", l_DetachFromMap},
    {"ChangeEntity", l_ChangeEntity},
    {"GetBornTime", IntGetterT<BornTimeOf>},
    {"GetEnemies", l_ObjectGetEnemies},
    {"AngleToObject", l_AngleToObject},
    {"AngleToPoint", l_AngleToPoint},
    {"VectorTo2D", VectorToT<false>},
    {"VectorTo", VectorToT<true>},
    {"GetVelocityVector", l_GetVelocityVector},
    {"GetDist2D", DistT<false, false>},
    {"GetVisualDist2D", DistT<true, false>},
    {"PredictPos", l_PredictPos},
    {"GetDist", DistT<false, true>},
    {"GetVisualDist", DistT<true, true>},

    {"Attach", l_Attach},
    {"Detach", l_Detach},
    {"GetNumAttaches", l_GetNumAttaches},
    {"GetAttach", l_GetAttach},
    {"GetAttachSpot", l_GetAttachSpot},
    {"GetParent", l_GetParent},
    {"GetScale", IntGetterT<ScaleOf>},
    {"SetScale", l_SetScale},
    {"GetWorldScale", SizeT<&GameObject::GetWorldScale>},
    {"GetHeight", SizeT<&GameObject::GetHeight>},
    {"GetRadius", SizeT<&GameObject::GetRadius>},
    {"GetBoundingBox", l_GetBoundingBox},
    {"GetMaxRadius", l_GetMaxRadius},
    {"HasEntity", l_HasEntity},
    {"GetRandomSpotPos", RandomSpotPosT<false>},
    {"GetRandomSpotPosSync", RandomSpotPosT<true>},
    {"GetNearestSpot", l_GetNearestSpot},
    {"GetSpotPos", l_GetSpotPos},
    {"GetSpotVisualPos", l_GetSpotVisualPos},
    {"GetSpotRotation", SpotRotationT<false>},
    {"GetSpotVisualRotation", SpotRotationT<true>},
    {"CalculateLOS", l_CalculateLOS},
    {"FindPassableSpace", l_FindPassableSpace},
    {"IsPointOverObject", l_IsPointOverObject},
    {"SetSurfacesTerrainType", l_SetSurfacesTerrainType},
    {"RestoreTerrainTexture", l_RestoreTerrainTexture},
    {"ApplySurfaces", l_ApplySurfaces},
    {nullptr, nullptr},
};

namespace
{
// Name and value of one script constant.
struct GameObjectConst
{
    const char* name;
    int value;
};

// Script constants registered by LoadLuaGameObject; cfOutsider and cfShapeshifter equal the class
// bits tested here, and asAllPass is the union of the five pass kinds.
constexpr GameObjectConst kGameObjectConsts[] = {
    // Surface kinds
    {"asBlockPass", 8192}, {"asTerrain", 1}, {"asCollision", 2}, {"asClearRoad", 8}, {"asHeight", 16},
    {"asGate", 32}, {"asSail", 32768}, {"asRoad", 65536}, {"asWalk", 16384}, {"asBuild", 4},
    {"asSelection", 256}, {"asAll", -1}, {"asAllPass", 8192 | 32 | 32768 | 65536 | 16384}, {"asScafHeight", 2048},
    // Game-object flags
    {"gofEditorSelection", 1}, {"gofEditorCursorObj", 2}, {"gofPermanent", 4}, {"gofAlwaysRenderable", 8},
    {"gofAttachedToCamera", 65536}, {"gofRealTimeAnim", 32}, {"gofRedColored", 128},
    {"gofGameSpecificFlag1", 524288}, {"gofNoShadowCast", 512}, {"gofSyncState", 1024}, {"gofOnGround", 2048},
    {"gofOnWater", 4096}, {"gofTerrainOrient", 1073741824}, {"gofKeepRender", 16384},
    {"gofKeepRenderAnimated", 32768}, {"gofPauseAnim", 131072}, {"gofUserRadius", 262144},
    {"gofLockedOrientation", 2097152}, {"gofCDTChanged", 16777216}, {"gofGameSpecificFlag0", INT_MIN},
    // Enumeration flags
    {"efVisible", 8}, {"efSurfaces", 16}, {"efAudible", 4}, {"efVisibleOnMinimap", 64}, {"efResting", 128},
    {"efBuilding", 256}, {"efUnit", 512}, {"efDontMakeTransparent", 65536}, {"efDestlock", 2048},
    {"efVisibleInRefl", 4096}, {"efHasBillboard", 32768}, {"efSelectable", 262144}, {"efTemplate", 524288},
    {"efCollision", 1048576}, {"efVisibleAfterFCR", 2}, {"efEditorSnappable", 32}, {"efMapArea", 8192},
    {"efWalkable", 16384}, {"efRoad", 2097152},
    // Class flags
    {"cfLuaObject", 1}, {"cfBakeInGrass", 2}, {"cfHasBillboard", 4}, {"cfNoCulling", 16}, {"cfShapeshifter", 64},
    {"cfTrail", 128}, {"cfCodeRenderable", 256}, {"cfPointLight", 512}, {"cfFadeWithParent", 1024},
    {"cfNoHeightSurfs", 8}, {"cfOutsider", 4096}, {"cfEditorCallback", 16384}, {"cfCrossroad", 8192},
    {"cfTerrainNormalOnPlace", 32768}, {"cf3DBlockPass", 65536}, {"cfImportantNM", 32},
    // Animation flags
    {"eReverse", 1}, {"eDontCrossfade", 2}, {"eIgnoreMask", 4}, {"eIgnoreSyncState", 8}, {"eKeepPhase", 16},
    {"eKeepSpeed", 32}, {"eKeepWeight", 64},
};
} // namespace

// Registers two tables into the globals, creates g_CObjectFuncs with the methods, copies the
// dual-use functions into it and registers the constants; returns one value, the method table.
int LoadLuaGameObject(lua_State* L)
{
    // luaL_register with a null name fills the table on top, here the globals, which is then
    // popped.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, s_LuaObjectFuncs);
    luaL_register(L, nullptr, s_LuaObjectAndGame);
    lua_pop(L, 1);
    // With a name, luaL_register leaves the named table on the stack; the copy loop and the return
    // below rely on it being on top.
    luaL_register(L, "g_CObjectFuncs", s_LuaGameObject);
    // The same function values as the globals, so that method and global compare equal.
    for (const luaL_Reg* r = s_LuaObjectAndGame; r->name; ++r)
    {
        lua_getglobal(L, r->name);
        lua_setfield(L, -2, r->name);
    }
    for (const GameObjectConst& c : kGameObjectConsts)
        LuaRegConst(L, c.name, c.value);
    return 1;
}

} // namespace ZEK

#undef OBJECT_ARGS
