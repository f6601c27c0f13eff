#pragma once

#include "NanoTypes.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Reader/writer lock: many shared holders or one exclusive holder. Not recursive. A waiting writer keeps
// new readers out, so a stream of readers cannot starve it.
class NReadWriteLock
{
  public:
    NReadWriteLock() = default;
    NReadWriteLock(const NReadWriteLock&) = delete;
    NReadWriteLock& operator=(const NReadWriteLock&) = delete;

    // waitFor: negative waits without limit, 0 tries once, positive waits at most that many seconds.
    bool Lock(NInterval waitFor = kNTimeForever);
    void Unlock();

    bool LockShared(NInterval waitFor = kNTimeForever);
    void UnlockShared();

    // Standard shared-lockable names, so std::unique_lock and std::shared_lock work.
    void lock() { Lock(); }
    bool try_lock() { return Lock(kNTimeNone); }
    void unlock() { Unlock(); }
    void lock_shared() { LockShared(); }
    bool try_lock_shared() { return LockShared(kNTimeNone); }
    void unlock_shared() { UnlockShared(); }

  private:
    std::mutex mGuard;
    std::condition_variable mReadersMayEnter;
    std::condition_variable mWriterMayEnter;
    uint32_t mReaders = 0;
    uint32_t mWritersWaiting = 0;
    bool mWriter = false;
};
