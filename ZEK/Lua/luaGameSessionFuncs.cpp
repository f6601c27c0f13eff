/*
 * Script timing slots and pause switches over the shared game session. SetPerformanceTimeMarker
 * stores a counter reading, and PerformanceTimeAdd adds the ticks since then to the sum, minimum
 * and maximum of up to two slots. The getters turn ticks into milliseconds using the frequency
 * latched at load. The pause functions forward to g_pGameSession and do nothing while it is null.
 */
#include "luaGameSessionFuncs.h"

#include "crTime.h"
#include "zekGameSession.h"

#include <algorithm>
#include <array>
#include <chrono>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{
// Starting value of every minimum, so the first elapsed time added to a slot replaces it through
// std::min.
constexpr int64_t kResetMinimum = 0xFFFFFFFFFFLL;

int64_t SteadyCounter()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PerformanceCounterSource s_counter = SteadyCounter;
int64_t s_frequency = 1000000;
// Stays 0 until load or SetPerformanceCounterSource; while 0, ToMs gives 0 and
// QueryPerformanceCounterPrecise falls back to the tick count.
int64_t s_usedFrequency = 0;
int64_t s_marker = 0;
int32_t s_pauseRef = 0;
std::array<int64_t, kPerformanceSlots> s_sum{};
std::array<int64_t, kPerformanceSlots> s_min{};
std::array<int64_t, kPerformanceSlots> s_max{};

void ResetTables()
{
    s_sum.fill(0);
    s_max.fill(0);
    s_min.fill(kResetMinimum);
}

// The slot of a script number, or -1 outside the tables.
int Slot(lua_State* L, int index)
{
    const double n = lua_tonumber(L, index);
    // The negated range test also rejects NaN; 2.7 gives slot 2, while -0.5 and 3000 give -1.
    if (!(n >= 0 && n < kPerformanceSlots))
        return -1;
    return int(n);
}

int ToMs(int64_t ticks)
{
    if (s_usedFrequency == 0)
        return 0;
    // After scaling, the result is cut to its low 32 bits and read as signed.
    return int(int32_t(uint32_t(uint64_t(YOK::ScaleCounter(ticks, 1000, s_usedFrequency)))));
}

int l_SetPerformanceTimeMarker(lua_State*)
{
    s_marker = s_counter();
    return 0;
}

int l_PerformanceTimeAdd(lua_State* L)
{
    // The marker is not moved, so repeated adds all measure from the same marker call.
    const int64_t elapsed = s_counter() - s_marker;
    const int slots[2] = {Slot(L, 1), lua_gettop(L) >= 2 ? Slot(L, 2) : -1};
    // When both arguments name the same slot, the time is added to it twice.
    for (int slot : slots)
    {
        if (slot < 0)
            continue;
        s_min[slot] = std::min(s_min[slot], elapsed);
        s_max[slot] = std::max(s_max[slot], elapsed);
        s_sum[slot] += elapsed;
    }
    return 0;
}

// An index outside the tables reads as 0.
int l_GetPerformanceTime(lua_State* L)
{
    const int slot = Slot(L, 1);
    lua_pushinteger(L, slot < 0 ? 0 : ToMs(s_sum[slot]));
    return 1;
}

int l_GetPerformanceTimesMinMax(lua_State* L)
{
    const int slot = Slot(L, 1);
    lua_pushinteger(L, slot < 0 ? 0 : ToMs(s_min[slot]));
    lua_pushinteger(L, slot < 0 ? 0 : ToMs(s_max[slot]));
    return 2;
}

int l_ResetPerformanceTimes(lua_State*)
{
    ResetTables();
    return 0;
}

int l_QueryPerformanceCounterPrecise(lua_State* L)
{
    int64_t value = s_usedFrequency ? YOK::ScaleCounter(s_counter(), 100000, s_usedFrequency)
                                    : int64_t(YOK::GetTickCount());
    lua_pushinteger(L, int32_t(uint32_t(uint64_t(value))));
    return 1;
}

int l_IsPaused(lua_State* L)
{
    lua_pushboolean(L, g_pGameSession && g_pGameSession->IsPaused());
    return 1;
}

int l_IsShuttingDown(lua_State* L)
{
    const Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    lua_pushboolean(L, realm && realm->IsShuttingDown());
    return 1;
}

template <void (GameSession::*Set)(bool), bool On> int l_Switch(lua_State*)
{
    if (g_pGameSession)
        (g_pGameSession->*Set)(On);
    return 0;
}

int l_PauseRef(lua_State*)
{
    if (!g_pGameSession)
        return 0;
    // Pauses when the old count is 0 or more. Two PauseRef calls take it to 2, and two ResumeRef
    // calls are then needed to resume. A PauseRef from -1 only returns the count to 0.
    if (s_pauseRef++ >= 0)
        g_pGameSession->SetPause(true);
    return 0;
}

int l_ResumeRef(lua_State*)
{
    if (!g_pGameSession)
        return 0;
    // Any count at or below 0 unpauses, so unmatched resumes still resume.
    if (--s_pauseRef <= 0)
        g_pGameSession->SetPause(false);
    return 0;
}

const luaL_Reg s_GameSessionFuncs[] = {
    {"SetPerformanceTimeMarker", l_SetPerformanceTimeMarker},
    {"PerformanceTimeAdd", l_PerformanceTimeAdd},
    {"GetPerformanceTime", l_GetPerformanceTime},
    {"GetPerformanceTimesMinMax", l_GetPerformanceTimesMinMax},
    {"ResetPerformanceTimes", l_ResetPerformanceTimes},
    {"QueryPerformanceCounterPrecise", l_QueryPerformanceCounterPrecise},
    {"IsPaused", l_IsPaused},
    {"IsShuttingDown", l_IsShuttingDown},
    {"Pause", l_Switch<&GameSession::SetPause, true>},
    {"Resume", l_Switch<&GameSession::SetPause, false>},
    {"PauseLocal", l_Switch<&GameSession::SetLocalPause, true>},
    {"ResumeLocal", l_Switch<&GameSession::SetLocalPause, false>},
    {"PauseAnim", l_Switch<&GameSession::SetAnimPause, true>},
    {"ResumeAnim", l_Switch<&GameSession::SetAnimPause, false>},
    {"PauseRef", l_PauseRef},
    {"ResumeRef", l_ResumeRef},
    {nullptr, nullptr},
};
} // namespace

int LoadLuaGameSessionFuncs(lua_State* L)
{
    // With no library name, the functions are registered straight into the globals table, which is
    // then popped.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, s_GameSessionFuncs);
    lua_pop(L, 1);
    // Latching the frequency enables millisecond results, and earlier timings are cleared.
    s_usedFrequency = s_frequency;
    ResetTables();
    return 1;
}

void SetPerformanceCounterSource(PerformanceCounterSource counter, int64_t frequency)
{
    // A null counter restores the steady clock and its microsecond rate; the tables keep their
    // sums.
    s_counter = counter ? counter : SteadyCounter;
    s_frequency = counter ? frequency : 1000000;
    s_usedFrequency = s_frequency;
}

int32_t GetPauseRefCount()
{
    return s_pauseRef;
}

void ResetPauseRefCount()
{
    s_pauseRef = 0;
}

} // namespace ZEK
