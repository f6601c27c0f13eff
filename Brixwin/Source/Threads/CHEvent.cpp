#include "Threads/CHEvent.h"

#include <sched.h>

CHEvent::CHEvent(const NString& name, bool manualReset, bool initialState)
    : CHSyncObject(kHandleTypeEvent, name), mManualReset(manualReset), mState(initialState ? 1 : 0)
{
}

bool CHEvent::Wait(double seconds)
{
    uint64_t word = mState.load();
    if (seconds == 0)
    {
        for (;;)
        {
            SyncStateWord s = SyncStateWord::Unpack(word);
            if (s.count <= 0)
                return false;
            if (mManualReset)
                return true;
            SyncStateWord n = s;
            n.count -= 1;
            if (mState.compare_exchange_weak(word, n.Pack()))
                return true;
        }
    }

    const bool timed = seconds >= 0;
    SyncStateWord read;
    for (;;)
    {
        read = SyncStateWord::Unpack(word);
        if (read.inFlight && read.count <= 0)
        {
            sched_yield();
            word = mState.load();
            continue;
        }
        SyncStateWord n = read;
        if (!(read.count > 0 && mManualReset))
            n.count -= 1; // consume the signal, or register as a waiter
        if (read.count <= 0 && timed)
            n.timed += 1;
        if (mState.compare_exchange_weak(word, n.Pack()))
            break;
    }
    if (read.count > 0)
        return true;

    return AwaitWakeToken(mState, mWakeSemaphore, seconds, /*weakRetry=*/true);
}

void CHEvent::Set()
{
    Retain(); // a waiter woken below may close the last handle meanwhile
    SetInternal();
    Release();
}

void CHEvent::SetInternal()
{
    uint64_t word = mState.load();
    SyncStateWord read;
    uint32_t tokens = 0;
    bool changed = false;
    for (;;)
    {
        read = SyncStateWord::Unpack(word);
        if (read.count == 1)
            break;
        const uint32_t waiters = read.count < 0 ? uint32_t(-read.count) : 0;
        tokens = mManualReset ? waiters : (waiters > 0 ? 1 : 0);
        SyncStateWord n = read;
        n.pending += tokens;
        if (int64_t(tokens) > int64_t(waiters) - int64_t(read.timed))
            n.inFlight = true;
        n.count = mManualReset ? 1 : read.count + 1;
        if (mState.compare_exchange_weak(word, n.Pack()))
        {
            changed = true;
            break;
        }
    }
    if (read.count != 1)
        TriggerAlarm();
    if (changed && read.count < 0 && tokens > 0)
        mWakeSemaphore.Signal(tokens);
}

void CHEvent::Reset()
{
    uint64_t word = mState.load();
    for (;;)
    {
        SyncStateWord s = SyncStateWord::Unpack(word);
        if (s.count != 1)
            return; // resetting never touches registered waiters
        s.count = 0;
        if (mState.compare_exchange_weak(word, s.Pack()))
            return;
    }
}
