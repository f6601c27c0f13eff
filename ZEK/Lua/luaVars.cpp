/*
 * Keeps a registry of named variables that C++ code declares as globals and scripts reach through
 * SetVar, GetVar, Touch and EnumVars. Each LuaVar adds itself to a locked map when built and
 * removes itself when destroyed. Set converts the script value, stores it only when it differs and
 * then calls Changed, which marks the variable and runs its callback. LuaVarsDone destroys the
 * registry at shutdown; after that no registry is made again and lookups find nothing. LuaEval
 * formats a chunk, runs it and converts its result, keeping the caller's default on any failure.
 */
#include "luaVars.h"

#include "LuaCTypes.h"
#include "luaBase.h"
#include "luaError.h"

#include "crDebug.h"
#include "crXInput.h"
#include "crSync.h"

#include <brixwin_stdio.h>

#include <cstdarg>
#include <cstring>
#include <map>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// Read by the terminal target to decide whether mouse moves reach the scripts.
LuaInt s_lvReceiveMouseMove("terminal.ReceiveMouseMove", 0);
// The base library's controller switches, bound here: it lies below the script host.
LuaBool g_bXInputVar("config.XInput", YOK::g_bXInput,
                     [](LuaVar* var) { YOK::g_bXInput = static_cast<LuaBool*>(var)->m_Value; });
// As with the switch above, the callback copies the value into the library flag on every change or
// Touch.
LuaBool g_bXInputVibrationVar("config.Vibration", YOK::g_bXInputVibration,
                              [](LuaVar* var)
                              { YOK::g_bXInputVibration = static_cast<LuaBool*>(var)->m_Value; });

namespace
{
struct VarRegistry
{
    // Guards the map and, while the registry lives, the text of every string variable.
    YOK::CCriticalSection lock{"LuaVars"};
    std::map<std::string, LuaVar*> vars;
};

// Made on first use: variables are declared by static initialisers of any module, in any order.
VarRegistry* s_pRegistry = nullptr;
// Set by LuaVarsDone so that Registry never builds a second one; variables built or looked up
// afterwards find no registry.
bool s_bRegistryDone = false;

VarRegistry* Registry()
{
    if (s_pRegistry == nullptr && !s_bRegistryDone)
        s_pRegistry = new VarRegistry();
    return s_pRegistry;
}

// Guards string variables once the registry is gone at shutdown.
YOK::CCriticalSection s_strFallbackLock{"LuaVarsStr"};

constexpr size_t kEvalBufferSize = 1024;

// Formats into a 1024-byte chunk; false (and a log line) when the text does not fit.
bool FormatEval(char (&buffer)[kEvalBufferSize], const char* format, va_list args)
{
    std::memset(buffer, 0, sizeof(buffer));
    const int n = brixwin_vsnprintf(buffer, sizeof(buffer), format, args);
    // Rejects formatting errors and any text of 1024 characters or more, which would have been cut
    // short.
    if (n < 0 || size_t(n) >= sizeof(buffer))
    {
        DbgCat_Debug.Error("Buffer overrun in LuaEval: Input string was too long.");
        return false;
    }
    return true;
}

// Formats the chunk, runs it under the script lock and hands its one result to convert; the stack is kept.
template <class Convert> void RunEval(const char* format, va_list args, Convert convert)
{
    char text[kEvalBufferSize];
    if (!FormatEval(text, format, args))
        return;
    lua_State* L = g_pLua;
    if (L == nullptr)
        return;
    // The lock is taken only after formatting, so building the text happens outside it.
    YOK::CCriticalSectionGuard guard(s_LuaAndGameStateCS);
    const int top = lua_gettop(L);
    // Compiling and running are both checked; on either failure the error message is on top.
    if (luaL_loadstring(L, text) == 0 && lua_pcall(L, 0, 1, 0) == 0)
        convert(L);
    else
    {
        const char* message = lua_tostring(L, -1);
        DbgCat_Debug.Print("LuaEval %s", message != nullptr ? message : "");
    }
    // Restoring the saved top drops the chunk's result or error, so callers see the stack as it
    // was.
    lua_settop(L, top);
}

bool ParseInt(const char* text, int& out)
{
    // A '0x' or '0X' prefix selects hex, so '0x10' gives 16 and '10' gives 10; text with no
    // leading number fails and leaves out untouched.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    int value = 0;
    if (brixwin_sscanf(text, hex ? "%x" : "%d", &value) != 1)
        return false;
    out = value;
    return true;
}

bool ParseFloat(const char* text, float& out)
{
    float value = 0;
    if (brixwin_sscanf(text, "%f", &value) != 1)
        return false;
    out = value;
    return true;
}

LuaVar* VarAt(lua_State* L, int index)
{
    // Only string ids are looked up; any other type gives null, which callers report as an invalid
    // id.
    return lua_type(L, index) == LUA_TSTRING ? LuaVar::GetById(lua_tostring(L, index)) : nullptr;
}

int l_SetVar(lua_State* L)
{
    if (lua_gettop(L) != 2)
    {
        LuaError(L, "SetVar(VarID, Value): Invalid number of arguments (2 expected)", 1);
        return 0;
    }
    LuaVar* var = VarAt(L, 1);
    if (var == nullptr)
    {
        LuaError(L, "SetVar(VarID, Value): Invalid VarID", 1);
        return 0;
    }
    // Each subclass decides which script values it accepts; a refusal becomes a script error
    // naming the variable.
    if (!var->Set(L, 2))
    {
        char text[512];
        if (brixwin_snprintf(text, sizeof(text), "SetVar(VarID, Value): Invalid Value for VarID %s",
                             var->GetName()) < 0)
            text[sizeof(text) - 1] = 0;
        LuaError(L, text, 1);
        return 0;
    }
    return LuaPushValue(L, true);
}

int l_GetVar(lua_State* L)
{
    const char* name = nullptr;
    TLuaParams<const char*> params(L, name);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return 0;
    }
    LuaVar* var = LuaVar::GetById(name);
    if (var == nullptr)
    {
        LuaError(L, "GetVar(VarID): Invalid VarID", 1);
        return 0;
    }
    // Two results: the value, then Type()'s result.
    const int n = var->Push(L);
    return n + LuaPushValue(L, var->Type());
}

int l_Touch(lua_State* L)
{
    if (lua_gettop(L) != 1)
    {
        LuaError(L, "Touch(VarID): Invalid number of arguments (1 expected)", 1);
        return 0;
    }
    LuaVar* var = VarAt(L, 1);
    if (var == nullptr)
    {
        LuaError(L, "Touch(VarID): Invalid VarID", 1);
        return 0;
    }
    var->Touch();
    return LuaPushValue(L, true);
}

int l_EnumVars(lua_State* L)
{
    const char* prefix = nullptr;
    TLuaParams<const char*> params(L, prefix);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return 0;
    }
    // An empty prefix matches every variable; the prefix is stripped from the keys, so prefix
    // 'config.' lists 'XInput' and 'Vibration'.
    const size_t prefixLength = std::strlen(prefix);
    // Collected first: pushing values runs no script code, but the lock is not held across the VM.
    std::vector<std::pair<std::string, LuaVar*>> found;
    if (VarRegistry* registry = Registry())
    {
        YOK::CCriticalSectionGuard guard(registry->lock);
        for (const auto& [name, var] : registry->vars)
            if (name.compare(0, prefixLength, prefix) == 0)
                found.emplace_back(name.substr(prefixLength), var);
    }
    lua_newtable(L);
    for (const auto& [key, var] : found)
    {
        lua_pushlstring(L, key.data(), key.size());
        var->Push(L);
        lua_rawset(L, -3);
    }
    return 1;
}

const luaL_Reg s_varFuncs[] = {
    {"SetVar", l_SetVar},     {"GetVar", l_GetVar}, {"Touch", l_Touch},
    {"EnumVars", l_EnumVars}, {nullptr, nullptr},
};
} // namespace

// A later variable of the same name replaces this one in the map; after LuaVarsDone nothing is
// registered.
LuaVar::LuaVar(const char* name, Callback callback) : m_pName(name), m_pCallback(callback)
{
    if (VarRegistry* registry = Registry())
    {
        YOK::CCriticalSectionGuard guard(registry->lock);
        registry->vars[name] = this;
    }
}

LuaVar::~LuaVar()
{
    // After LuaVarsDone the map is gone and there is nothing to remove.
    if (s_pRegistry == nullptr)
        return;
    YOK::CCriticalSectionGuard guard(s_pRegistry->lock);
    auto it = s_pRegistry->vars.find(m_pName);
    // A later variable of the same name owns the entry now.
    if (it != s_pRegistry->vars.end() && it->second == this)
        s_pRegistry->vars.erase(it);
}

LuaVar* LuaVar::GetById(const char* name)
{
    VarRegistry* registry = Registry();
    if (registry == nullptr || name == nullptr)
        return nullptr;
    YOK::CCriticalSectionGuard guard(registry->lock);
    auto it = registry->vars.find(name);
    return it != registry->vars.end() ? it->second : nullptr;
}

void LuaVar::Touch()
{
    Changed();
}

void LuaVar::Changed()
{
    m_bModified = true;
    // The callback runs after the mark, outside the registry lock.
    if (m_pCallback != nullptr)
        m_pCallback(this);
}

bool LuaInt::Set(lua_State* L, int index)
{
    int value = 0;
    if (!LuaReadValue(value, L, index))
        return false;
    // An unchanged value neither marks the variable nor runs the callback; Touch does both
    // regardless.
    if (value != m_Value)
    {
        m_Value = value;
        Changed();
    }
    return true;
}

int LuaInt::Push(lua_State* L)
{
    lua_pushnumber(L, m_Value);
    return 1;
}

bool LuaBool::Set(lua_State* L, int index)
{
    // Numbers are true when non-zero and nil is false; any other type, strings and tables
    // included, sets true, so this Set never fails.
    bool value = true;
    switch (lua_type(L, index))
    {
        case LUA_TNUMBER:
            value = lua_tonumber(L, index) != 0;
            break;
        case LUA_TBOOLEAN:
            value = lua_toboolean(L, index) != 0;
            break;
        case LUA_TNIL:
            value = false;
            break;
        default:
            break;
    }
    if (value != m_Value)
    {
        m_Value = value;
        Changed();
    }
    return true;
}

int LuaBool::Push(lua_State* L)
{
    lua_pushboolean(L, m_Value ? 1 : 0);
    return 1;
}

bool LuaFloat::Set(lua_State* L, int index)
{
    float value = 0;
    if (!LuaReadValue(value, L, index))
        return false;
    if (value != m_Value)
    {
        m_Value = value;
        Changed();
    }
    return true;
}

int LuaFloat::Push(lua_State* L)
{
    char text[64];
    // Pushed as text with five decimals, so 0.5 reads back as the string '0.50000'.
    brixwin_snprintf(text, sizeof(text), "%.5f", double(m_Value.Load()));
    lua_pushstring(L, text);
    return 1;
}

bool LuaStr::Set(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TSTRING)
        return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // Length and bytes are compared, so text with embedded zeros is compared correctly.
    if (m_Value.size() != length || std::memcmp(m_Value.data(), text, length) != 0)
    {
        {
            // Other threads copy the text under the same lock (GetCopy).
            VarRegistry* registry = Registry();
            YOK::CCriticalSectionGuard guard(registry ? registry->lock : s_strFallbackLock);
            m_Value.assign(text, length);
        }
        // Changed runs after the lock is released.
        Changed();
    }
    return true;
}

std::string LuaStr::GetCopy() const
{
    VarRegistry* registry = Registry();
    YOK::CCriticalSectionGuard guard(registry ? registry->lock : s_strFallbackLock);
    return m_Value;
}

int LuaStr::Push(lua_State* L)
{
    lua_pushlstring(L, m_Value.data(), m_Value.size());
    return 1;
}

void LuaVarsDone()
{
    // Variables destroyed after this skip removal, and string variables switch to the fallback
    // lock.
    delete s_pRegistry;
    s_pRegistry = nullptr;
    s_bRegistryDone = true;
}

int LoadLuaVars(lua_State* L)
{
    // Opening the library into the globals table makes the four functions plain globals.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_openlib(L, nullptr, s_varFuncs, 0);
    lua_pop(L, 1);
    return 1;
}

bool LuaReadValue(int& out, lua_State* L, int index)
{
    switch (lua_type(L, index))
    {
        case LUA_TNUMBER:
            // The conversion truncates numbers toward zero; booleans give 1 or 0; nil, tables and
            // other types fail.
            out = lua_tonumber(L, index);
            return true;
        case LUA_TSTRING:
            return ParseInt(lua_tostring(L, index), out);
        case LUA_TBOOLEAN:
            out = lua_toboolean(L, index) ? 1 : 0;
            return true;
        default:
            return false;
    }
}

bool LuaReadValue(float& out, lua_State* L, int index)
{
    switch (lua_type(L, index))
    {
        case LUA_TNUMBER:
            out = float(lua_tonumber(L, index));
            return true;
        case LUA_TSTRING:
            // Strings parse with %f, so '1.5x' gives 1.5; unlike the int reader, booleans fail
            // here.
            return ParseFloat(lua_tostring(L, index), out);
        default:
            return false;
    }
}

int LuaEval(int def, const char* format, ...)
{
    int value = def;
    va_list args;
    va_start(args, format);
    // A result that cannot be converted leaves the default in place.
    RunEval(format, args, [&](lua_State* L) { LuaReadValue(value, L, -1); });
    va_end(args);
    return value;
}

float LuaEval(float def, const char* format, ...)
{
    float value = def;
    va_list args;
    va_start(args, format);
    RunEval(format, args, [&](lua_State* L) { LuaReadValue(value, L, -1); });
    va_end(args);
    return value;
}

std::string LuaEval(const char* def, const char* format, ...)
{
    std::string value = def != nullptr ? def : "";
    va_list args;
    va_start(args, format);
    RunEval(format, args,
            [&](lua_State* L)
            {
                // Only a string result replaces the default; a number result is not converted.
                if (lua_type(L, -1) == LUA_TSTRING)
                    value = lua_tostring(L, -1);
            });
    va_end(args);
    return value;
}

} // namespace ZEK
