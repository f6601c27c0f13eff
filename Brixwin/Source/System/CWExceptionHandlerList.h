#pragma once

#include <windows.h>

#include <list>
#include <mutex>

// Records vectored exception handlers in order. Nothing raises exceptions into them; the list exists so that
// registration and removal behave as callers expect.
class CWExceptionHandlerList
{
public:
    static CWExceptionHandlerList& Get();

    // Returns the entry's handle: the address of its handler field.
    PVOID PushFront(PVECTORED_EXCEPTION_HANDLER handler);
    PVOID PushBack(PVECTORED_EXCEPTION_HANDLER handler);

    // False for a handle that names no entry.
    bool Erase(PVOID handle);

    // Handlers from the front of the list to the back.
    std::list<PVECTORED_EXCEPTION_HANDLER> GetHandlers() const;

private:
    struct Entry
    {
        PVECTORED_EXCEPTION_HANDLER mHandler;
    };

    mutable std::mutex mLock;
    std::list<Entry> mEntries;
};
