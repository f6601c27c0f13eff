#pragma once

#include "Threads/CHSyncObject.h"

#include <NSemaphore.h>

#include <atomic>

// Manual- or auto-reset event. Lock-free on its state word; waiters block only in the wake semaphore, which
// carries one token per released waiter.
class CHEvent : public CHSyncObject
{
public:
    CHEvent(const NString& name, bool manualReset, bool initialState);

    bool Wait(double seconds) override;
    void Set();
    void SetInternal();
    void Reset();

    bool IsManualReset() const { return mManualReset; }
    SyncStateWord GetStateForTesting() const { return SyncStateWord::Unpack(mState.load()); }

private:
    const bool mManualReset;
    NSemaphore mWakeSemaphore{0};
    std::atomic<uint64_t> mState;
};
