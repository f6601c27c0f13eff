#pragma once

#include "Threads/CHSyncObject.h"

#include <NSemaphore.h>

#include <atomic>

// Counting semaphore with a maximum; the same state word and wake tokens as an auto-reset event.
class CHSemaphore : public CHSyncObject
{
public:
    CHSemaphore(const NString& name, int initialCount, int maximumCount);

    bool Wait(double seconds) override;

    // True when refused (n below 1, or the maximum would be passed) and nothing changed. previous, when not
    // null, receives the count before the call (0 while threads were waiting), also when refused.
    bool Increment(int n, int* previous);

    int GetMaximumCount() const { return mMaximumCount; }
    SyncStateWord GetStateForTesting() const { return SyncStateWord::Unpack(mState.load()); }

private:
    const int mMaximumCount;
    NSemaphore mWakeSemaphore{0};
    std::atomic<uint64_t> mState;
};
