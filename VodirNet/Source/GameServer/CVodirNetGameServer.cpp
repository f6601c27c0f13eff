/*
 * Owns the two game-server responders, made in PostInit and freed in PreShutdown, so LogOn and
 * LogOff return null outside that span. Update moves a last-tick time forward only while both
 * ticking flags are set. It reads a clock that SetClock can replace for the whole process.
 */
#include "GameServer/CVodirNetGameServer.h"

#include "NTimeUtilities.h"

#include <atomic>

namespace
{
std::atomic<CVodirNetGameServer::Clock> sGameServerClock{nullptr};

double Now()
{
    const CVodirNetGameServer::Clock clock = sGameServerClock.load();
    // A null clock falls back to system uptime.
    return clock != nullptr ? clock() : NTimeUtilities::GetUpTime();
}
} // namespace

CVodirNetGameServer::CVodirNetGameServer() = default;

CVodirNetGameServer::~CVodirNetGameServer() = default;

void CVodirNetGameServer::SetClock(Clock clock)
{
    sGameServerClock.store(clock);
}

void CVodirNetGameServer::PostInit()
{
    mLogOn = std::make_unique<CCreateGameServerResponder>();
    mLogOn->Init("gameserver/logon.txt");
    mLogOff = std::make_unique<CShutdownGameServerResponder>();
    mLogOff->Init("gameserver/logout.txt");
}

void CVodirNetGameServer::PreShutdown()
{
    mLogOn.reset();
    mLogOff.reset();
}

void CVodirNetGameServer::Update()
{
    if (!mActive || !mRegistered)
        return;
    const double now = Now();
    // With the 30-second period and mLastTick at 0, the tick happens once now exceeds 30, and
    // mLastTick becomes now itself, not 30.
    if (now > mLastTick + mPeriod)
        mLastTick = now;
}

void CVodirNetGameServer::SetTicking(bool active, bool registered)
{
    mActive = active;
    mRegistered = registered;
}

CVodirNetCallback<VodirNetGameServerLogOnResult_t>* CVodirNetGameServer::LogOn()
{
    return mLogOn != nullptr ? mLogOn->LogOn(this) : nullptr;
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetGameServer::LogOff(CVodirNetGameServerID id)
{
    return mLogOff != nullptr ? mLogOff->LogOff(this, id) : nullptr;
}
