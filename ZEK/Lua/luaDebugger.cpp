// Breakpoints, stepping and the debugger hook.

#include "luaDebugger.h"

#include "LuaCTypes.h"
#include "luaBase.h"
#include "luaDevLog.h"
#include "luaError.h"

#include <algorithm>
#include <cctype>
#include <cstring>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// The condition being evaluated by Check, which l_DebuggerIndex reads; it is null outside a check.
BreakCondition* BreakCondition::m_pCurrentCondition = nullptr;

namespace
{

// Registry key of the table that maps condition ids to the values passed as the third argument of
// DebuggerAddBreakpoint.
constexpr const char* kConditions = "__dbgcond";
// Count-hook interval in VM instructions; each interval runs g_LuaDebugger:DebuggerTick().
constexpr int kCountInterval = 150000;

// Breakpoints are keyed by line, then by lower-cased source name; the condition id -1 marks an
// unconditional breakpoint.
std::unordered_map<int32_t, std::unordered_map<std::string, BreakCondition>> s_Breakpoints;
int s_DebugStep = dsNone;
lua_State* s_StepCoroutineL = nullptr;
// Call depth of the stepping coroutine relative to where the step was requested; calls raise it
// and returns lower it.
int32_t s_nStepLevel = 0;
bool s_BreakExecution = false;
// Set by DebuggerEnableHook and reported by GetDebuggerHookEnabled.
bool s_HookEnabled = true;
int32_t g_nConditionId = 0;

// Sources and step modes are compared in lower case, so matching ignores letter case; a null text
// becomes "".
std::string Lower(const char* text)
{
    std::string s = text != nullptr ? text : "";
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

void RunCallback(lua_State* L, const char* text)
{
    LuaDoString(L, text, nullptr, true);
}

void StopDebugger(lua_State* L)
{
    RunCallback(L, "g_LuaDebugger:Break()");
}

// Pushes the registry's condition table, making it on first use.
void PushConditions(lua_State* L)
{
    // Both paths leave exactly one table on the stack; a new table is stored in the registry
    // through a copy of it.
    lua_getfield(L, LUA_REGISTRYINDEX, kConditions);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_createtable(L, 32, 0);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kConditions);
}

int ReportFalse(lua_State* L, const char* error)
{
    // The error is reported through LuaError, and the script gets false back.
    LuaError(L, error, 1);
    lua_pushboolean(L, 0);
    return 1;
}

// Looks up a condition's variables. A name found in the current condition's map is read from the
// frame two levels up: a positive index as a local slot, a negative one as an upvalue of that
// frame's function. Anything else falls back to globals[key].
int l_DebuggerIndex(lua_State* L)
{
    BreakCondition* condition = BreakCondition::m_pCurrentCondition;
    if (condition != nullptr && lua_type(L, 2) == LUA_TSTRING)
    {
        const int32_t index = condition->FindVariable(lua_tostring(L, 2));
        lua_Debug ar{};
        if (index != 0 && lua_getstack(L, 2, &ar) != 0)
        {
            if (index > 0)
            {
                if (lua_getlocal(L, &ar, index) != nullptr)
                    return 1;
            }
            else if (lua_getinfo(L, "f", &ar) != 0)
            {
                // -index turns the stored negative number back into the upvalue number. The
                // function pushed by lua_getinfo is removed from under the value, or popped when
                // the upvalue is missing.
                if (lua_getupvalue(L, -1, -index) != nullptr)
                {
                    lua_remove(L, -2);
                    return 1;
                }
                lua_pop(L, 1);
            }
        }
    }
    // Keeps only the table and the key, then replaces the key with globals[key], so a miss returns
    // nil.
    lua_settop(L, 2);
    lua_gettable(L, LUA_GLOBALSINDEX);
    return 1;
}

int l_DebuggerInit(lua_State*)
{
    return 0;
}

int l_DebuggerDone(lua_State* L)
{
    // Removes the hook from the main state only.
    lua_sethook(g_pLua != nullptr ? g_pLua : L, nullptr, 0, 0);
    return 0;
}

int l_DebuggerSetHook(lua_State* L)
{
    // With no argument the main state is hooked; a single argument must be a thread, and that
    // thread is hooked instead.
    lua_State* target = g_pLua != nullptr ? g_pLua : L;
    if (lua_gettop(L) == 1)
    {
        if (!lua_isthread(L, 1))
        {
            LuaError(L, "Invalid parameter (thread expected)", 1);
            return 0;
        }
        target = lua_tothread(L, 1);
    }
    lua_sethook(target, lua_DebuggerHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE | LUA_MASKCOUNT,
                kCountInterval);
    return 0;
}

int l_DebuggerStep(lua_State* L)
{
    const char* mode = nullptr;
    TLuaParams<const char*> params(L, mode);
    if (!params.IsOK())
        return ReportFalse(L, params.GetError());
    // Unknown modes change nothing. Step over and step out restart the depth count at 0, while
    // step into leaves it as it is, since it stops on the next line whatever the depth.
    const std::string m = Lower(mode);
    if (m == "step over")
    {
        s_DebugStep = dsStepOver;
        s_StepCoroutineL = L;
        s_nStepLevel = 0;
    }
    else if (m == "step into")
    {
        s_DebugStep = dsStepInto;
        s_StepCoroutineL = L;
    }
    else if (m == "step out")
    {
        s_DebugStep = dsStepOut;
        s_nStepLevel = 0;
        s_StepCoroutineL = L;
    }
    return 0;
}

int l_DebuggerAddBreakpoint(lua_State* L)
{
    // The arguments are source, line and an optional condition of any type.
    const int n = lua_gettop(L);
    if (n != 2 && n != 3)
        return ReportFalse(L, FormatArgsNumberError(L, 2));
    const char* source = nullptr;
    int line = 0;
    LuaIgnore condition;
    char* error = n == 2 ? TLuaParams<const char*, int>(L, source, line).GetError()
                         : TLuaParams<const char*, int, LuaIgnore>(L, source, line, condition).GetError();
    if (error != nullptr)
        return ReportFalse(L, error);
    // The line's map is created before it is known whether the source is new.
    auto& bySource = s_Breakpoints[line];
    int32_t id = -1;
    if (n == 3)
    {
        // A condition gets the next id and is stored under it in the registry table before the
        // breakpoint entry is added.
        id = g_nConditionId++;
        PushConditions(L);
        lua_pushvalue(L, 3);
        lua_rawseti(L, -2, id);
        lua_pop(L, 1);
    }
    // try_emplace keeps an existing breakpoint at the same line and source, so a repeated add does
    // not replace its condition id.
    bySource.try_emplace(Lower(source), id);
    return 0;
}

int l_DebuggerClearBreakpoints(lua_State* L)
{
    s_Breakpoints.clear();
    g_nConditionId = 0;
    BreakCondition::m_pCurrentCondition = nullptr;
    // A fresh table replaces the stored conditions, in step with the id counter restarting at 0.
    lua_createtable(L, 32, 0);
    lua_setfield(L, LUA_REGISTRYINDEX, kConditions);
    return 0;
}

int l_DebuggerBreakExecution(lua_State*)
{
    // Consumed by the next line event, which then stops whatever the breakpoints and stepping
    // state are.
    s_BreakExecution = true;
    return 0;
}

int l_DebuggerEnableHook(lua_State* L)
{
    bool flag = false;
    TLuaParams<bool> params(L, flag);
    if (!params.IsOK())
        return ReportFalse(L, params.GetError());
    s_HookEnabled = flag;
    return 0;
}

// This and the four thread-trace functions after it do nothing but return a fixed result: nothing,
// 0, false or "".
int l_DebuggerPreThreadResume(lua_State*)
{
    return 0;
}

int l_DebuggerPostThreadYield(lua_State* L)
{
    lua_pushnumber(L, 0);
    return 1;
}

int l_DebuggerClearThreadHistory(lua_State*)
{
    return 0;
}

int l_DebuggerTracingEnabled(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int l_DebuggerGetTrace(lua_State* L)
{
    lua_pushstring(L, "");
    return 1;
}

const luaL_Reg s_debuggerFuncs[] = {{"DebuggerIndex", l_DebuggerIndex},
                                    {"DebuggerInit", l_DebuggerInit},
                                    {"DebuggerDone", l_DebuggerDone},
                                    {"DebuggerSetHook", l_DebuggerSetHook},
                                    {"DebuggerStep", l_DebuggerStep},
                                    {"DebuggerAddBreakpoint", l_DebuggerAddBreakpoint},
                                    {"DebuggerClearBreakpoints", l_DebuggerClearBreakpoints},
                                    {"DebuggerBreakExecution", l_DebuggerBreakExecution},
                                    {"DebuggerEnableHook", l_DebuggerEnableHook},
                                    {nullptr, nullptr}};

const luaL_Reg s_threadTraceFuncs[] = {{"DebuggerPreThreadResume", l_DebuggerPreThreadResume},
                                       {"DebuggerPostThreadYield", l_DebuggerPostThreadYield},
                                       {"DebuggerClearThreadHistory", l_DebuggerClearThreadHistory},
                                       {"DebuggerTracingEnabled", l_DebuggerTracingEnabled},
                                       {"DebuggerGetTrace", l_DebuggerGetTrace},
                                       {nullptr, nullptr}};

// Registers the functions as fields of the globals table. luaL_openlib with no name fills the
// table on the stack top, which is then popped.
void OpenGlobals(lua_State* L, const luaL_Reg* funcs)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_openlib(L, nullptr, funcs, 0);
    lua_pop(L, 1);
}

} // namespace

int32_t BreakCondition::FindVariable(const char* name) const
{
    // 0 means not found, which is why locals are stored from 1 upward and upvalues as negative
    // numbers.
    auto it = m_Variables.find(name);
    return it == m_Variables.end() ? 0 : it->second;
}

bool BreakCondition::Check(lua_State* L, lua_Debug* ar)
{
    // Unconditional breakpoints always fire.
    if (m_nId == -1)
        return true;
    // Names are collected once, from the frame of the first check, and later checks reuse those
    // indices. A name that is both a local and an upvalue keeps the upvalue, because upvalues are
    // stored last.
    if (!m_bNamesCollected)
    {
        m_bNamesCollected = true;
        for (int i = 1;; ++i)
        {
            const char* name = lua_getlocal(L, ar, i);
            if (name == nullptr)
                break;
            lua_pop(L, 1);
            m_Variables[name] = i;
        }
        if (lua_getinfo(L, "f", ar) != 0)
        {
            for (int i = 1;; ++i)
            {
                const char* name = lua_getupvalue(L, -1, i);
                if (name == nullptr)
                    break;
                lua_pop(L, 1);
                m_Variables[name] = -i;
            }
            lua_pop(L, 1);
        }
    }
    // The previous condition is restored afterwards, so nested checks keep l_DebuggerIndex
    // pointing at the right map.
    BreakCondition* previous = m_pCurrentCondition;
    m_pCurrentCondition = this;
    const int top = lua_gettop(L);
    PushConditions(L);
    lua_rawgeti(L, -1, m_nId);
    lua_remove(L, -2);
    // A condition that raises an error is logged and still fires the breakpoint; otherwise any
    // result but nil or false fires it.
    bool fire = true;
    if (lua_pcall(L, 0, 1, 0) != 0)
    {
        const char* message = lua_tostring(L, -1);
        DevLog("Condition error: %s", message != nullptr ? message : "(no message)");
    }
    else
        fire = lua_toboolean(L, -1) != 0;
    lua_settop(L, top);
    m_pCurrentCondition = previous;
    return fire;
}

bool HasBreakpoint(lua_State* L, lua_Debug* ar)
{
    // The cheap line lookup comes first, so lua_getinfo runs only when some breakpoint sits on
    // this line.
    auto line = s_Breakpoints.find(ar->currentline);
    if (line == s_Breakpoints.end())
        return false;
    if (lua_getinfo(L, "S", ar) == 0)
        return false;
    auto found = line->second.find(Lower(ar->short_src));
    if (found == line->second.end())
        return false;
    return found->second.Check(L, ar);
}

void lua_DebuggerHook(lua_State* L, lua_Debug* ar)
{
    switch (ar->event)
    {
        case LUA_HOOKCALL:
            // Only the coroutine that asked to step has its depth tracked; other threads' calls
            // and returns are ignored.
            if (L == s_StepCoroutineL)
                ++s_nStepLevel;
            break;
        case LUA_HOOKRET:
        case LUA_HOOKTAILRET:
            if (L == s_StepCoroutineL)
                --s_nStepLevel;
            break;
        case LUA_HOOKLINE:
        {
            // A pending break request wins over stepping and breakpoints, and it leaves any
            // stepping request in place.
            if (s_BreakExecution)
            {
                s_BreakExecution = false;
                StopDebugger(L);
                break;
            }
            bool stop = false;
            // Step over stops at depth 0 or less, and step out only below 0. For example, a step
            // over starts at 0; a call raises it to 1 and lines inside are passed; the return
            // brings it back to 0 and the next line stops.
            if (L == s_StepCoroutineL && s_DebugStep != dsNone)
                stop = s_DebugStep == dsStepInto || (s_DebugStep == dsStepOver && s_nStepLevel <= 0) ||
                       (s_DebugStep == dsStepOut && s_nStepLevel < 0);
            if (!stop)
                stop = HasBreakpoint(L, ar);
            if (stop)
            {
                // Stepping state is cleared before the debugger runs, so any stop ends the step
                // request.
                s_DebugStep = dsNone;
                s_StepCoroutineL = nullptr;
                StopDebugger(L);
            }
            break;
        }
        case LUA_HOOKCOUNT:
            // Fires every kCountInterval instructions while the hook set by l_DebuggerSetHook is
            // installed.
            RunCallback(L, "g_LuaDebugger:DebuggerTick()");
            break;
        default:
            break;
    }
}

void InitLuaDebugger(lua_State* L)
{
    OpenGlobals(L, s_debuggerFuncs);
}

void InitLuaThreadProfiler(lua_State* L)
{
    OpenGlobals(L, s_threadTraceFuncs);
}

// Resets only the C-side state; the registry condition table is not touched, since no state is
// passed in.
void ResetLuaDebugger()
{
    s_Breakpoints.clear();
    s_DebugStep = dsNone;
    s_StepCoroutineL = nullptr;
    s_nStepLevel = 0;
    s_BreakExecution = false;
    s_HookEnabled = true;
    g_nConditionId = 0;
    BreakCondition::m_pCurrentCondition = nullptr;
}

bool GetDebuggerHookEnabled()
{
    // Reports the flag last set by DebuggerEnableHook, which starts as true and is set back to
    // true by ResetLuaDebugger.
    return s_HookEnabled;
}

} // namespace ZEK
