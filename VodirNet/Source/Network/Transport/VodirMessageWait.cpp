/*
 * Lets threads raise, and one thread block on, a single shared arrival flag guarded by a mutex;
 * several signals that come before a wait merge into one wake.
 */
#include "Network/Transport/VodirMessageWait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
std::mutex sWaitMutex;
std::condition_variable sWaitCondition;
bool sMessageArrived = false;
} // namespace

void Vodir_ReceivedMessage()
{
    {
        std::lock_guard<std::mutex> lock(sWaitMutex);
        sMessageArrived = true;
    }
    sWaitCondition.notify_one();
}

bool Vodir_WaitForMessage(long long timeoutMicroseconds)
{
    std::unique_lock<std::mutex> lock(sWaitMutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutMicroseconds);
    sWaitCondition.wait_until(lock, deadline, [] { return sMessageArrived; });
    // The flag is cleared whether or not the wait timed out, so each signal is reported to at most
    // one waiter.
    const bool arrived = sMessageArrived;
    sMessageArrived = false;
    return arrived;
}
