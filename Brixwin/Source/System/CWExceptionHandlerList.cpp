/*
 * A process-wide, mutex-guarded std::list of vectored exception handlers. A handle is the address
 * of the handler field inside its list node. Nodes never move, so the handle stays valid until
 * Erase removes that entry. Erase matches by address, so two registrations of one function remain
 * distinct entries. GetHandlers copies the handlers out while holding the lock.
 */
#include "System/CWExceptionHandlerList.h"

CWExceptionHandlerList& CWExceptionHandlerList::Get()
{
    // Allocated once and never deleted, so the list can still be used during static destruction at
    // exit.
    static CWExceptionHandlerList* sList = new CWExceptionHandlerList; // lives to process exit
    return *sList;
}

PVOID CWExceptionHandlerList::PushFront(PVECTORED_EXCEPTION_HANDLER handler)
{
    std::lock_guard lock(mLock);
    mEntries.push_front(Entry{handler});
    return &mEntries.front().mHandler;
}

PVOID CWExceptionHandlerList::PushBack(PVECTORED_EXCEPTION_HANDLER handler)
{
    std::lock_guard lock(mLock);
    mEntries.push_back(Entry{handler});
    return &mEntries.back().mHandler;
}

bool CWExceptionHandlerList::Erase(PVOID handle)
{
    std::lock_guard lock(mLock);
    for (auto it = mEntries.begin(); it != mEntries.end(); ++it)
    {
        if (&it->mHandler == handle)
        {
            mEntries.erase(it);
            return true;
        }
    }
    return false;
}

std::list<PVECTORED_EXCEPTION_HANDLER> CWExceptionHandlerList::GetHandlers() const
{
    std::lock_guard lock(mLock);
    std::list<PVECTORED_EXCEPTION_HANDLER> handlers;
    for (const Entry& entry : mEntries)
        handlers.push_back(entry.mHandler);
    return handlers;
}
