/*
 * Implements the mutex as the object's self lock plus one reference per ownership level, taken in
 * the constructor and Wait and given back in Unlock.
 */
#include "Threads/CHMutex.h"

CHMutex::CHMutex(const NString& name, bool initiallyOwned) : CHSyncObject(kHandleTypeMutex, name)
{
    if (initiallyOwned)
    {
        Retain();
        LockSelf(-1);
    }
}

bool CHMutex::Wait(double seconds)
{
    if (!LockSelf(seconds))
        return false;
    Retain();
    return true;
}

bool CHMutex::Unlock()
{
    if (!mSelfLock.IsOwnedByCurrentThread())
        return false;
    UnlockSelf();
    TriggerAlarm();
    Release(); // last: it may destroy the mutex
    return true;
}
