#pragma once

#include "Threads/CBackgroundTaskBase.h"

#include <NMutex.h>
#include <NSemaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// A small pool of worker threads ("BgWorkQ.%u") that runs background tasks in queue order. Workers start
// lazily, one per enqueue, up to the active-thread limit, and live until the queue is destroyed.
class CBackgroundWorkQueue
{
public:
    CBackgroundWorkQueue();
    ~CBackgroundWorkQueue();

    CBackgroundWorkQueue(const CBackgroundWorkQueue&) = delete;
    CBackgroundWorkQueue& operator=(const CBackgroundWorkQueue&) = delete;

    void EnqueueWork(CBackgroundTaskBase* task);
    void ReserveQueueCapacity(unsigned long capacity);
    uint32_t GetQueuedWorkCount();
    void SetMaxActiveThreads(unsigned limit);

    uint32_t GetWaitingCount() const { return uint32_t(mWaitingCount.load()); }
    unsigned GetMaxActiveThreads() const { return mActiveLimit.load(); }
    uint64_t GetCapacity();
    size_t GetWorkerCount();

    static void WorkerThreadMain(CBackgroundWorkQueue* queue, unsigned index, NSemaphore* park);

private:
    friend class CBackgroundTaskBase;

    void ClearEntry(CBackgroundTaskBase* task);

    NMutex mLock{3000};
    uint64_t mCapacity = 1024;
    std::vector<CBackgroundTaskBase*> mRing;
    uint64_t mWriteSequence = 1;
    uint64_t mReadSequence = 1;
    std::vector<std::thread> mWorkers;
    NSemaphore mWork{0};
    std::atomic<bool> mStop{false};
    std::atomic<int32_t> mWaitingCount{0};
    std::atomic<unsigned> mActiveLimit{4};
    std::vector<std::unique_ptr<NSemaphore>> mParks;
};
