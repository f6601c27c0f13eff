/*
 * Serves the tools' time from a test function when one has been set, and otherwise from
 * NTimeUtilities::GetTime. A function-local mutex guards the stored function, so SetForTesting and
 * Now may run on different threads.
 */
#include "Core/Vodir3DToolClock.h"

#include "NTimeUtilities.h"

#include <mutex>

namespace
{
std::mutex& ClockLock()
{
    static std::mutex lock;
    return lock;
}
std::function<double()>& TestClock()
{
    static std::function<double()> clock;
    return clock;
}
} // namespace

double Vodir3DToolClock::Now()
{
    {
        std::lock_guard<std::mutex> lock(ClockLock());
        // The test function is called while the lock is held, so it must not call SetForTesting.
        if (TestClock())
            return TestClock()();
    }
    return NTimeUtilities::GetTime();
}

void Vodir3DToolClock::SetForTesting(std::function<double()> clock)
{
    std::lock_guard<std::mutex> lock(ClockLock());
    TestClock() = std::move(clock);
}
