/*
 * Holds queued tasks in a ring of pointers indexed by ever-increasing sequence numbers modulo the
 * capacity, all guarded by mLock. EnqueueWork writes at the write sequence and signals mWork once
 * per entry. Workers wake on mWork, take the entry at the read sequence and Dispatch it, skipping
 * entries that ClearEntry nulled because the task ran elsewhere. Each worker also owns a park
 * semaphore, which it waits on while its index is at or above the active limit.
 */
#include "Threads/CBackgroundWorkQueue.h"

#include <NThread.h>

#include <string>

CBackgroundWorkQueue::CBackgroundWorkQueue() : mRing(1024, nullptr)
{
}

CBackgroundWorkQueue::~CBackgroundWorkQueue()
{
    mLock.Lock();
    mStop.store(true);
    // With the limit equal to the worker count no worker parks, and mStop keeps EnqueueWork from
    // starting more.
    mActiveLimit.store(unsigned(mWorkers.size()));
    // Drain on this thread, in queue order; tasks may enqueue more work, which the recursive lock allows.
    while (mReadSequence != mWriteSequence)
    {
        CBackgroundTaskBase*& entry = mRing[mReadSequence % mCapacity];
        CBackgroundTaskBase* task = entry;
        entry = nullptr;
        ++mReadSequence;
        if (task != nullptr)
        {
            // Resetting the sequence first turns Dispatch's own ClearEntry call into a no-op.
            task->mQueueSequence = -1;
            task->Dispatch();
        }
    }
    mLock.Unlock();

    // Each worker gets one work signal and one park signal, so it wakes from whichever it waits
    // on, sees mStop and returns before the joins.
    for (size_t i = 0; i < mWorkers.size(); ++i)
    {
        mWork.Signal();
        mParks[i]->Signal();
    }
    for (std::thread& worker : mWorkers)
        worker.join();
}

void CBackgroundWorkQueue::EnqueueWork(CBackgroundTaskBase* task)
{
    StNMutex lock(mLock);
    // The ring is full when the sequences are a capacity apart: with capacity 1024, read 1 and
    // write 1025, it doubles to 2048 before the write.
    if (mWriteSequence - mReadSequence >= mCapacity)
        ReserveQueueCapacity(static_cast<unsigned long>(mCapacity * 2));
    mRing[mWriteSequence % mCapacity] = task;
    task->mQueueSequence = int64_t(mWriteSequence);
    ++mWriteSequence;
    mWork.Signal();

    // At most one worker starts per enqueue; its index is its position in both mWorkers and
    // mParks.
    if (mWorkers.size() < mActiveLimit.load() && !mStop.load())
    {
        mParks.push_back(std::make_unique<NSemaphore>(0));
        const auto index = unsigned(mWorkers.size());
        mWorkers.emplace_back(WorkerThreadMain, this, index, mParks.back().get());
    }
}

void CBackgroundWorkQueue::ReserveQueueCapacity(unsigned long capacity)
{
    StNMutex lock(mLock);
    if (mCapacity >= capacity)
        return;
    std::vector<CBackgroundTaskBase*> ring(capacity, nullptr);
    // A slot depends on the sequence modulo the capacity, so each live entry is placed again; a
    // request no larger than the current capacity is ignored.
    for (uint64_t sequence = mReadSequence; sequence != mWriteSequence; ++sequence)
        ring[sequence % capacity] = mRing[sequence % mCapacity];
    mRing.swap(ring);
    mCapacity = capacity;
}

uint32_t CBackgroundWorkQueue::GetQueuedWorkCount()
{
    StNMutex lock(mLock);
    const uint64_t count = mWriteSequence - mReadSequence;
    return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(count);
}

uint64_t CBackgroundWorkQueue::GetCapacity()
{
    StNMutex lock(mLock);
    return mCapacity;
}

size_t CBackgroundWorkQueue::GetWorkerCount()
{
    StNMutex lock(mLock);
    return mWorkers.size();
}

void CBackgroundWorkQueue::SetMaxActiveThreads(unsigned limit)
{
    StNMutex lock(mLock);
    const unsigned old = mActiveLimit.exchange(limit);
    // Raising the limit wakes the parked workers whose index lies between the old limit and the
    // new one; lowering it takes effect when a worker next loops.
    for (unsigned i = old; i < limit && i < mParks.size(); ++i)
        mParks[i]->Signal();
}

void CBackgroundWorkQueue::ClearEntry(CBackgroundTaskBase* task)
{
    StNMutex lock(mLock);
    if (task->mQueueSequence == -1)
        return;
    CBackgroundTaskBase*& entry = mRing[uint64_t(task->mQueueSequence.load()) % mCapacity];
    // The slot is nulled only while it still holds this task.
    if (entry == task)
        entry = nullptr;
    task->mQueueSequence = -1;
}

void CBackgroundWorkQueue::WorkerThreadMain(CBackgroundWorkQueue* queue, unsigned index, NSemaphore* park)
{
    NThread::SetName(NString("BgWorkQ." + std::to_string(index)));
    for (;;)
    {
        if (index >= queue->mActiveLimit.load())
            park->Wait();
        queue->mWork.Wait();
        if (queue->mStop.load())
            return;
        CBackgroundTaskBase* task = nullptr;
        {
            StNMutex lock(queue->mLock);
            if (queue->mReadSequence != queue->mWriteSequence)
            {
                CBackgroundTaskBase*& entry = queue->mRing[queue->mReadSequence % queue->mCapacity];
                task = entry;
                entry = nullptr;
                ++queue->mReadSequence;
                if (task != nullptr)
                {
                    task->mWorkerHolds.store(true); // before the sequence: whoever sees -1 sees this
                    task->mQueueSequence = -1;
                }
            }
        }
        if (task != nullptr)
        {
            task->Dispatch();
            task->mWorkerHolds.store(false); // the owner may destroy it from here on
        }
    }
}
