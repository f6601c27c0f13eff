/*
 * Keeps a lock-free callback list in each of 64 slots, one per open command-buffer id. Fire swaps
 * the slot to a fired marker, runs its callbacks and parks them on a free list, which the next
 * AddItem or the destructor deletes. AddItem runs a callback at once when its id has already
 * fired, judged by the completed count or the marker.
 */
#include "Metal/CMetalCommandBufferCallbackQueue.h"

CMetalCommandBufferCallbackQueue::~CMetalCommandBufferCallbackQueue()
{
    DeleteFreeItems();
    for (std::atomic<uintptr_t>& slot : mSlots)
    {
        const uintptr_t head = slot.exchange(0);
        if (head == kFired)
            continue;
        for (auto* item = reinterpret_cast<CCallbackListItem*>(head); item != nullptr;)
        {
            CCallbackListItem* next = item->next;
            delete item;
            item = next;
        }
    }
}

void CMetalCommandBufferCallbackQueue::Open(uint64_t id)
{
    mOpenedCount.fetch_add(1);
    // The slot belongs to id - 64 until that id fires: id 70 waits for id 6 through a callback
    // that signals the semaphore, and the callback runs at once if id 6 fired meanwhile.
    if (id > kSlotCount && mCompletedCount.load() < id - kSlotCount)
    {
        AddCallback(id - kSlotCount, [this] { mSemaphore.Signal(); });
        mSemaphore.Wait();
    }
    // Clears the previous id's fired marker so that callbacks for this id queue up.
    mSlots[id % kSlotCount].store(0, std::memory_order_release);
}

void CMetalCommandBufferCallbackQueue::DeleteFreeItems()
{
    CCallbackListItem* item = mFreeList.exchange(nullptr, std::memory_order_acquire);
    while (item != nullptr)
    {
        CCallbackListItem* next = item->next;
        delete item;
        item = next;
    }
}

void CMetalCommandBufferCallbackQueue::AddItem(uint64_t id, CCallbackListItem* item)
{
    DeleteFreeItems();
    std::atomic<uintptr_t>& slot = mSlots[id % kSlotCount];
    // An id at or below the completed count has fired, even when its slot already serves a later id.
    if (mCompletedCount.load() >= id)
    {
        item->Invoke();
        delete item;
        return;
    }
    uintptr_t head = slot.load(std::memory_order_acquire);
    for (;;)
    {
        if (head == kFired)
        {
            item->Invoke();
            delete item;
            return;
        }
        item->next = reinterpret_cast<CCallbackListItem*>(head);
        if (slot.compare_exchange_weak(head, reinterpret_cast<uintptr_t>(item), std::memory_order_acq_rel,
                                       std::memory_order_acquire))
            return;
    }
}

void CMetalCommandBufferCallbackQueue::Fire(uint64_t id)
{
    // Taking the list and setting the marker in one exchange means a racing AddItem either lands
    // in this list or sees the marker and runs its callback itself.
    const uintptr_t head = mSlots[id % kSlotCount].exchange(kFired, std::memory_order_acq_rel);
    for (auto* item = reinterpret_cast<CCallbackListItem*>(head); item != nullptr;)
    {
        CCallbackListItem* next = item->next;
        item->Invoke();
        // An item reaches the free list only after it has run, so deleting it later is deferred,
        // not early.
        CCallbackListItem* top = mFreeList.load(std::memory_order_relaxed);
        do
            item->next = top;
        while (!mFreeList.compare_exchange_weak(top, item, std::memory_order_release,
                                                std::memory_order_relaxed));
        item = next;
    }
    mCompletedCount.fetch_add(1);
}
