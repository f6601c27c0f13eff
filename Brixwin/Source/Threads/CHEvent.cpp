/*
 * Implements the event on one atomic state word: a positive count means signalled, a negative
 * count is the number of registered waiters, and pending counts wake tokens posted but not yet
 * taken. SetInternal updates the word by compare-and-swap, then reports to alarm receivers and
 * posts the tokens; Wait goes through the shared WaitOnStateWord.
 */
#include "Threads/CHEvent.h"

CHEvent::CHEvent(const NString& name, bool manualReset, bool initialState)
    : CHSyncObject(kHandleTypeEvent, name), mManualReset(manualReset), mState(initialState ? 1 : 0)
{
}

bool CHEvent::Wait(double seconds)
{
    return WaitOnStateWord(mState, mWakeSemaphore, seconds, /*consume=*/!mManualReset, /*weakRetry=*/true);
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
        // Already signalled: nothing changes and no alarm is raised.
        if (read.count == 1)
            break;
        const uint32_t waiters = read.count < 0 ? uint32_t(-read.count) : 0;
        // Manual reset releases every waiter and stays signalled; auto reset releases one. With
        // count -3, manual posts 3 tokens and sets count 1, auto posts 1 and sets count -2.
        tokens = mManualReset ? waiters : (waiters > 0 ? 1 : 0);
        SyncStateWord n = read;
        n.pending += tokens;
        // inFlight marks that tokens outnumber the untimed waiters, so a timed waiter that times
        // out must first look for a token meant for it.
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
