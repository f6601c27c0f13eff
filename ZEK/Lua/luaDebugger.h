#pragma once

// The engine side of the in-game script debugger: a debug hook with breakpoints (optionally conditional),
// stepping into, over and out of calls and break requests, which calls back into the script object
// g_LuaDebugger when it stops ("g_LuaDebugger:Break()") and every 150000 instructions
// ("g_LuaDebugger:DebuggerTick()").

#include <cstdint>
#include <string>
#include <unordered_map>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class BreakCondition
{
  public:
    explicit BreakCondition(int32_t id = -1) : m_nId(id) {}
    // True when the breakpoint fires at the activation ar of L.
    bool Check(lua_State* L, lua_Debug* ar);
    int32_t GetId() const { return m_nId; }
    // A local's number when positive, minus an upvalue's number when negative; 0 when unknown.
    int32_t FindVariable(const char* name) const;

    static BreakCondition* m_pCurrentCondition;

  private:
    bool m_bNamesCollected = false;
    int32_t m_nId;
    std::unordered_map<std::string, int32_t> m_Variables;
};

enum EDebugStep : int
{
    dsNone = 0,
    dsStepInto = 1,
    dsStepOver = 2,
    dsStepOut = 3
};

void lua_DebuggerHook(lua_State* L, lua_Debug* ar);
bool HasBreakpoint(lua_State* L, lua_Debug* ar);

// Registers the Debugger* functions.
void InitLuaDebugger(lua_State* L);
// Registers the thread-trace functions, whose results are fixed.
void InitLuaThreadProfiler(lua_State* L);
// Forgets breakpoints, stepping and break requests (tests and a new script state).
void ResetLuaDebugger();
bool GetDebuggerHookEnabled();

} // namespace ZEK
