#pragma once

#include "GameServer/CGameServerResponders.h"
#include "Service/CVodirNetService.h"

#include "NString.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Registers a game server with the online service and takes it off again; ignores every message.
class CVodirNetGameServer : public CVodirNetService
{
  public:
    using Clock = double (*)();

    CVodirNetGameServer();
    ~CVodirNetGameServer() override;

    void Init() override {}
    void PostInit() override;
    void PreShutdown() override;
    void Shutdown() override {}
    void Update() override;
    void DoMessage(unsigned int, const NVariant&, const NDictionary&) override {}

    // Null while the request runs.
    CVodirNetCallback<VodirNetGameServerLogOnResult_t>* LogOn();
    CVodirNetCallback<VodirNetCallSucceeded_t>* LogOff(CVodirNetGameServerID id);

    // The periodic tick runs only while both are set.
    void SetTicking(bool active, bool registered);
    double GetLastTick() const { return mLastTick; }
    // Seconds on the monotonic clock (tests advance their own).
    static void SetClock(Clock clock);

  private:
    std::atomic<bool> mActive{false};
    std::atomic<bool> mRegistered{false};
    double mPeriod = 30.0;
    double mLastTick = 0.0;
    std::unique_ptr<CCreateGameServerResponder> mLogOn;
    std::unique_ptr<CShutdownGameServerResponder> mLogOff;
};
