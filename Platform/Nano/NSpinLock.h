#pragma once

#include <atomic>

// Busy-waiting lock for very short critical sections; not recursive.
class NSpinLock
{
  public:
    NSpinLock() = default;
    NSpinLock(const NSpinLock&) = delete;
    NSpinLock& operator=(const NSpinLock&) = delete;

    void Lock();
    bool TryLock();
    void Unlock();
    bool IsLocked() const { return mLocked.load(std::memory_order_relaxed); }

    // Standard lockable names, so std::lock_guard and std::scoped_lock work.
    void lock() { Lock(); }
    bool try_lock() { return TryLock(); }
    void unlock() { Unlock(); }

  private:
    std::atomic<bool> mLocked{false};
};
