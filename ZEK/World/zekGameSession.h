#pragma once

// The running game: the current realm, the clocks with their speed and pause settings, and the synchronous
// random generator. The clocks advance once per turn of the Lua thread through the scripts' AdvanceRealTime and
// AdvanceGameTime, which set the new values through the setter they are given.

#include "crRandom.h"
#include "luaVars.h"
#include "psStream.h"
#include "zekGameTime.h"
#include "zekRealm.h"

#include <memory>
#include <string>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class GameSession
{
  public:
    // Writes or reads the application's own part of the session record; null or an error text.
    using PersistHook = const char* (*)(YOK::IPersistStream& stream);

    GameSession();
    virtual ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    virtual bool Init() { return true; }
    virtual void Done() { DoneRealm(); }
    // Starts a level; null changes nothing.
    virtual bool InitRealm(Realm* realm);
    virtual bool DoneRealm();
    virtual void Run(int osTime);
    virtual void UpdateOSTime(int osTime) { m_time.osTime = osTime; }
    virtual void SpeedUp();
    virtual void SpeedDown();
    virtual void ToggleHighSpeed();
    virtual void ToggleSpeed();
    virtual void ResetGameTime() { m_time.gameTime = 0; }
    virtual void ResetLocalTime() { m_time.localTime = 0; }
    virtual void ResetAnimTime() { m_time.animTime = 0; }
    virtual const char* Persist(YOK::IPersistStream& stream);
    virtual const char* PersistObjects(YOK::IPersistStream& stream);
    // Write and read the compressed session stream with the script block after it ("savegame.rlm").
    const char* Save(const char* path);
    const char* Load(const char* path);

    int GetOSTime() const { return m_time.osTime; }
    int GetGameTime() const { return m_time.gameTime; }
    int GetRealTime() const { return m_time.realTime; }
    int GetAnimTime() const { return m_time.animTime; }
    int GetLocalTime() const { return m_time.localTime; }
    void SetTimeFactor(int factor);
    int GetTimeFactor() const { return m_time.timeFactor; }
    void SetAnimTimeFactor(int factor);
    int GetAnimTimeFactor() const { return m_time.animFactor; }
    void SetPause(bool pause) { m_time.pause = pause; }
    bool IsPaused() const { return m_time.pause; }
    void SetLocalPause(bool pause) { m_time.localPause = pause; }
    void SetAnimPause(bool pause) { m_time.animPause = pause; }

    Realm* GetRealm() const { return m_pRealm; }
    std::string GetRealmPath() const { return m_pRealm ? m_pRealm->GetPath() : std::string(); }
    YOK::RandomGenMercenneTwister& GetRandomGenerator() { return *m_pRandom; }
    const GameTime& GetTime() const { return m_time; }

    // The application registers its game-specific record at start-up; nothing is persisted until then.
    static void SetPersistGameSpecific(PersistHook hook);

  private:
    GameTime m_time;
    Realm* m_pRealm = nullptr;
    std::unique_ptr<YOK::RandomGenMercenneTwister> m_pRandom;
};

extern GameSession* g_pGameSession;
// The clock record being advanced; read by the two setters.
extern GameTime* s_pGameTime;
// const.MaxGameTimeDelta: the most real time one advance may add.
extern LuaInt s_tMaxGameTimeDelta;

int l_SetRealTime(lua_State* L);
int l_SetGameTime(lua_State* L);
void DDEStart();
void DDEStop();

} // namespace ZEK
