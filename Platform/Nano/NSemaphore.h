#pragma once

#include "NanoTypes.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>

// Counting semaphore.
class NSemaphore
{
  public:
    explicit NSemaphore(size_t initialCount = 0);
    NSemaphore(const NSemaphore&) = delete;
    NSemaphore& operator=(const NSemaphore&) = delete;

    // Takes one count. waitFor: negative waits without limit, 0 tries once, positive waits at most that
    // many seconds. Returns whether a count was taken.
    bool Wait(NInterval waitFor = kNTimeForever);

    // Takes one count without ever blocking; may also fail while another thread is using the semaphore.
    bool TryWaitWeak();

    // Adds `count` counts and wakes as many waiters.
    void Signal(size_t count = 1);

    size_t GetCount() const;

  private:
    mutable std::mutex mGuard;
    std::condition_variable mSignalled;
    size_t mCount;
};
