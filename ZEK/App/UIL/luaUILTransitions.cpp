// The transition entries of "UIL": the transition table read into a record, and the functions that create,
// select, query, pause, resume, change and cancel transitions.

#include "luaUIL.h"

#include "luaUILArgs.h"

#include "luaBase.h"
#include "luaPoint.h"
#include "qvUILLink.h"
#include "zekGameSession.h"

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

using TP = QV::UIL::TransitionParams;

constexpr int kMaxHandle = 2047;
// The session's clock sample is trusted this long.
constexpr int kMaxClockLag = 200;

const char* const kTableExpected = "table with interpolation parameters expected.";

// The scripts' clock "RealTime" on this state; 0 when it cannot be asked.
uint32_t ScriptRealTime(lua_State* L)
{
    const int top = lua_gettop(L);
    uint32_t now = 0;
    lua_getglobal(L, "RealTime");
    if (lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) == 0 && lua_type(L, -1) == LUA_TNUMBER)
        now = uint32_t(int64_t(lua_tonumber(L, -1)));
    // The stack top is saved so that the global and the call's result are dropped again whatever
    // the call does. A missing function, a raised error or a non-number result leaves now at 0.
    lua_settop(L, top);
    return now;
}

// The scripts' clock, moved forward by how far the layer's tick count runs ahead of the session's
// OS time. For example, tick 5120 and OS time 5000 give a lag of 120, which is added to now. A
// negative lag, or one above kMaxClockLag, is dropped and the script time stands alone.
uint32_t TransitionNow(lua_State* L)
{
    uint32_t now = ScriptRealTime(L);
    if (g_pGameSession != nullptr)
    {
        // The tick count is read as a signed 32-bit value before widening, so a count past 2^31
        // turns negative and its lag falls outside the window.
        const int64_t lag = int64_t(int32_t(QV::GetUILLink().GetTickCount())) - g_pGameSession->GetOSTime();
        if (lag >= 0 && lag <= kMaxClockLag)
            now += uint32_t(lag);
    }
    return now;
}

// Reads table fields of the record at a fixed stack index; the stack is cut back to it before each key.
struct TableReader
{
    lua_State* L;
    int index;

    // Cutting back to index first drops whatever the previous read left. Each Get therefore leaves
    // exactly one value, the field, on top at -1.
    int Get(const char* key)
    {
        lua_settop(L, index);
        lua_getfield(L, index, key);
        return lua_type(L, -1);
    }
    template <class T> bool Number(const char* key, T& out)
    {
        // A missing or non-number field leaves out untouched, and callers rely on this to keep a
        // preset default. A number is truncated toward zero through int64_t before the cast.
        if (Get(key) != LUA_TNUMBER)
            return false;
        out = static_cast<T>(int64_t(lua_tonumber(L, -1)));
        return true;
    }
    // Only a boolean true counts; a number or string under the key reads as false.
    bool True(const char* key) { return Get(key) == LUA_TBOOLEAN && lua_toboolean(L, -1); }
};

// The record is freed before any error is raised: raising does not unwind.
[[noreturn]] void Fail(lua_State* L, TP* record, const char* message)
{
    // luaL_error jumps out of this C frame, so the record is deleted before it. The abort only
    // marks the path as not returning.
    delete record;
    luaL_error(L, "%s", message);
    std::abort();
}

// A handle in 1..2047, or 0 when the value at index is none; handles outside the slot table are ignored.
int HandleAt(lua_State* L, int index)
{
    // For example, 3.7 gives 3, while 0, -1 or 2048 give 0, and so does a non-number.
    if (lua_type(L, index) != LUA_TNUMBER)
        return 0;
    const int64_t handle = int64_t(lua_tonumber(L, index));
    return handle >= 1 && handle <= kMaxHandle ? int(handle) : 0;
}

} // namespace

QV::UIL::TransitionParams* lua_readTransition(lua_State* L, int index, bool strict)
{
    // A negative index is made absolute because TableReader keeps cutting the stack back to it.
    // With a relative -1, the first pushed field would be read as the table. For example, top 3
    // and index -1 give 3.
    if (index < 0)
        index = lua_gettop(L) + 1 + index;
    TP* t = new TP();
    t->flags = 0;
    // The colour channel starts from black unless a change gives its own start.
    t->srcColor = 0;
    // -1 in pauseTime and in the three callbacks marks "not set".
    t->pauseTime = -1;
    t->startCallback = t->endCallback = t->cancelCallback = -1;
    // Sampled once, so every channel's delay counts from the same instant.
    const uint32_t now = TransitionNow(L);
    TableReader r{L, index};

    static const char* const timeKeys[TP::PropCount] = {"colorTime", "desatTime", "alphaTime", "rectTime",
                                                        "rect2Time", "angleTime", "angle2Time"};
    static const char* const delayKeys[TP::PropCount] = {
        "colorDelay", "desatDelay", "alphaDelay", "rectDelay", "rect2Delay", "angleDelay", "angle2Delay"};
    // Per-channel times and delays fall back to "time" and "delay", each 0 when absent. For
    // example, {time=500, rectTime=200, delay=100} at now 1000 gives the rect channel a duration
    // of 200, the other six 500, and every start 1100. A negative delay wraps through uint32_t and
    // places the start before now.
    int time = 0, delay = 0;
    r.Number("time", time);
    for (int p = 0; p < TP::PropCount; ++p)
    {
        int value = time;
        r.Number(timeKeys[p], value);
        t->duration[p] = uint32_t(value);
    }
    r.Number("delay", delay);
    for (int p = 0; p < TP::PropCount; ++p)
    {
        int value = delay;
        r.Number(delayKeys[p], value);
        t->start[p] = now + uint32_t(value);
    }

    // fadeIn wins over fadeOut, and either one ignores "alpha" and "srcalpha"; both set the source
    // and target alpha together with both flags.
    if (r.True("fadeIn"))
    {
        t->srcAlpha = 0;
        t->alpha = 255;
        t->flags |= TP::FlagAlpha | TP::FlagSrcAlpha;
    }
    else if (r.True("fadeOut"))
    {
        t->srcAlpha = 255;
        t->alpha = 0;
        t->flags |= TP::FlagAlpha | TP::FlagSrcAlpha;
    }
    else
    {
        if (r.Number("alpha", t->alpha))
            t->flags |= TP::FlagAlpha;
        if (r.Number("srcalpha", t->srcAlpha))
            t->flags |= TP::FlagSrcAlpha;
    }
    if (r.Number("color", t->color))
        t->flags |= TP::FlagColor;
    if (r.Number("desat", t->desat))
        t->flags |= TP::FlagDesat;
    if (r.Number("srcdesat", t->srcDesat))
        t->flags |= TP::FlagSrcDesat;

    // A nil field is skipped; any other value must be a box or the read fails. The second target
    // lets a "trans" key also seed the matching source box.
    auto box = [&](const char* key, uint64_t flag, YOK::Box* a, YOK::Box* b)
    {
        if (r.Get(key) == LUA_TNIL)
            return;
        const YOK::Box* value = lua_CheckBox(L, -1, false);
        if (value == nullptr)
            Fail(L, t, "'box' expected");
        t->flags |= flag;
        *a = *value;
        if (b != nullptr)
            *b = *value;
    };
    box("rect", TP::FlagRect, &t->rect, nullptr);
    // "transrect" also fills srcRect, and "srcrect" is read after it, so an explicit "srcrect"
    // overrides that copy; the same holds for the second rect.
    box("transrect", TP::FlagTransRect, &t->transRect, &t->srcRect);
    box("srcrect", TP::FlagSrcRect, &t->srcRect, nullptr);
    box("rect2", TP::FlagRect2, &t->rect2, nullptr);
    box("transrect2", TP::FlagTransRect2, &t->transRect2, &t->srcRect2);
    box("srcrect2", TP::FlagSrcRect2, &t->srcRect2, nullptr);
    box("cliprect", TP::FlagClipRect, &t->clipRect, nullptr);
    // Only creation reads strictly; a change may carry a transitional or source box without its
    // target box.
    if (strict)
    {
        if (!(t->flags & TP::FlagRect))
        {
            if (t->flags & TP::FlagTransRect)
                Fail(L, t, "'transrect' without 'rect'");
            if (t->flags & TP::FlagSrcRect)
                Fail(L, t, "'srcrect' without 'rect'");
        }
        if (!(t->flags & TP::FlagRect2))
        {
            if (t->flags & TP::FlagTransRect2)
                Fail(L, t, "'rect2' without 'destrect2'");
            if (t->flags & TP::FlagSrcRect2)
                Fail(L, t, "'srcrect2' without 'destrect2'");
        }
    }

    if (r.True("keeprender"))
        t->flags |= TP::FlagKeepRender;
    if (r.Number("angle", t->angle))
        t->flags |= TP::FlagAngle;
    if (r.Number("srcangle", t->srcAngle))
        t->flags |= TP::FlagSrcAngle;
    if (r.Number("angle2", t->angle2))
        t->flags |= TP::FlagAngle2;
    if (r.Number("srcangle2", t->srcAngle2))
        t->flags |= TP::FlagSrcAngle2;
    if (r.Get("rotCentre") != LUA_TNIL)
    {
        const YOK::Point* centre = lua_CheckPoint(L, -1, false);
        if (centre == nullptr)
            Fail(L, t, "'point' expected");
        t->rotCentre = *centre;
        t->flags |= TP::FlagRotCentre;
    }

    static const char* const channelNames[TP::PropCount] = {"color", "desat", "alpha", "rect",
                                                            "rect2", "angle", "angle2"};
    // Keys such as "alphaRevert" or "rectReverse" set a bit per channel. p follows the order of
    // timeKeys, so one channel gets its time, delay and bits from the same index.
    for (int p = 0; p < TP::PropCount; ++p)
    {
        const std::string name = channelNames[p];
        if (r.True((name + "Revert").c_str()))
            t->flags |= TP::RevertBit(p);
        if (r.True((name + "Reverse").c_str()))
            t->flags |= TP::ReverseBit(p);
    }

    // Callbacks are read last, after every check that can raise, so no registry reference has been
    // taken when Fail runs. luaL_ref pops the function and keeps it under the returned reference.
    // A non-function value keeps -1.
    int32_t* callbacks[] = {&t->startCallback, &t->endCallback, &t->cancelCallback};
    const char* callbackKeys[] = {"startCallback", "endCallback", "cancelCallback"};
    for (int i = 0; i < 3; ++i)
        if (r.Get(callbackKeys[i]) == LUA_TFUNCTION)
            *callbacks[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    // Leaves the table on top, as on entry.
    lua_settop(L, index);
    return t;
}

int l_uilCreateTransition(lua_State* L)
{
    // Only a table first argument is accepted. Extra arguments are dropped so the table stays at
    // index 1 for the reader.
    if (!lua_istable(L, 1))
        return luaL_error(L, kTableExpected);
    lua_settop(L, 1);
    // The layer owns the record from here, and frees it when no slot is free.
    lua_pushinteger(L, lua_Integer(QV::UIL::CreateTransition(lua_readTransition(L, 1, true))));
    return 1;
}

int l_uilSetTransition(lua_State* L)
{
    // A number outside 0..2047 is ignored, and fractions are truncated; a non-number argument
    // passes 0.
    if (lua_type(L, 1) == LUA_TNUMBER)
    {
        const int64_t handle = int64_t(lua_tonumber(L, 1));
        if (handle < 0 || handle > kMaxHandle)
            return 0;
        QV::UIL::SetTransition(unsigned(handle));
        return 0;
    }
    QV::UIL::SetTransition(0);
    return 0;
}

int l_uilGetTransitionRect(lua_State* L)
{
    const int n = lua_gettop(L);
    int handle = 0, time = 0;
    // Takes one or two arguments, the first a number. Otherwise the error is reported through
    // LuaError and false is returned instead of raised.
    if (n < 1 || n > 2 || lua_type(L, 1) != LUA_TNUMBER)
    {
        LuaError(L, FormatArgsNumberError(L, 2), 1);
        lua_pushboolean(L, false);
        return 1;
    }
    if (!(n == 1 ? UilRead(L, handle) : UilRead(L, handle, time)))
    {
        lua_pushboolean(L, false);
        return 1;
    }
    // Without a time argument, the rect is sampled at the scripts' clock, taken from the global
    // state when there is one; the lag that TransitionNow adds is not applied here.
    if (n == 1)
        time = int(ScriptRealTime(g_pLua != nullptr ? g_pLua : L));
    // An out-of-range handle returns no value, which a script sees as nil.
    if (handle < 0 || handle > kMaxHandle)
        return 0;
    YOK::Box box = UilBox(0, 0, 0, 0);
    // Handle 0 yields the all-zero box without asking the layer.
    if (handle > 0)
        QV::UIL::GetTransitionRect(unsigned(handle), unsigned(time), box);
    LuaPushBox(L, box);
    return 1;
}

int l_uilCancelTransition(lua_State* L)
{
    // The handle is taken from the last argument, whatever the number of arguments.
    if (const int handle = HandleAt(L, lua_gettop(L)))
        QV::UIL::CancelTransition(unsigned(handle));
    return 0;
}

int l_uilPauseTransition(lua_State* L)
{
    if (const int handle = HandleAt(L, lua_gettop(L)))
        QV::UIL::PauseTransition(unsigned(handle));
    return 0;
}

int l_uilResumeTransition(lua_State* L)
{
    if (const int handle = HandleAt(L, lua_gettop(L)))
        QV::UIL::ResumeTransition(unsigned(handle));
    return 0;
}

int l_uilChangeTransition(lua_State* L)
{
    // A bad handle returns before the table is checked or read.
    const int handle = HandleAt(L, 1);
    if (handle == 0)
        return 0;
    if (!lua_istable(L, 2))
        return luaL_error(L, kTableExpected);
    lua_settop(L, 2);
    QV::UIL::TransitionParams* change = lua_readTransition(L, 2, false);
    // A change brings no callbacks of its own.
    for (int32_t* reference : {&change->startCallback, &change->endCallback, &change->cancelCallback})
    {
        // Callbacks the reader registered are released, and all three end as -1 before the layer
        // gets the change.
        if (*reference != -1)
            luaL_unref(L, LUA_REGISTRYINDEX, *reference);
        *reference = -1;
    }
    QV::UIL::ChangeTransition(unsigned(handle), change);
    return 0;
}

int l_uilIsTransitionFinished(lua_State* L)
{
    // A bad handle pushes nothing, so the script gets nil, not false.
    const int handle = HandleAt(L, 1);
    if (handle == 0)
        return 0;
    lua_pushboolean(L, QV::UIL::IsTransitionFinished(unsigned(handle)));
    return 1;
}

int l_uilCountFreeTransitions(lua_State* L)
{
    lua_pushinteger(L, lua_Integer(QV::UIL::CountFreeTransitions()));
    return 1;
}

} // namespace ZEK
