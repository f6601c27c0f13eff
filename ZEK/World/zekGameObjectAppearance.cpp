// Colour, colour modifier and opacity with their timed blends, material, player, and the script members and
// user values of an object.

#include "luaBase.h"
#include "luaPoint.h"
#include "zekDiplomacy.h"
#include "zekGameObject.h"
#include "zekRealm.h"

#include <algorithm>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

namespace
{

// start + (target - start) × e / d with e clamped into [0, d].
int Blend(int start, int target, int time, int t0, int d)
{
    // The elapsed time is computed in 64 bits, so time - t0 cannot overflow, and it is clamped to
    // [0, d], so the result stays between start and target. For example, start 0, target 200, t0
    // 100, d 50 and time 125 give e 25 and a result of 100.
    const int64_t e = std::clamp<int64_t>(int64_t(time) - t0, 0, d);
    return int(start + (int64_t(target) - start) * e / d);
}

// Takes one 8-bit channel out of a packed colour word. Shift 24 is the top byte, which holds
// opacity; shifts 16, 8 and 0 are the three colour channels.
unsigned ColourByte(unsigned word, int shift)
{
    return (word >> shift) & 0xFF;
}

} // namespace

// Writes only the extended record's m_color. m_colour, which the modifier and opacity code below
// reads and writes, is left unchanged.
void GameObject::SetColor(unsigned color)
{
    Exw().m_color = color;
}

// Dereferences m_pEx without a check, so the extended record must exist.
unsigned GameObject::GetColorModifier(int time) const
{
    const GameObjectEx& ex = *m_pEx;
    const int d = ex.m_timeColorModifierDelta;
    // A blend runs only while a nonzero length is set and time is before start + length. The sum
    // is taken in 64 bits so it cannot overflow int.
    if (d != 0 && int64_t(time) < int64_t(ex.m_timeColorModifier) + d)
    {
        unsigned rgb = 0;
        // Each channel moves from the saved m_prevColor towards m_colour. For example, red 0x00 to
        // 0xFF over 50 ticks gives 0x7F after 25 ticks.
        for (int shift : {16, 8, 0})
            rgb |= unsigned(Blend(int(ColourByte(ex.m_prevColor, shift)), int(ColourByte(m_colour, shift)), time,
                                  ex.m_timeColorModifier, d) &
                            0xFF)
                   << shift;
        // While a blend runs the top byte is forced to 0xFF; once settled, only the low 24 bits
        // are returned.
        return rgb | 0xFF000000u;
    }
    return m_colour & 0xFFFFFFu;
}

void GameObject::SetColorModifier(unsigned rgb, int time, int length)
{
    // A zero length replaces the RGB bytes at once and keeps the opacity byte.
    if (length == 0)
    {
        m_colour = (m_colour & 0xFF000000u) | (rgb & 0xFFFFFFu);
        return;
    }
    GameObjectEx& ex = Exw();
    // The visible value is read before the timer fields change, so a blend started midway
    // continues from what is shown instead of jumping.
    const unsigned current = GetColorModifier(time) & 0xFFFFFFu;
    // m_prevColor is shared with the opacity blend. Its top byte is filled from the opacity target
    // in m_colour, and its low bytes hold the new RGB start.
    ex.m_prevColor = current | (m_colour & 0xFF000000u);
    ex.m_timeColorModifier = time;
    ex.m_timeColorModifierDelta = length;
    m_colour = (m_colour & 0xFF000000u) | (rgb & 0xFFFFFFu);
}

// Uses the same scheme as GetColorModifier, but on the top byte with the opacity timer.
int GameObject::GetOpacity(int time) const
{
    const GameObjectEx& ex = *m_pEx;
    const int d = ex.m_timeOpacityDelta;
    if (d != 0 && int64_t(time) < int64_t(ex.m_timeOpacity) + d)
        return Blend(int(ColourByte(ex.m_prevColor, 24)), int(ColourByte(m_colour, 24)), time, ex.m_timeOpacity, d) & 0xFF;
    return int(ColourByte(m_colour, 24));
}

void GameObject::SetOpacity(unsigned char percent, int time, int length)
{
    if (length == 0)
    {
        // percent is stored in the top byte of m_colour; the colour bytes are kept.
        m_colour = (m_colour & 0xFFFFFFu) | (unsigned(percent) << 24);
        return;
    }
    GameObjectEx& ex = Exw();
    // The current blended opacity is captured before the timer fields are overwritten.
    const unsigned current = unsigned(GetOpacity(time));
    ex.m_prevColor = (current << 24) | (m_colour & 0xFFFFFFu);
    ex.m_timeOpacity = time;
    ex.m_timeOpacityDelta = length;
    m_colour = (m_colour & 0xFFFFFFu) | (unsigned(percent) << 24);
}

int GameObject::GetVisualOpacity(int time) const
{
    // Scales by each ancestor's opacity as a percentage up to the root. For example, 80 under a
    // parent at 50 gives 40. The product is reduced modulo 256 before it is returned.
    int64_t o = GetOpacity(time);
    for (const GameObject* a = m_pEx->m_pParent; a; a = a->m_pEx->m_pParent)
        o = o * a->GetOpacity(time) / 100;
    return int(o % 256);
}

void GameObject::SetSIModulation(unsigned char v)
{
    Exw().m_siModulation = v;
}

void GameObject::SetMaterialID(YOK::StrID id)
{
    Exw().m_idMaterial = id;
}

void GameObject::SetPlayer(int player)
{
    GameObjectEx& ex = Exw();
    Realm* realm = GetRealm();
    IDiplomacy* dip = realm ? realm->GetDiplomacy() : nullptr;
    // Without a diplomacy object, the mask is one bit chosen by the player number mod 32. For
    // example, player 3 gives 0x8, and so does player 35.
    const unsigned oldMask = dip ? dip->GetPlayerMask(ex.m_nPlayer) : 1u << (unsigned(ex.m_nPlayer) & 31u);
    const unsigned newMask = dip ? dip->GetPlayerMask(player) : 1u << (unsigned(player) & 31u);
    // Only bits that are in the old mask but not the new one are cleared, so shared bits stay. For
    // example, old 0b0110 and new 0b0011 clear 0b0100 and set 0b0011.
    if (oldMask != newMask)
    {
        ClearEnumFlags(oldMask & ~newMask);
        SetEnumFlags(newMask);
    }
    // Stored as int8_t, so numbers outside -128..127 wrap.
    ex.m_nPlayer = int8_t(player);
    DelRelSurf(this);
}

// ---------------------------------------------------------------------------------------------------------------
// Script members

namespace
{

// Pushes the twin's field on the engine state and restores the stack top when it goes.
class MemberRead
{
  public:
    // m_top is taken before anything is pushed, so the destructor can restore the stack exactly.
    MemberRead(const GameObject* obj, const YOK::StrID& name) : L(g_pLua), m_top(L ? lua_gettop(L) : 0)
    {
        if (!L)
            return;
        PushLuaObject(L, obj);
        // If the object pushes as nil, that nil stays on top, so every reader sees nil and returns
        // its default.
        if (!lua_isnil(L, -1))
            lua_getfield(L, -1, name.c_str());
    }
    // Restores the stack on every return path of the callers.
    ~MemberRead()
    {
        if (L)
            lua_settop(L, m_top);
    }
    // Copying is disabled so that only one destructor resets the stack.
    MemberRead(const MemberRead&) = delete;
    MemberRead& operator=(const MemberRead&) = delete;
    // The field read; false without a script state.
    bool Ok() const { return L != nullptr; }

    lua_State* L;

  private:
    int m_top;
};

} // namespace

const char* GameObject::GetMemberStr(const YOK::StrID& name) const
{
    MemberRead r(this, name);
    // Only a real string qualifies; numbers that lua_tostring would convert are rejected.
    if (!r.Ok() || lua_type(r.L, -1) != LUA_TSTRING)
        return nullptr;
    return lua_tostring(r.L, -1);
}

// -2147483647 is returned both without a script state and for fields that are neither number nor
// boolean. Booleans map to 1 or 0, and numbers go through lua_tointeger.
int GameObject::GetMemberInt(const YOK::StrID& name) const
{
    MemberRead r(this, name);
    if (!r.Ok())
        return -2147483647;
    switch (lua_type(r.L, -1))
    {
    case LUA_TNUMBER:
        return int(lua_tointeger(r.L, -1));
    case LUA_TBOOLEAN:
        return lua_toboolean(r.L, -1) ? 1 : 0;
    default:
        return -2147483647;
    }
}

bool GameObject::GetMemberBool(const YOK::StrID& name) const
{
    MemberRead r(this, name);
    // Only a boolean true gives true; numbers and strings give false.
    return r.Ok() && lua_type(r.L, -1) == LUA_TBOOLEAN && lua_toboolean(r.L, -1);
}

YOK::Point GameObject::GetMemberPoint(const YOK::StrID& name) const
{
    MemberRead r(this, name);
    if (r.Ok())
        if (const YOK::Point* p = lua_CheckPoint(r.L, -1, false))
            return *p;
    // A point of INT32_MIN coordinates with unset Z marks a missing or non-point field.
    return YOK::Point(INT32_MIN, INT32_MIN, YOK::kUnsetZ);
}

void GameObject::GetMemberPointVector(const YOK::StrID& name, std::vector<YOK::Point>& out) const
{
    // out is cleared first, so every failure leaves it empty.
    out.clear();
    MemberRead r(this, name);
    if (!r.Ok() || !lua_istable(r.L, -1))
        return;
    // Elements 1..n are read with raw gets, which bypass metamethods.
    const int n = int(lua_objlen(r.L, -1));
    for (int k = 1; k <= n; ++k)
    {
        lua_rawgeti(r.L, -1, k);
        // Engine code runs outside a protected call here: an element that is not a point is skipped.
        if (const YOK::Point* p = lua_CheckPoint(r.L, -1, false))
            out.push_back(*p);
        lua_pop(r.L, 1);
    }
}

void GameObject::GetMemberIntVector(const YOK::StrID& name, std::vector<int>& out) const
{
    out.clear();
    MemberRead r(this, name);
    if (!r.Ok() || !lua_istable(r.L, -1))
        return;
    const int n = int(lua_objlen(r.L, -1));
    for (int k = 1; k <= n; ++k)
    {
        lua_rawgeti(r.L, -1, k);
        // Non-number elements are skipped, so out can be shorter than the table and later values
        // move to lower indices.
        if (lua_type(r.L, -1) == LUA_TNUMBER)
            out.push_back(int(lua_tointeger(r.L, -1)));
        lua_pop(r.L, 1);
    }
}

void GameObject::SetMemberStr(const YOK::StrID& name, const char* text)
{
    lua_State* L = g_pLua;
    if (!L)
        return;
    // The value is written only when the object pushes as a table; the stack is restored to top
    // either way.
    const int top = lua_gettop(L);
    PushLuaObject(L, this);
    if (lua_istable(L, -1))
    {
        lua_pushstring(L, text);
        lua_setfield(L, -2, name.c_str());
    }
    lua_settop(L, top);
}

void GameObject::SetMemberBool(const YOK::StrID& name, bool value)
{
    lua_State* L = g_pLua;
    if (!L)
        return;
    const int top = lua_gettop(L);
    PushLuaObject(L, this);
    if (lua_istable(L, -1))
    {
        lua_pushboolean(L, value ? 1 : 0);
        lua_setfield(L, -2, name.c_str());
    }
    lua_settop(L, top);
}

// ---------------------------------------------------------------------------------------------------------------
// User values

void GameObject::SetUserEx(unsigned i, long v)
{
    // Indices above 7 are ignored. A zero write is skipped while IsDefaultEx holds, so Exw is not
    // called just to store zero.
    if (i > 7 || (v == 0 && IsDefaultEx()))
        return;
    Exw().m_userValues[i] = v;
}

void GameObject::SetUserEx16(unsigned i, unsigned hi, unsigned lo)
{
    // Packs two halves into 32 bits. For example, hi 0x12 and lo 0x34 give 0x00120034.
    SetUserEx(i, long(uint32_t(lo | (hi << 16))));
}

void GameObject::GetUserEx16(unsigned i, unsigned& hi, unsigned& lo) const
{
    // The stored long is cut to 32 bits before it is split into the two 16-bit halves.
    const uint32_t v = uint32_t(GetUserEx(i));
    hi = v >> 16;
    lo = v & 0xFFFF;
}

} // namespace ZEK
