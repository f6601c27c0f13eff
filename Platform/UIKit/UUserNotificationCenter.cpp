/*
 * Answers permission requests at once with a scripted answer kept under a mutex. The request count
 * and the last options are kept in atomics for tests to read.
 */
#include "UUserNotificationCenter.h"

#include <atomic>
#include <mutex>

namespace
{
std::mutex gUserNotificationLock;
bool gGranted = true;
NString gError;
std::atomic<uint32_t> gOptions{0};
std::atomic<size_t> gRequests{0};
} // namespace

void UUserNotificationCenter::RequestAuthorization(uint32_t options, const Completion& completion)
{
    gOptions = options;
    ++gRequests;
    bool granted = false;
    NString error;
    {
        std::lock_guard guard(gUserNotificationLock);
        granted = gGranted;
        error = gError;
    }
    // The answer is copied under the lock and the lock is released before the completion runs, so
    // a completion may call ScriptAnswer without deadlocking.
    if (completion)
        completion(granted, error);
}

void UUserNotificationCenter::ScriptAnswer(bool granted, const NString& error)
{
    std::lock_guard guard(gUserNotificationLock);
    gGranted = granted;
    gError = error;
}

uint32_t UUserNotificationCenter::GetLastRequestedOptions()
{
    return gOptions.load();
}

size_t UUserNotificationCenter::GetRequestCount()
{
    return gRequests.load();
}

void UUserNotificationCenter::ResetForTesting()
{
    ScriptAnswer(true);
    gOptions = 0;
    gRequests = 0;
}
