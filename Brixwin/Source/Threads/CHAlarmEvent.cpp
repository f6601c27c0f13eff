/*
 * Implements the alarm event behind multi-object waits. The waiter registers each object with
 * AddAlarm, sleeps in WaitAndObtainAlarms, calls ResetAlarms between rounds and InvalidateAlarms
 * at the end. Objects report through AlarmTriggerReceived, which passes on only the first report
 * per object and round of the current session; OnAlarmTriggered then records the index and sets
 * the event. Session IDs come from one process-wide counter, so a reused alarm event never accepts
 * reports meant for an earlier session.
 */
#include "Threads/CHAlarmEvent.h"

#include <algorithm>
#include <mutex>

std::atomic<int> CHAlarmEvent::sNextSessionID{0};

// IDs start at 1: each new session takes the counter's value before the increment, plus one.
CHAlarmEvent::CHAlarmEvent(const NString& name, bool manualReset, bool initialState)
    : CHEvent(name, manualReset, initialState), mSessionID(sNextSessionID.fetch_add(1) + 1)
{
}

void CHAlarmEvent::AddAlarm(CHSyncObject* object, int index)
{
    {
        std::lock_guard lock(mAlarmEntriesLock);
        mAlarmEntries.push_back(Entry{index, 0, object});
    }
    // Registered outside the entry lock; a report arriving before this returns is matched by the
    // entry pushed above.
    object->RequestAlarm(mSessionID.load(), *this);
}

void CHAlarmEvent::AlarmTriggerReceived(int session, CHSyncObject* object)
{
    if (session != mSessionID.load())
        return;
    int index;
    {
        std::lock_guard lock(mAlarmEntriesLock);
        auto it = std::find_if(mAlarmEntries.begin(), mAlarmEntries.end(),
                               [object](const Entry& entry) { return entry.object == object; });
        if (it == mAlarmEntries.end() || it->triggered != 0)
            return;
        it->triggered = 1;
        index = it->index;
    }
    OnAlarmTriggered(index, session, object);
}

void CHAlarmEvent::OnAlarmTriggered(int index, int session, CHSyncObject*)
{
    LockSelf(-1);
    if (session == mSessionID.load())
    {
        if (std::find(mTriggeredIndices.begin(), mTriggeredIndices.end(), index) == mTriggeredIndices.end())
            mTriggeredIndices.push_back(index);
        // The self lock is dropped before setting, with a reference held so the event outlives the
        // set.
        Retain();
        UnlockSelf();
        SetInternal();
        Release();
        return;
    }
    // The session changed meanwhile: wake the waiter all the same, with nothing recorded.
    SetInternal();
    UnlockSelf();
}

bool CHAlarmEvent::WaitAndObtainAlarms(std::vector<int32_t>& out, double seconds)
{
    const bool woken = Wait(seconds);
    LockSelf(-1);
    if (woken)
        out.swap(mTriggeredIndices);
    UnlockSelf();
    return woken;
}

void CHAlarmEvent::ResetAlarms()
{
    std::lock_guard lock(mAlarmEntriesLock);
    for (Entry& entry : mAlarmEntries)
        entry.triggered = 0;
}

void CHAlarmEvent::InvalidateAlarms()
{
    // The new session is installed first so reports still under way fail the session check; the
    // cancellations name the old one.
    const int old = mSessionID.exchange(sNextSessionID.fetch_add(1) + 1);
    std::vector<Entry> entries;
    {
        std::lock_guard lock(mAlarmEntriesLock);
        entries.swap(mAlarmEntries);
    }
    for (const Entry& entry : entries)
        entry.object->CancelAlarm(old, *this);
    LockSelf(-1);
    Reset();
    mTriggeredIndices.clear();
    UnlockSelf();
}
