#pragma once

#include "System/CHObject.h"

#include <NMutex.h>
#include <NSpinLock.h>

#include <atomic>
#include <vector>

class CHAlarmEvent;
class NSemaphore;

struct AlarmReceiverInfo_t
{
    int session;
    CHAlarmEvent* receiver;

    bool operator==(const AlarmReceiverInfo_t& other) const = default;
};

// Base of every waitable handle object (events, mutexes, semaphores, threads): a recursive self lock, a
// virtual Wait that acquires the object, and a list of alarm receivers told whenever the object may have
// become available (multi-object waits sleep on those alarms).
class CHSyncObject : public CHObject
{
public:
    CHSyncObject(HandleType type, const NString& name);
    ~CHSyncObject() override;

    // seconds: -1 no limit, 0 a single try. True when the object was acquired.
    virtual bool Wait(double seconds) = 0;

    static bool IsSyncObject(const void* value);

    bool LockSelf(double seconds);
    void UnlockSelf();

    void RequestAlarm(int session, CHAlarmEvent& receiver);
    void CancelAlarm(int session, CHAlarmEvent& receiver);
    void CleanupCanceledAlarms(std::vector<AlarmReceiverInfo_t>* out);
    void TriggerAlarm();

    size_t GetAlarmCountForTesting();
    size_t GetCanceledAlarmCountForTesting();

    // The high-resolution clock reading the alarms use.
    static double GetTicks();

protected:
    // An event or semaphore wait on its state word: takes the signal at once when there is one (consuming a
    // unit unless consume is false, as for a manual-reset event), returns false at once for seconds == 0, and
    // otherwise registers as a waiter and waits up to `seconds` (-1: no limit) for a wake token.
    // weakRetry picks how a token still on its way is retried.
    static bool WaitOnStateWord(std::atomic<uint64_t>& state, NSemaphore& wakeSemaphore, double seconds,
                                bool consume, bool weakRetry);

    // The blocking end of such a wait, after the caller registered as a waiter on the state word: waits for a
    // wake token, then settles the word: with a token the wait succeeded; without one it leaves as a waiter,
    // unless a token is still on its way (in-flight flag), which it then waits for.
    static bool AwaitWakeToken(std::atomic<uint64_t>& state, NSemaphore& wakeSemaphore, double seconds,
                               bool weakRetry);

    NMutex mSelfLock{3000};

private:
    std::atomic<double> mLastTriggerTicks{0.0};
    std::atomic<bool> mNoPendingCancels{true};
    std::vector<AlarmReceiverInfo_t> mAlarms;
    NSpinLock mAlarmsLock;
    std::vector<AlarmReceiverInfo_t> mCanceledAlarms;
    NSpinLock mCanceledAlarmsLock;
};

// The 64-bit state word shared by events and semaphores: count (bits 0-31), pending wake tokens (32-47),
// timed waiters (48-62) and the in-flight flag (63).
struct SyncStateWord
{
    int32_t count = 0;
    uint32_t pending = 0;
    uint32_t timed = 0;
    bool inFlight = false;

    static SyncStateWord Unpack(uint64_t word)
    {
        SyncStateWord s;
        s.count = int32_t(uint32_t(word & 0xffffffffu));
        s.pending = uint32_t((word >> 32) & 0xffffu);
        s.timed = uint32_t((word >> 48) & 0x7fffu);
        s.inFlight = (word >> 63) != 0;
        return s;
    }

    uint64_t Pack() const
    {
        return uint64_t(uint32_t(count)) | (uint64_t(pending & 0xffffu) << 32) |
               (uint64_t(timed & 0x7fffu) << 48) | (uint64_t(inFlight ? 1 : 0) << 63);
    }
};
