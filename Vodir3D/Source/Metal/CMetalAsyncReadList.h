#pragma once

#include "Metal/CMetalResourceStorage.h"

#include <atomic>

// The storages waiting for an asynchronous read, one list per slot of the queue's ring of the five most
// recent frame ids. The completion handler only records which slot completed; the lists are walked and
// changed on the thread that holds the device's context.
class CMetalAsyncReadList
{
  public:
    static constexpr unsigned kSlotCount = 5;

    CMetalAsyncReadList();
    ~CMetalAsyncReadList();
    CMetalAsyncReadList(const CMetalAsyncReadList&) = delete;
    CMetalAsyncReadList& operator=(const CMetalAsyncReadList&) = delete;

    void Link(CMetalResourceStorage& storage, unsigned slot);
    void FrameCompleted(unsigned slot) { mLastCompleted.store(slot % kSlotCount); }
    // Completes every storage on the slots after the last processed one up to the last completed one.
    void ProcessAsyncRead();
    size_t GetPendingCount(unsigned slot) const;

  private:
    CMetalAsyncLink mHeads[kSlotCount];
    std::atomic<unsigned> mLastCompleted{0};
    unsigned mLastProcessed = 0;
};
