#pragma once

// The scripts' switches of the game clocks (pause, local pause, animation pause, the counted pause) and the
// 3000 performance timing slots.

#include <cstdint>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

inline constexpr int kPerformanceSlots = 3000;

// Registers the sixteen functions into the globals, reads the counter frequency and resets the timing tables.
int LoadLuaGameSessionFuncs(lua_State* L);

// The high-resolution counter the timers read and its ticks per second; tests put a clock of their own.
using PerformanceCounterSource = int64_t (*)();
void SetPerformanceCounterSource(PerformanceCounterSource counter, int64_t frequency);
// The counted pause, for diagnostics and tests.
int32_t GetPauseRefCount();
void ResetPauseRefCount();

} // namespace ZEK
