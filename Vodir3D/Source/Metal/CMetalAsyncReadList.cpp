/*
 * Keeps an intrusive list head per frame slot. Link adds a storage before its slot's head.
 * FrameCompleted records the slot, and ProcessAsyncRead then advances from the last processed slot
 * up to that one, completing and unlinking every storage on the way.
 */
#include "Metal/CMetalAsyncReadList.h"

CMetalAsyncReadList::CMetalAsyncReadList() = default;

CMetalAsyncReadList::~CMetalAsyncReadList()
{
    // Storages still linked are unlinked without being completed.
    for (CMetalAsyncLink& head : mHeads)
        while (head.IsLinked())
            head.next->Unlink();
}

void CMetalAsyncReadList::Link(CMetalResourceStorage& storage, unsigned slot)
{
    storage.asyncLink.InsertBefore(mHeads[slot % kSlotCount]);
}

void CMetalAsyncReadList::ProcessAsyncRead()
{
    const unsigned completed = mLastCompleted.load();
    while (mLastProcessed != completed)
    {
        // Example: with last processed 3 and completed 1, slots 4, 0 and 1 are visited in that
        // order.
        mLastProcessed = (mLastProcessed + 1) % kSlotCount;
        CMetalAsyncLink& head = mHeads[mLastProcessed];
        while (head.IsLinked())
        {
            CMetalAsyncLink* link = head.next;
            CMetalResourceStorage* storage = link->owner;
            storage->CompleteAsyncRead();
            link->Unlink(); // a storage that had nothing to complete leaves the list all the same
        }
    }
}

size_t CMetalAsyncReadList::GetPendingCount(unsigned slot) const
{
    size_t count = 0;
    const CMetalAsyncLink& head = mHeads[slot % kSlotCount];
    for (const CMetalAsyncLink* link = head.next; link != &head; link = link->next)
        ++count;
    return count;
}
