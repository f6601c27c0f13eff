#pragma once

#include "NSemaphore.h"

#include <atomic>
#include <cstdint>
#include <utility>

// Callbacks registered for a command-buffer id, run once when that id fires (completes or is scheduled). Slot
// id mod 64 belongs to the one open id that uses it: at most 64 ids are open at a time, and opening the 65th
// waits until the oldest has fired. Items are invoked on the firing thread and deleted later by the next
// thread that adds a callback.
class CMetalCommandBufferCallbackQueue
{
  public:
    static constexpr uint64_t kSlotCount = 64;

    class CCallbackListItem
    {
      public:
        virtual ~CCallbackListItem() = default;
        virtual void Invoke() = 0;

        CCallbackListItem* next = nullptr;
    };

    template <class Callable> class CCallbackItem final : public CCallbackListItem
    {
      public:
        explicit CCallbackItem(Callable callable) : mCallable(std::move(callable)) {}
        void Invoke() override { mCallable(); }

      private:
        Callable mCallable;
    };

    CMetalCommandBufferCallbackQueue() = default;
    // Deletes every item still held, without invoking it.
    ~CMetalCommandBufferCallbackQueue();
    CMetalCommandBufferCallbackQueue(const CMetalCommandBufferCallbackQueue&) = delete;
    CMetalCommandBufferCallbackQueue& operator=(const CMetalCommandBufferCallbackQueue&) = delete;

    // Opens id n, first waiting (without limit) for id n - 64 to fire.
    void Open(uint64_t id);

    // Runs `callable` once id n has fired: at once when it already has.
    template <class Callable> void AddCallback(uint64_t id, Callable callable)
    {
        AddItem(id, new CCallbackItem<Callable>(std::move(callable)));
    }
    void AddItem(uint64_t id, CCallbackListItem* item);

    // The handler's part: fires id n (ids fire in order).
    void Fire(uint64_t id);

    uint64_t GetOpenedCount() const { return mOpenedCount.load(); }
    uint64_t GetCompletedCount() const { return mCompletedCount.load(); }

  private:
    static constexpr uintptr_t kFired = ~uintptr_t(0);

    void DeleteFreeItems();

    std::atomic<uintptr_t> mSlots[kSlotCount] = {};
    std::atomic<uint64_t> mOpenedCount{0};
    std::atomic<uint64_t> mCompletedCount{0};
    NSemaphore mSemaphore{0};
    std::atomic<CCallbackListItem*> mFreeList{nullptr};
};
