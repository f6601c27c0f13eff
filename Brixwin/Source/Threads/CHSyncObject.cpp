/*
 * Provides what every waitable object shares: the self lock, the alarm registry that wakes
 * multi-object waiters, and the lock-free wait on a state word used by events and semaphores. A
 * receiver is a session plus an alarm event; RequestAlarm adds it to the active list, CancelAlarm
 * queues it on a separate cancel list, and TriggerAlarm applies the queued cancels, then calls
 * each remaining receiver with no lock held. A waiter on a state word registers by lowering the
 * count, then sleeps on the wake semaphore until a token comes or its time runs out.
 */
#include "Threads/CHSyncObject.h"

#include "Threads/CHAlarmEvent.h"

#include <NSemaphore.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <sched.h>

CHSyncObject::CHSyncObject(HandleType type, const NString& name) : CHObject(type, name)
{
}

CHSyncObject::~CHSyncObject() = default;

// Steady-clock nanoseconds as a double.
double CHSyncObject::GetTicks()
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Threads count as sync objects too, beside events, mutexes and semaphores.
bool CHSyncObject::IsSyncObject(const void* value)
{
    if (!CHObject::IsObject(value))
        return false;
    switch (static_cast<const CHObject*>(value)->GetType())
    {
    case kHandleTypeEvent:
    case kHandleTypeMutex:
    case kHandleTypeSemaphore:
    case kHandleTypeThread:
        return true;
    default:
        return false;
    }
}

bool CHSyncObject::LockSelf(double seconds)
{
    return mSelfLock.Lock(seconds);
}

void CHSyncObject::UnlockSelf()
{
    mSelfLock.Unlock();
}

void CHSyncObject::RequestAlarm(int session, CHAlarmEvent& receiver)
{
    const AlarmReceiverInfo_t info{session, &receiver};
    // mNoPendingCancels lets the common case skip the cancel-list lock.
    if (!mNoPendingCancels.load())
    {
        std::lock_guard lock(mCanceledAlarmsLock);
        auto it = std::find(mCanceledAlarms.begin(), mCanceledAlarms.end(), info);
        if (it != mCanceledAlarms.end())
        {
            // The registration this would have cancelled is still in the active list.
            mCanceledAlarms.erase(it);
            return;
        }
    }
    std::lock_guard lock(mAlarmsLock);
    mAlarms.push_back(info);
}

void CHSyncObject::CancelAlarm(int session, CHAlarmEvent& receiver)
{
    size_t queued;
    {
        std::lock_guard lock(mCanceledAlarmsLock);
        mNoPendingCancels.store(false);
        mCanceledAlarms.push_back(AlarmReceiverInfo_t{session, &receiver});
        queued = mCanceledAlarms.size();
    }
    // Cancellations are batched off the active list; apply them now only when many are queued and no
    // trigger has begun within the current clock tick.
    if (queued >= 11 && mLastTriggerTicks.load() + 1.0 <= GetTicks())
        CleanupCanceledAlarms(nullptr);
}

// Applies the queued cancels, each removing one matching registration, and when out is given
// copies the active list into it under mAlarmsLock; with no cancels pending only the copy is made.
void CHSyncObject::CleanupCanceledAlarms(std::vector<AlarmReceiverInfo_t>* out)
{
    if (mNoPendingCancels.load())
    {
        if (out != nullptr)
        {
            std::lock_guard lock(mAlarmsLock);
            *out = mAlarms;
        }
        return;
    }
    std::vector<AlarmReceiverInfo_t> taken;
    {
        std::lock_guard lock(mCanceledAlarmsLock);
        taken.swap(mCanceledAlarms);
        // The flag is set under the cancel lock, so a CancelAlarm after this sets it false again
        // and its entry waits for the next cleanup.
        mNoPendingCancels.store(true);
    }
    if (taken.empty() && out == nullptr)
        return;
    std::lock_guard lock(mAlarmsLock);
    for (const AlarmReceiverInfo_t& info : taken)
    {
        auto it = std::find(mAlarms.begin(), mAlarms.end(), info);
        if (it != mAlarms.end())
            mAlarms.erase(it);
    }
    if (out != nullptr)
        *out = mAlarms;
}

void CHSyncObject::TriggerAlarm()
{
    // The stamp keeps CancelAlarm from running its own cleanup while a trigger is starting.
    mLastTriggerTicks.store(GetTicks());
    std::vector<AlarmReceiverInfo_t> snapshot;
    CleanupCanceledAlarms(&snapshot);
    // Receivers are called on a copy with no lock held, so they may register or cancel on this
    // object meanwhile; a report for an old session is dropped by the receiver's session check.
    for (const AlarmReceiverInfo_t& info : snapshot)
        info.receiver->AlarmTriggerReceived(info.session, this);
}

size_t CHSyncObject::GetAlarmCountForTesting()
{
    std::lock_guard lock(mAlarmsLock);
    return mAlarms.size();
}

size_t CHSyncObject::GetCanceledAlarmCountForTesting()
{
    std::lock_guard lock(mCanceledAlarmsLock);
    return mCanceledAlarms.size();
}

bool CHSyncObject::WaitOnStateWord(std::atomic<uint64_t>& state, NSemaphore& wakeSemaphore, double seconds,
                                   bool consume, bool weakRetry)
{
    uint64_t word = state.load();
    // A zero time-out never registers as a waiter: it takes a unit (or, without consume, only
    // looks) or fails at once.
    if (seconds == 0)
    {
        for (;;)
        {
            SyncStateWord s = SyncStateWord::Unpack(word);
            if (s.count <= 0)
                return false;
            if (!consume)
                return true;
            s.count -= 1;
            if (state.compare_exchange_weak(word, s.Pack()))
                return true;
        }
    }

    const bool timed = seconds >= 0;
    SyncStateWord read;
    for (;;)
    {
        read = SyncStateWord::Unpack(word);
        // While tokens are in flight and nothing is available, a new waiter yields instead of
        // registering; an available count is still taken at once.
        if (read.inFlight && read.count <= 0)
        {
            sched_yield();
            word = state.load();
            continue;
        }
        SyncStateWord n = read;
        // Without consume (a manual-reset event) a positive count is left as it is and the call
        // succeeds: count 1 stays 1.
        if (read.count <= 0 || consume)
            n.count -= 1; // take the signal, or register as a waiter
        // Timed waiters are counted so a signaller can tell whether a token may reach a waiter
        // that is timing out.
        if (read.count <= 0 && timed)
            n.timed += 1;
        if (state.compare_exchange_weak(word, n.Pack()))
            break;
    }
    if (read.count > 0)
        return true;

    return AwaitWakeToken(state, wakeSemaphore, seconds, weakRetry);
}

bool CHSyncObject::AwaitWakeToken(std::atomic<uint64_t>& state, NSemaphore& wakeSemaphore, double seconds,
                                  bool weakRetry)
{
    const bool timed = seconds >= 0;
    // A negative limit waits for ever.
    bool gotToken = wakeSemaphore.Wait(timed ? seconds : kNTimeForever);
    uint64_t word = state.load();
    for (;;)
    {
        SyncStateWord s = SyncStateWord::Unpack(word);
        if (gotToken)
        {
            SyncStateWord n = s;
            n.pending -= 1;
            if (timed)
                n.timed -= 1;
            // The flag clears with the last pending token: pending 1 before this take means none
            // remain.
            n.inFlight = s.inFlight && s.pending > 1;
            if (state.compare_exchange_weak(word, n.Pack()))
                return true;
            continue;
        }
        if (s.inFlight)
        {
            // A token may be on its way to this waiter: wait for it or for the flag to clear.
            for (;;)
            {
                sched_yield();
                // Event waiters use a weak try here, semaphore waiters a zero-time Wait.
                if (weakRetry ? wakeSemaphore.TryWaitWeak() : wakeSemaphore.Wait(0))
                {
                    gotToken = true;
                    break;
                }
                word = state.load();
                if (!SyncStateWord::Unpack(word).inFlight)
                    break;
            }
            word = state.load();
            continue;
        }
        // No token can come: undo the registration by giving back the count and the timed slot.
        SyncStateWord n = s;
        n.count += 1; // the waiter leaves
        n.timed -= 1;
        n.inFlight = false;
        if (state.compare_exchange_weak(word, n.Pack()))
            return false;
    }
}
