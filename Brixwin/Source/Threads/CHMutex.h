#pragma once

#include "Threads/CHSyncObject.h"

// A recursive mutex; ownership is the self lock. Each ownership level holds one reference, so closing the
// last handle of a held mutex does not destroy it.
class CHMutex : public CHSyncObject
{
public:
    CHMutex(const NString& name, bool initiallyOwned);

    bool Wait(double seconds) override;

    // Releases one level; false (and nothing changed) when the calling thread does not own the mutex.
    bool Unlock();

    bool IsOwnedByCurrentThread() const { return mSelfLock.IsOwnedByCurrentThread(); }
};
