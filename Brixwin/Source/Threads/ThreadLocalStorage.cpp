/*
 * Emulates Windows TLS indices with a fixed array of pthread keys, all created on first use. A
 * slot's free flag tells whether its index is handed out. Allocate claims the lowest free slot,
 * Free recycles a slot with a fresh key, and GetValue and SetValue read and write the calling
 * thread's value for the key.
 */
#include "Threads/ThreadLocalStorage.h"

#include <atomic>
#include <pthread.h>

namespace
{
struct Slot
{
    pthread_key_t key;
    std::atomic<uint8_t> free{1};
};

Slot* GetTLSList()
{
    static Slot* sSlots = [] {
        // Keys exist for every slot, allocated or not, so GetValue and SetValue also work on a
        // free index.
        auto* slots = new Slot[ThreadLocalStorage::kSlotCount]; // lives to process exit
        for (DWORD i = 0; i < ThreadLocalStorage::kSlotCount; ++i)
            pthread_key_create(&slots[i].key, nullptr);
        return slots;
    }();
    return sSlots;
}
} // namespace

DWORD ThreadLocalStorage::Allocate()
{
    Slot* slots = GetTLSList();
    for (DWORD i = 0; i < kSlotCount; ++i)
    {
        uint8_t expected = 1;
        // Compare-exchange from 1 to 0 lets only one of two racing callers claim a slot; when
        // every slot is taken, TLS_OUT_OF_INDEXES is returned.
        if (slots[i].free.compare_exchange_strong(expected, 0))
            return i;
    }
    return TLS_OUT_OF_INDEXES;
}

BOOL ThreadLocalStorage::Free(DWORD index)
{
    Slot* slots = GetTLSList();
    if (index >= kSlotCount)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Replacing the key drops every thread's value for the old index, so the next owner starts
    // with null everywhere. The slot is marked free even when the new key could not be made.
    pthread_key_delete(slots[index].key);
    const bool created = pthread_key_create(&slots[index].key, nullptr) == 0;
    slots[index].free.store(1);
    return created ? TRUE : FALSE;
}

BOOL ThreadLocalStorage::SetValue(DWORD index, void* value)
{
    Slot* slots = GetTLSList();
    if (index >= kSlotCount)
        return FALSE;
    return pthread_setspecific(slots[index].key, value) == 0 ? TRUE : FALSE;
}

void* ThreadLocalStorage::GetValue(DWORD index)
{
    Slot* slots = GetTLSList();
    if (index >= kSlotCount)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS); // lets a caller tell a stored null from a failure
    return pthread_getspecific(slots[index].key);
}

bool ThreadLocalStorage::IsIndexFree(DWORD index)
{
    if (index >= kSlotCount)
        return false;
    return GetTLSList()[index].free.load() != 0;
}
