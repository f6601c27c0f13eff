/*
 * A process-wide notifier that starts one detached polling thread when a listener is added while
 * automatic polling is on. The thread reads the host power description, broadcasts changes, and
 * exits once automatic polling is off or no listeners remain. Because mPolling is cleared under
 * mLock, the next AddPowerListener starts a fresh thread.
 */
#include "System/CBrixPowerNotifier.h"

#include <chrono>
#include <thread>

CBrixPowerNotifier& CBrixPowerNotifier::Get()
{
    static CBrixPowerNotifier* sNotifier = new CBrixPowerNotifier; // lives to process exit with its thread
    return *sNotifier;
}

void CBrixPowerNotifier::AddPowerListener(NListener* listener)
{
    AddListener(listener);
    std::lock_guard lock(mLock);
    if (mPolling || !mAutomatic)
        return;
    mPolling = true;
    std::thread([this] { RunPolling(); }).detach();
}

void CBrixPowerNotifier::RunPolling()
{
    for (;;)
    {
        Poll();
        std::unique_lock lock(mLock);
        // Only SetAutomaticPolling(false) wakes this early; otherwise the next reading comes after
        // 10 seconds.
        mWake.wait_for(lock, std::chrono::seconds(10), [this] { return !mAutomatic; });
        if (!mAutomatic || !HasListeners())
        {
            mPolling = false;
            return;
        }
    }
}

void CBrixPowerNotifier::Poll()
{
    std::lock_guard reading(mReadLock);
    BrixPowerDescription description;
    // A failed read keeps the previous reading, so nothing is broadcast.
    if (!GetBrixHostSource().GetPowerDescription(description))
        return;
    if (mLast.has_value() && *mLast == description)
        return;
    mLast = description;
    BroadcastMessage(kBrixMsgPowerChanged, &description);
}

void CBrixPowerNotifier::SetAutomaticPolling(bool automatic)
{
    {
        std::lock_guard lock(mLock);
        mAutomatic = automatic;
    }
    mWake.notify_all();
}

void CBrixPowerNotifier::Reset()
{
    std::lock_guard reading(mReadLock);
    mLast.reset();
}
