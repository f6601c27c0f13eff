#pragma once

#include "Threads/CHEvent.h"

#include <NSpinLock.h>

#include <atomic>
#include <vector>

// The event a multi-object wait sleeps on. It registers with every object of the wait; an object that may
// have become available reports here, and the waiter learns which objects reported, in order. Sessions let
// one alarm event serve wait after wait: reports of an old session are ignored.
class CHAlarmEvent : private CHEvent
{
public:
    CHAlarmEvent(const NString& name, bool manualReset, bool initialState);

    void AddAlarm(CHSyncObject* object, int index);
    void AlarmTriggerReceived(int session, CHSyncObject* object);
    void OnAlarmTriggered(int index, int session, CHSyncObject* object);
    bool WaitAndObtainAlarms(std::vector<int32_t>& out, double seconds);
    void ResetAlarms();
    void InvalidateAlarms();

    int GetSessionID() const { return mSessionID.load(); }

    using CHObject::Release;
    using CHObject::Retain;

private:
    struct Entry
    {
        int32_t index;
        uint8_t triggered;
        CHSyncObject* object;
    };

    static std::atomic<int> sNextSessionID;

    std::atomic<int> mSessionID;
    std::vector<int32_t> mTriggeredIndices; // guarded by the self lock
    std::vector<Entry> mAlarmEntries;
    NSpinLock mAlarmEntriesLock;
};
