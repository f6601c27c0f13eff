/*
 * Holds the running session: one realm pointer and one clock record, plus the random generator it
 * owns. Run measures real time from the tick count and passes the capped target to the script's
 * AdvanceRealTime, which writes back through l_SetRealTime into the record that s_pGameTime points
 * at. From the real time the script actually applied, Run derives the game, local and animation
 * clocks, carrying fractional remainders between turns. Persist writes or reads the clocks, the
 * generator, the optional game-specific hook record and finally the realm, in one fixed order that
 * loading must match.
 */
#include "zekGameSession.h"

#include "crTimeScope.h"
#include "luaBase.h"
#include "luaConsole.h"
#include "luaError.h"

#include <algorithm>
#include <windows.h>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

GameSession* g_pGameSession = nullptr;
GameTime* s_pGameTime = nullptr;
// Defaults to 1000 when the script variable is not set.
LuaInt s_tMaxGameTimeDelta("const.MaxGameTimeDelta", 1000);

namespace
{

// Null until SetPersistGameSpecific registers a hook; Persist skips the hook's record while it is
// null.
GameSession::PersistHook s_persistGameSpecific = nullptr;

// Keeps a factor within GameTime's bounds, for example 90000 × 1.2 = 108000 becomes 100000.
int ClampFactor(int64_t factor)
{
    return int(std::clamp<int64_t>(factor, GameTime::MinTimeFactor, GameTime::MaxTimeFactor));
}

// Calls the global script function name(value, setter) under protection; an error goes to the console.
void CallAdvance(const char* name, int value, lua_CFunction setter, bool asError)
{
    lua_State* L = g_pLua;
    if (!L)
        return;
    lua_getglobal(L, name);
    lua_pushinteger(L, value);
    lua_pushcfunction(L, setter);
    if (luaZK_pcall_named(L, name, 2, 0, 0) != 0)
    {
        // A non-string error value is reported as "?".
        const char* text = lua_tostring(L, -1);
        if (asError)
            ConsoleError(text ? text : "?");
        else
            ConsolePrint(text ? text : "?");
        lua_pop(L, 1);
    }
}

// The script's RealTime(), or the current real time when it cannot be called.
int CallRealTime(int fallback)
{
    lua_State* L = g_pLua;
    if (!L)
        return fallback;
    lua_getglobal(L, "RealTime");
    if (luaZK_pcall_named(L, "RealTime", 0, 1, 0) != 0)
    {
        const char* text = lua_tostring(L, -1);
        ConsoleError(text ? text : "?");
        lua_pop(L, 1);
        return fallback;
    }
    // A non-numeric result reads as 0, as lua_tointeger gives for any value that is not a number.
    const int value = int(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return value;
}

} // namespace

GameSession::GameSession() : m_pRandom(YOK::RandomGenerator::Create())
{
}

// Clears the shared clock pointer only when it points at this session's record, so another
// session's pointer is left alone.
GameSession::~GameSession()
{
    DoneRealm();
    if (s_pGameTime == &m_time)
        s_pGameTime = nullptr;
}

bool GameSession::InitRealm(Realm* realm)
{
    if (!realm)
        return true;
    static int depth = 0;
    YOK::time_scope_t scope("InitRealm", depth);
    ResetGameTime();
    ResetLocalTime();
    ResetAnimTime();
    // Restarting osTime at the current tick makes the next Run measure only the time since this
    // call.
    m_time.osTime = int32_t(GetTickCount());
    m_time.realTime = CallRealTime(m_time.realTime);
    m_time.gameTime = 0;
    m_time.animTime = 0;
    m_time.localTime = 0;
    m_time.timeFactor = 1000;
    m_time.gameRemainder = 0;
    m_time.animFactor = 10000;
    m_time.animRemainder = 0;
    m_time.pause = false;
    // Re-initialising with the same realm keeps it; a different realm replaces and frees the old
    // one.
    if (m_pRealm != realm)
        DoneRealm();
    m_pRealm = realm;
    return true;
}

// The session owns the realm, so it is freed here and by the destructor.
bool GameSession::DoneRealm()
{
    delete m_pRealm;
    m_pRealm = nullptr;
    return true;
}

void GameSession::Run(int now)
{
    s_pGameTime = &m_time;
    const int before = m_time.realTime;
    // Tick counts wrap at 32 bits: the elapsed time is their difference modulo 2^32.
    const int32_t elapsed = int32_t(uint32_t(now) - uint32_t(m_time.osTime));
    // Only the upper bound is applied; a capped step leaves the rest of the elapsed time for later
    // turns, because osTime advances only by what was applied.
    const int64_t step = std::min<int64_t>(elapsed, int(s_tMaxGameTimeDelta));
    CallAdvance("AdvanceRealTime", int(int64_t(before) + step), l_SetRealTime, false);
    // The script may set a different value from the one offered, so the clocks follow what it
    // really applied.
    const int64_t diff = int64_t(m_time.realTime) - before;

    if (!m_time.pause)
    {
        // For example, factor 1500 and diff 33 give 49500: game time gains 49 ms and 500 is
        // carried, so the next turn's 500 + 49500 adds exactly 50.
        const int64_t ms = m_time.gameRemainder + int64_t(m_time.timeFactor) * diff;
        m_time.gameRemainder = int32_t(ms % 1000);
        CallAdvance("AdvanceGameTime", int(m_time.gameTime + ms / 1000), l_SetGameTime, true);
    }
    if (!m_time.localPause)
        m_time.localTime = int32_t(m_time.localTime + diff);
    if (!m_time.animPause)
    {
        const int64_t a = m_time.animRemainder + int64_t(m_time.animFactor) * diff;
        // With factor 10000 the animation clock runs at real speed and the remainder stays 0.
        m_time.animRemainder = int32_t(a % 10000);
        m_time.animTime = int32_t(m_time.animTime + a / 10000);
    }
    m_time.osTime = int32_t(uint32_t(m_time.osTime) + uint32_t(diff));
}

void GameSession::SetTimeFactor(int factor)
{
    m_time.timeFactor = ClampFactor(factor);
}

void GameSession::SetAnimTimeFactor(int factor)
{
    // Any factor below 2, including zero or negative values, becomes 1.
    m_time.animFactor = factor < 2 ? 1 : std::min(factor, GameTime::MaxAnimTimeFactor);
}

void GameSession::SpeedUp()
{
    // Twenty percent faster per call, for example 1000 → 1200; SpeedDown takes 1000 → 800.
    m_time.timeFactor = ClampFactor(int64_t(m_time.timeFactor) * 1200 / 1000);
}

void GameSession::SpeedDown()
{
    m_time.timeFactor = ClampFactor(int64_t(m_time.timeFactor) * 800 / 1000);
}

void GameSession::ToggleHighSpeed()
{
    // Any factor at or below normal jumps to 10000; any faster factor returns to 1000.
    m_time.timeFactor = m_time.timeFactor <= 1000 ? 10000 : 1000;
}

void GameSession::ToggleSpeed()
{
    // Only exactly 1000 goes to 3000; every other factor returns to 1000.
    m_time.timeFactor = m_time.timeFactor == 1000 ? 3000 : 1000;
}

namespace
{
// The atomic clock is copied to a plain value for the stream and stored back, so writing leaves it
// unchanged and reading sets it.
const char* PersistClock(YOK::IPersistStream& stream, std::atomic<int32_t>& clock)
{
    int32_t value = clock;
    const char* error = stream.Persist(value);
    clock = value;
    return error;
}
} // namespace

const char* GameSession::Persist(YOK::IPersistStream& stream)
{
    // Each field must be read in the same order it was written; the first error stops the
    // sequence.
    if (const char* error = PersistClock(stream, m_time.gameTime))
        return error;
    if (const char* error = stream.Persist(m_time.timeFactor))
        return error;
    if (const char* error = stream.Persist(m_time.pause))
        return error;
    if (const char* error = stream.Persist(m_time.localTime))
        return error;
    if (const char* error = PersistClock(stream, m_time.animTime))
        return error;
    if (const char* error = stream.Persist(m_time.animFactor))
        return error;
    if (stream.GetDirection() == YOK::IPersistStream::PersistRead)
    {
        // Saved factors are outside data: kept to the ranges the setters allow.
        SetTimeFactor(m_time.timeFactor);
        SetAnimTimeFactor(m_time.animFactor);
    }
    if (const char* error = m_pRandom->Persist(stream))
        return error;
    if (s_persistGameSpecific)
        if (const char* error = s_persistGameSpecific(stream))
            return error;
    return PersistObjects(stream);
}

const char* GameSession::PersistObjects(YOK::IPersistStream& stream)
{
    // On writing, the realm itself is written; on reading, the stream may hand back a new object
    // in its place.
    YOK::IPersistent* object = m_pRealm;
    const bool read = stream.GetDirection() == YOK::IPersistStream::PersistRead;
    if (const char* error = stream.Persist(object))
    {
        // A record cut off or damaged after the factory made its object: the object is ours to free.
        if (read && object != m_pRealm)
            delete object;
        return error;
    }
    if (read && object != m_pRealm)
    {
        // The loaded object must be a Realm; anything else is freed and reported as a persist
        // error.
        Realm* realm = dynamic_cast<Realm*>(object);
        if (object && !realm)
        {
            delete object;
            return YOK::ErrPersist;
        }
        // A null object read from the stream leaves the session with no realm after the old one is
        // freed.
        DoneRealm();
        m_pRealm = realm;
    }
    return nullptr;
}

void GameSession::SetPersistGameSpecific(PersistHook hook)
{
    s_persistGameSpecific = hook;
}

int l_SetRealTime(lua_State* L)
{
    // luaL_checkinteger raises a Lua error for a non-integer argument; the value is dropped when
    // no clock record is being advanced.
    const int value = int(luaL_checkinteger(L, 1));
    if (s_pGameTime)
        s_pGameTime->realTime = value;
    return 0;
}

int l_SetGameTime(lua_State* L)
{
    const int value = int(luaL_checkinteger(L, 1));
    if (s_pGameTime)
        s_pGameTime->gameTime = value;
    return 0;
}

void DDEStart()
{
}

void DDEStop()
{
}

} // namespace ZEK
