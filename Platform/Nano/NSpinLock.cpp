#include "NSpinLock.h"

#include <thread>

namespace
{
inline void CPUPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
} // namespace

bool NSpinLock::TryLock()
{
    return !mLocked.load(std::memory_order_relaxed) && !mLocked.exchange(true, std::memory_order_acquire);
}

void NSpinLock::Lock()
{
    // Spin on a plain read to keep the cache line shared; yield once spinning has not paid off, so a
    // preempted holder gets to run.
    for (unsigned attempt = 0; !TryLock(); ++attempt)
    {
        if (attempt < 64)
            CPUPause();
        else
            std::this_thread::yield();
    }
}

void NSpinLock::Unlock()
{
    mLocked.store(false, std::memory_order_release);
}
