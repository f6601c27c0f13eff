#pragma once

#include "NanoTypes.h"

#include <atomic>
#include <cstdint>

// Recursive mutex. A contended Lock first retries `spinCount` times before it sleeps.
class NMutex
{
  public:
    explicit NMutex(uint32_t spinCount = 0);
    NMutex(const NMutex&) = delete;
    NMutex& operator=(const NMutex&) = delete;
    ~NMutex();

    // waitFor: kNTimeForever (any negative value) waits without limit, kNTimeNone tries once, a positive
    // value waits at most that many seconds. The owner re-enters at once. Returns whether it was acquired.
    bool Lock(NInterval waitFor = kNTimeForever);

    // Releases one level; only the owning thread may call it.
    void Unlock();

    bool IsLocked() const;
    bool IsOwnedByCurrentThread() const;
    uint32_t GetSpinCount() const { return mSpinCount; }

    // Standard lockable names, so std::lock_guard and std::unique_lock work.
    void lock() { Lock(); }
    bool try_lock() { return Lock(kNTimeNone); }
    void unlock() { Unlock(); }

  private:
    enum : uint32_t
    {
        kFree = 0,
        kHeld = 1,
        kHeldWithWaiters = 2, // a thread may sleep on mState: the release must wake one
    };

    void Acquired(uint64_t self);

    const uint32_t mSpinCount;
    std::atomic<uint32_t> mState{kFree}; // the lock word; sleepers wait on it
    std::atomic<uint64_t> mOwner{0};     // thread number of the owner, 0 when free
    uint32_t mRecursion = 0;             // touched only by the owner
};

// Holds an NMutex for a scope.
class StNMutex
{
  public:
    explicit StNMutex(NMutex& mutex) : mMutex(mutex) { mMutex.Lock(); }
    ~StNMutex() { mMutex.Unlock(); }
    StNMutex(const StNMutex&) = delete;
    StNMutex& operator=(const StNMutex&) = delete;

  private:
    NMutex& mMutex;
};
