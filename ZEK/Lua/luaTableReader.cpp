/*
 * Walks dotted paths from the global table down the engine state's stack and enumerates the table
 * found there, using that stack as the only shared state. FindPath pushes each component in turn
 * and leaves the tables on the way on the stack. An enumerator's Start records the top before that
 * walk, pushes a nil key and lets Advance drive lua_next until IsWanted accepts the value, so
 * while valid the key sits at -2 and the value at -1. The destructor cuts the stack back to the
 * saved top. That is why enumerators must be destroyed in reverse order, and why a nested value
 * enumerator, started on the sub-table at the top, must go before its parent advances.
 */
#include "luaTableReader.h"

#include "luaBase.h"

#include <brixwin_stdio.h>

#include <cstdarg>
#include <cstring>

namespace ZEK
{

// Every failing call here returns this single text; success is always a null pointer.
const char* const ErrLuaTableReader = "Lua Table Reader Error";

namespace
{
// Limit for one path component and for a whole formatted path, terminator included; a component of
// 256 or more characters fails the walk.
constexpr size_t kPathSize = 256;

bool IsValueType(int type)
{
    return type == LUA_TNUMBER || type == LUA_TSTRING;
}

// Raw-gets the component from the table on top (or from the globals); number components are number keys.
void Load(lua_State* L, const char* key, bool fromGlobals)
{
    // Only components after the first can become number keys, so 'a.2.b' looks up number 2 in a,
    // while a leading '2' stays a global named '2'; %d also accepts a numeric prefix, so '2x'
    // becomes key 2.
    int number = 0;
    if (!fromGlobals && brixwin_sscanf(key, "%d", &number) == 1)
        lua_pushnumber(L, number);
    else
        lua_pushstring(L, key);
    // Raw access skips metatables; -2 is the previous component's table, which stays on the stack
    // beneath the new value.
    lua_rawget(L, fromGlobals ? LUA_GLOBALSINDEX : -2);
}

// n counts the characters the full text needs, so a result of 256 or more means the path would
// have been cut short and is refused.
bool FormatPath(char (&path)[kPathSize], const char* format, va_list args)
{
    const int n = brixwin_vsnprintf(path, sizeof(path), format, args);
    return n >= 0 && size_t(n) < sizeof(path);
}

// Starts an enumeration at `path`; `out` is set only when it started.
template <typename Enum> const char* OpenEnum(YOK::RCPtr<Enum>& out, const char* path)
{
    // Cleared first so that a failing start leaves no enumerator; the constructor reports through
    // error, and the local pointer then releases the half-made object.
    out = nullptr;
    const char* error = nullptr;
    YOK::RCPtr<Enum> e = new Enum(path, error);
    if (error != nullptr)
        return error;
    out = e;
    return nullptr;
}

// The caller's arguments build the path, e.g. 'AnimMoments.%s' with an entity name; a path that
// does not fit fails before any stack work.
template <typename Enum> const char* OpenEnumAt(YOK::RCPtr<Enum>& out, const char* format, va_list args)
{
    out = nullptr;
    char path[kPathSize];
    if (!FormatPath(path, format, args))
        return ErrLuaTableReader;
    return OpenEnum(out, path);
}
} // namespace

// The first component is read from the globals and later ones from the table just pushed, so on
// success everything above savedTop is the chain of tables plus the final value. For 'a.2.b' it
// pushes a, then a[2], then a[2].b; if a[2] is not a table, everything from a onward is dropped.
const char* FindPath(int& savedTop, const char* path, bool wantValue)
{
    lua_State* L = g_pLua;
    savedTop = lua_gettop(L);
    const char* at = path;
    bool first = true;
    for (;;)
    {
        const char* dot = std::strchr(at, '.');
        const size_t length = dot != nullptr ? size_t(dot - at) : std::strlen(at);
        if (length >= kPathSize)
            break;
        char component[kPathSize];
        std::memcpy(component, at, length);
        component[length] = 0;
        Load(L, component, first);
        first = false;
        const int type = lua_type(L, -1);
        // Last component: a value lookup accepts a number or a string, a table lookup accepts only
        // a table; anything else fails.
        if (dot == nullptr)
        {
            if (wantValue ? IsValueType(type) : type == LUA_TTABLE)
                return nullptr;
            break;
        }
        if (type != LUA_TTABLE)
            break;
        at = dot + 1;
    }
    // Every failure drops everything pushed on the walk.
    lua_settop(L, savedTop);
    savedTop = -1;
    return ErrLuaTableReader;
}

CBaseTableEnum::~CBaseTableEnum()
{
    // A failed path walk leaves -1 here, so there is nothing to restore; the state may also be
    // gone at shutdown.
    if (m_nSavedTop >= 0 && g_pLua != nullptr)
        lua_settop(g_pLua, m_nSavedTop);
}

void CBaseTableEnum::Start(const char* path, const char*& error)
{
    lua_State* L = g_pLua;
    error = nullptr;
    if (path != nullptr)
    {
        error = FindPath(m_nSavedTop, path, false);
        if (error != nullptr)
            return;
    }
    else
    {
        // Without a path the table is the one already on top, e.g. a table enumerator's current
        // value; the saved top includes it, so the destructor removes only the key and value
        // pushed here.
        m_nSavedTop = lua_gettop(L);
        if (!lua_istable(L, -1))
        {
            // Nothing was pushed: the table stays the caller's.
            error = ErrLuaTableReader;
            return;
        }
    }
    // The index is absolute, so later pushes do not move the table.
    m_nTable = lua_gettop(L);
    // A nil key makes the first lua_next return the table's first entry.
    lua_pushnil(L);
    // There is no value on the stack yet, so the first Advance must not pop.
    m_bValid = false;
    Advance();
}

void CBaseTableEnum::Advance()
{
    lua_State* L = g_pLua;
    // Zero means Start never found a table.
    if (m_nTable == 0)
        return;
    do
    {
        // The previous value is popped and its key left for lua_next; when lua_next returns 0 it
        // has popped the key as well, so an ended enumeration leaves only the table.
        if (m_bValid)
            lua_pop(L, 1);
        m_bValid = lua_next(L, m_nTable) != 0;
    } while (m_bValid && !IsWanted());
}

std::string CBaseTableEnum::GetKey() const
{
    lua_State* L = g_pLua;
    if (!m_bValid)
        return std::string();
    // A copy is converted, because lua_tolstring on the key itself would turn a number key into a
    // string and break the next lua_next.
    lua_pushvalue(L, -2);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string key = text != nullptr ? std::string(text, length) : std::string();
    lua_pop(L, 1);
    return key;
}

CValueEnum::CValueEnum(const char* path, const char*& error)
{
    Start(path, error);
}

bool CValueEnum::IsWanted() const
{
    return IsValueType(lua_type(g_pLua, -1));
}

std::string CValueEnum::GetStringValue() const
{
    if (!m_bValid)
        return std::string();
    size_t length = 0;
    const char* text = lua_tolstring(g_pLua, -1, &length);
    return text != nullptr ? std::string(text, length) : std::string();
}

const char* CValueEnum::GetIntegerValue(int& out) const
{
    lua_State* L = g_pLua;
    // Numbers are truncated to int. Strings try hex after '0x' first, then decimal, so '0x1F'
    // gives 31 and '12abc' gives 12; anything else sets out to 0 and fails.
    if (m_bValid && lua_type(L, -1) == LUA_TNUMBER)
    {
        out = lua_tonumber(L, -1);
        return nullptr;
    }
    if (m_bValid && lua_type(L, -1) == LUA_TSTRING)
    {
        const char* text = lua_tostring(L, -1);
        int value = 0;
        if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && brixwin_sscanf(text, "%x", &value) == 1)
        {
            out = value;
            return nullptr;
        }
        if (brixwin_sscanf(text, "%d", &value) == 1)
        {
            out = value;
            return nullptr;
        }
    }
    out = 0;
    return ErrLuaTableReader;
}

CTableEnum::CTableEnum(const char* path, const char*& error)
{
    Start(path, error);
}

bool CTableEnum::IsWanted() const
{
    return lua_type(g_pLua, -1) == LUA_TTABLE;
}

const char* CTableEnum::GetValueEnum(YOK::RCPtr<CValueEnum>& out)
{
    out = nullptr;
    if (!m_bValid)
        return ErrLuaTableReader;
    // A null path makes the new enumerator take the current value, known to be a table, from the
    // top of the stack.
    return OpenEnum(out, nullptr);
}

const char* GetLuaTablesEnum(YOK::RCPtr<CTableEnum>& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* error = OpenEnumAt(out, format, args);
    va_end(args);
    return error;
}

const char* GetLuaValuesEnum(YOK::RCPtr<CValueEnum>& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* error = OpenEnumAt(out, format, args);
    va_end(args);
    return error;
}

} // namespace ZEK
