#pragma once

#include "NLog.h"
#include "NRunLoop.h"
#include "NSemaphore.h"
#include "NString.h"
#include "NThread.h"
#include "NThreadUtilities.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

// A lock-free single-producer, single-consumer ring of tasks, run in order on a worker thread of its own.
// The producer allocates a slot, fills it and posts it; the worker runs each task's execute function with the
// owner and retires the slot once the task is done. Producer and worker positions live on separate 64-byte
// lines. The worker starts with the first waking post.
template <class Owner> class alignas(64) CTaskQueue
{
  public:
    class CTaskConsumer;
    // Returns the slot's new state (3: done).
    using ExecuteFunction = int32_t (*)(Owner& owner, CTaskConsumer& consumer);

    enum TaskState : int32_t
    {
        kTaskWriting = 0,
        kTaskPosted = 1,
        kTaskDone = 3,
        kTaskRetired = 4,
    };

    struct Task
    {
        int32_t size; // of the whole slot, a multiple of 64
        int32_t state;
        ExecuteFunction execute;

        uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + sizeof(Task); }
    };
    static_assert(sizeof(Task) == 16);

    class CTaskConsumer
    {
      public:
        explicit CTaskConsumer(Task* task) : mTask(task) {}
        Task* GetTask() const { return mTask; }
        template <typename T> T* GetData() const { return reinterpret_cast<T*>(mTask->Data()); }

      private:
        Task* mTask;
    };

    struct CTaskAllocator
    {
        uint32_t bytes; // header included
    };

    static constexpr uint32_t kSlotAlignment = 64;
    static constexpr uint32_t kMaximumSize = 0x20000000;
    // Every ring is larger than the largest task its owners record (inline bytes are at most 4 KiB), so a
    // task always fits once the worker has retired what is before it.
    static constexpr uint32_t kMinimumSize = 8192;

    // The ring size a request gets: capped at 512 MiB, raised to the minimum, rounded up to a power of two.
    static uint32_t RingSizeFor(unsigned long requested)
    {
        uint32_t size = requested >= kMaximumSize ? kMaximumSize : uint32_t(requested);
        if (size < kMinimumSize)
            size = kMinimumSize;
        if (!std::has_single_bit(size))
            size = 1u << (32 - std::countl_zero(size - 1));
        return size;
    }

    CTaskQueue(Owner& owner, unsigned long size, unsigned wakeThreshold, const char* name)
        : mOwner(owner), mWakeThreshold(wakeThreshold), mName(name)
    {
        mRingSize = int32_t(RingSizeFor(size));
        mMask = mRingSize - 1;
        mRing = static_cast<uint8_t*>(std::malloc(size_t(mRingSize)));
        if (mRing == nullptr)
            throw std::bad_alloc();
    }

    ~CTaskQueue() { std::free(mRing); }

    CTaskQueue(const CTaskQueue&) = delete;
    CTaskQueue& operator=(const CTaskQueue&) = delete;

    static void* operator new(size_t bytes) { return ::operator new(bytes, std::align_val_t(64)); }
    static void operator delete(void* p) { ::operator delete(p, std::align_val_t(64)); }

    void SetPriority(int priority) { mPriority = priority; }

    // A slot of at least the requested bytes in state 0, or null for a task larger than the ring can ever
    // hold. Producer only; each allocation is followed by one PostTask.
    Task* AllocateTask(CTaskAllocator allocator)
    {
        const uint32_t bytes = (allocator.bytes + kSlotAlignment - 1) & ~(kSlotAlignment - 1);
        if (allocator.bytes == 0 || bytes >= uint32_t(mRingSize))
            return nullptr;
        int32_t write = mWritePosition.load(std::memory_order_relaxed);
        if (uint32_t(write) + bytes > uint32_t(mRingSize))
        {
            // Tasks never wrap: fill the rest of the ring with a task that does nothing.
            Task* filler = AllocateTask(CTaskAllocator{uint32_t(mRingSize - write)});
            filler->execute = &FillerTask;
            PostTask(false);
            write = 0;
        }
        while (bytes >= FreeSpace(write))
        {
            mCachedRetirePosition = mRetirePosition.load(std::memory_order_acquire);
            if (bytes < FreeSpace(write))
                break;
            // Only the worker frees space: make sure it runs.
            WakeWorker();
            sched_yield();
        }
        Task* task = reinterpret_cast<Task*>(mRing + write);
        mCurrentTask = task;
        task->size = int32_t(bytes);
        task->state = kTaskWriting;
        task->execute = nullptr;
        return task;
    }

    void PostTask(bool wake)
    {
        Task* task = mCurrentTask;
        task->state = kTaskPosted;
        int32_t next = mWritePosition.load(std::memory_order_relaxed) + task->size;
        if (next == mRingSize)
            next = 0;
        mWritePosition.store(next, std::memory_order_release);
        mPostsSinceLastWake++;
        if (wake || (mWakeThreshold - 1u) < mPostsSinceLastWake)
        {
            WakeWorker();
            mPostsSinceLastWake = 0;
        }
        mCurrentTask = nullptr;
    }

    // Posts the exit task (starting the worker if it never ran) and returns once the worker has run every
    // task before it and ended.
    void StopWorker()
    {
        Task* task = AllocateTask(CTaskAllocator{sizeof(Task)});
        task->execute = &WorkerExitSentinel;
        PostTask(true);
        NThreadUtilities::StopWorker(mWorkerRunLoop);
    }

    static int32_t WorkerExitSentinel(Owner&, CTaskConsumer&) { return kTaskDone; }

    bool IsStarted() const { return mStarted; }
    uint32_t GetRingSize() const { return uint32_t(mRingSize); }
    int32_t GetWritePosition() const { return mWritePosition.load(std::memory_order_relaxed); }
    int32_t GetRetirePosition() const { return mRetirePosition.load(std::memory_order_acquire); }
    const uint8_t* GetRing() const { return mRing; }

  private:
    static int32_t FillerTask(Owner&, CTaskConsumer&) { return kTaskDone; }

    uint32_t FreeSpace(int32_t write) const
    {
        return write < mCachedRetirePosition ? uint32_t(mCachedRetirePosition - write)
                                             : uint32_t(mCachedRetirePosition - write + mRingSize);
    }

    void WakeWorker()
    {
        if (!mStarted)
            StartWorker();
        if (mWorkerWaiting.load(std::memory_order_acquire))
            mWakeSemaphore.Signal();
    }

    void StartWorker()
    {
        mStarted = true;
        mWorkerRunLoop = NThreadUtilities::StartWorker("", 0);
        NSemaphore recorded(0);
        mWorkerRunLoop->AddFunction([this] { mWorkerThread = NThread::GetID(); }, 0.0, 0.0, &recorded);
        recorded.Wait();
        mWorkerRunLoop->AddFunction([this] { WorkerThreadMain(this); });
        if (mPriority != 0)
        {
            sched_param parameters{};
            int policy = 0;
            if (pthread_getschedparam(mWorkerThread, &policy, &parameters) == 0)
            {
                parameters.sched_priority = mPriority;
                // Real-time scheduling may be refused; the worker then keeps the default, said once.
                if (pthread_setschedparam(mWorkerThread, SCHED_RR, &parameters) == EPERM &&
                    !sPriorityRefusalLogged.exchange(true))
                    NLog::Write(NString::Format("%s: real-time priority %d refused, workers keep the default",
                                                mName, mPriority));
            }
        }
        mWorkerWaiting.store(true, std::memory_order_release);
    }

    static void WorkerThreadMain(CTaskQueue* queue)
    {
        const uint32_t number = sNextThreadNumber.fetch_add(1);
        char name[64];
        std::snprintf(name, sizeof(name), "%s_%u", queue->mName, number);
        NThread::SetName(name);
        queue->mWakeSemaphore.Wait();
        for (;;)
        {
            Task* task = queue->GetNextQueuedTask();
            const ExecuteFunction execute = task->execute;
            CTaskConsumer consumer(task);
            task->state = execute(queue->mOwner, consumer);
            queue->mReadPosition = (queue->mReadPosition + task->size) & queue->mMask;
            if (task->state == kTaskDone)
            {
                int32_t retire = queue->mRetirePosition.load(std::memory_order_relaxed);
                while (retire != queue->mReadPosition)
                {
                    Task* done = reinterpret_cast<Task*>(queue->mRing + retire);
                    if (done->state != kTaskDone)
                        break;
                    done->state = kTaskRetired;
                    retire = (retire + done->size) & queue->mMask;
                    queue->mRetirePosition.store(retire, std::memory_order_release);
                }
            }
            queue->mExecutingTask = nullptr;
            if (execute == &WorkerExitSentinel)
                break;
        }
    }

    Task* GetNextQueuedTask()
    {
        if (mReadPosition == mCachedWritePosition)
        {
            for (int i = 0; i < 100; ++i)
            {
                mCachedWritePosition = mWritePosition.load(std::memory_order_acquire);
                if (mCachedWritePosition != mReadPosition)
                    break;
                sched_yield();
            }
            if (mCachedWritePosition == mReadPosition)
            {
                mWorkerWaiting.store(true, std::memory_order_release);
                for (;;)
                {
                    mCachedWritePosition = mWritePosition.load(std::memory_order_acquire);
                    if (mCachedWritePosition != mReadPosition)
                        break;
                    mWakeSemaphore.Wait(0.004);
                    mWorkerWaiting.store(true, std::memory_order_release);
                }
                mWorkerWaiting.store(false, std::memory_order_release);
            }
        }
        mExecutingTask = reinterpret_cast<Task*>(mRing + mReadPosition);
        return mExecutingTask;
    }

    static inline std::atomic<uint32_t> sNextThreadNumber{0};
    static inline std::atomic<bool> sPriorityRefusalLogged{false};

    // Producer line.
    alignas(64) std::atomic<int32_t> mWritePosition{0};
    alignas(64) int32_t mCachedRetirePosition = 0;
    Task* mCurrentTask = nullptr;
    uint32_t mPostsSinceLastWake = 0;
    // Worker lines.
    alignas(64) std::atomic<int32_t> mRetirePosition{0};
    alignas(64) int32_t mReadPosition = 0;
    int32_t mCachedWritePosition = 0;
    Task* mExecutingTask = nullptr;
    // Shared, written once or through atomics.
    alignas(64) Owner& mOwner;
    NRunLoop* mWorkerRunLoop = nullptr;
    pthread_t mWorkerThread{};
    bool mStarted = false;
    std::atomic<bool> mWorkerWaiting{false};
    NSemaphore mWakeSemaphore{0};
    uint8_t* mRing = nullptr;
    int32_t mRingSize = 0;
    int32_t mMask = 0;
    uint32_t mWakeThreshold;
    const char* mName;
    int32_t mPriority = 0;
};
