#pragma once

#include "Service/CVodirNetService.h"

#include "NMutex.h"
#include "NThread.h"

#include <cstdint>
#include <vector>

// The online service thread: owns the services and runs one update cycle every 50 ms.
class CVodirNetServiceThread : public NThread
{
  public:
    static constexpr double kCycleInterval = 0.05;

    CVodirNetServiceThread();
    ~CVodirNetServiceThread() override;

    // Places the service in its index's slot, replacing (deleting) an earlier one.
    void Add(CVodirNetService* service);
    CVodirNetService* Get(uint64_t index) const;
    // PostInit on every service in index order, then starts the thread.
    void DoneAdding();
    // One cycle: UpdateBegin, Update, collection, type-2 callbacks, UpdateEnd, type-1 callbacks, broadcasts.
    void UpdateAll();
    // Runs the finished callbacks of type 0.
    void RunAllCallbacks();
    // DoMessage on every service but the sender, in index order.
    void ForwardMessage(uint64_t sender, unsigned int code, const NVariant& payload, const NDictionary& request);
    // Stops the thread, shuts every service down and drops the finished callbacks unrun.
    void DestroyAll();

  protected:
    void Run() override;

  private:
    std::vector<CVodirNetService*> mServices;
    CVodirNetService::TriggerList mFinished;
    NMutex mLock{CVodirNetService::kLockSpinCount};
};
