/*
 * Keeps a task's state and its completion callbacks in one atomic word: the low two bits hold the
 * TaskState and the rest points to a newest-first list of callbacks. Registering a callback and
 * completing the task therefore meet only through compare-and-swap. Initialise hooks a
 * PrerequisiteNotifier onto each prerequisite, and the last to finish calls BecomeReady, which
 * hands the task to its queue. Dispatch claims the task, runs Execute once, stores the complete
 * state and runs the callbacks oldest first. WaitForCompletion blocks on a semaphore that such a
 * callback signals.
 */
#include "Threads/CBackgroundTaskBase.h"

#include "Threads/CBackgroundWorkQueue.h"

#include <NSemaphore.h>

#include <sched.h>

namespace
{
// The state takes two bits, so callback objects must be at least 4-byte aligned for their
// addresses to leave these bits clear.
constexpr uint64_t kStateMask = 3;

CBackgroundTaskBase::CompletionCallback* CallbacksOf(uint64_t word)
{
    return reinterpret_cast<CBackgroundTaskBase::CompletionCallback*>(uintptr_t(word & ~kStateMask));
}
} // namespace

class CBackgroundTaskBase::PrerequisiteNotifier final : public CompletionCallback
{
public:
    PrerequisiteNotifier(CBackgroundTaskBase* dependent, int index) : mDependent(dependent), mIndex(index) {}
    // Passes the dependent its slot index, so that slot is cleared and its pending count dropped.
    void Execute(CBackgroundTaskBase*) override { mDependent->OnPrerequisiteDone(mIndex); }

private:
    CBackgroundTaskBase* mDependent;
    int mIndex;
};

class CBackgroundTaskBase::Waiter final : public CompletionCallback
{
public:
    explicit Waiter(NSemaphore* semaphore) : mSemaphore(semaphore) {}
    void Execute(CBackgroundTaskBase*) override { mSemaphore->Signal(); }

private:
    NSemaphore* mSemaphore;
};

CBackgroundTaskBase::~CBackgroundTaskBase()
{
    if (mQueue != nullptr && mQueueSequence.load() != -1)
        mQueue->ClearEntry(this);
    // A worker that took the task just before another thread ran it still calls Dispatch on it.
    while (mWorkerHolds.load())
        sched_yield();
    // Callbacks still registered are destroyed without being run.
    CompletionCallback* node = CallbacksOf(mStateWord.exchange(kStateComplete));
    while (node != nullptr)
    {
        CompletionCallback* next = node->mNext;
        delete node;
        node = next;
    }
    delete[] mPrerequisites;
}

bool CBackgroundTaskBase::AddCallback(CompletionCallback* callback)
{
    uint64_t word = mStateWord.load();
    for (;;)
    {
        if ((word & kStateMask) == kStateComplete)
            return false;
        // A failed compare_exchange_weak reloads word, so the loop re-checks completion and
        // relinks to the new head; the state bits are carried over unchanged.
        callback->mNext = CallbacksOf(word);
        const uint64_t desired = uint64_t(reinterpret_cast<uintptr_t>(callback)) | (word & kStateMask);
        if (mStateWord.compare_exchange_weak(word, desired))
            return true;
    }
}

void CBackgroundTaskBase::Initialise(CBackgroundWorkQueue* queue, CBackgroundTaskBase** prerequisites, int count)
{
    mQueue = queue;
    if (mQueue != nullptr)
        mQueue->mWaitingCount.fetch_add(1);
    // mPendingCount starts at 1 as Initialise's own hold, so prerequisites finishing during this
    // loop cannot make the task ready early; the closing fetch_sub drops that hold.
    mPrerequisiteCount = count > 0 ? count : 0;
    if (mPrerequisiteCount > 0)
    {
        mPrerequisites = new std::atomic<CBackgroundTaskBase*>[size_t(mPrerequisiteCount)];
        for (int i = 0; i < mPrerequisiteCount; ++i)
        {
            CBackgroundTaskBase* prerequisite = prerequisites[i];
            mPrerequisites[i].store(prerequisite);
            if (prerequisite == nullptr)
                continue;
            mPendingCount.fetch_add(1);
            auto* notifier = new PrerequisiteNotifier(this, i);
            // False means the prerequisite had already completed, so its count is undone. With two
            // prerequisites, the second already complete, pending goes 1, 2, 3, back to 2, and the
            // closing fetch_sub leaves 1 until the first notifier runs.
            if (!prerequisite->AddCallback(notifier))
            {
                delete notifier;
                mPrerequisites[i].store(nullptr);
                mPendingCount.fetch_sub(1);
            }
        }
    }
    if (mPendingCount.fetch_sub(1) == 1)
        BecomeReady();
}

void CBackgroundTaskBase::OnPrerequisiteDone(int index)
{
    // Counted as running before the pending count drops, so Dispatch cannot see the count at zero while
    // this notifier still touches the task.
    mNotifiersRunning.fetch_add(1);
    if (index >= 0 && index < mPrerequisiteCount)
        mPrerequisites[index].store(nullptr);
    if (mPendingCount.fetch_sub(1) == 1)
        BecomeReady();
    mNotifiersRunning.fetch_sub(1);
}

void CBackgroundTaskBase::BecomeReady()
{
    // Only a waiting task moves to ready; if another thread already claimed it, the state is left
    // alone and Dispatch's state check skips the queued entry.
    uint64_t word = mStateWord.load();
    while ((word & kStateMask) == kStateWaiting &&
           !mStateWord.compare_exchange_weak(word, (word & ~kStateMask) | kStateReady))
    {
    }
    if (mQueue != nullptr)
    {
        mQueue->mWaitingCount.fetch_sub(1);
        mQueue->EnqueueWork(this);
    }
}

void CBackgroundTaskBase::Dispatch()
{
    for (int i = 0; i < mPrerequisiteCount; ++i)
    {
        if (CBackgroundTaskBase* prerequisite = mPrerequisites[i].load())
            prerequisite->CompleteImmediately();
    }
    // A prerequisite reads as complete before its callbacks have run. Until this task's notifiers have
    // run, claiming it would let a late notifier reach (and queue again) a task its owner may already
    // have destroyed; the completing thread runs them right away.
    while (mPendingCount.load() > 0 || mNotifiersRunning.load() > 0)
        sched_yield();

    // Claims the task from waiting or ready. If another thread has it running or complete, this
    // returns at once without waiting for it.
    uint64_t word = mStateWord.load();
    for (;;)
    {
        const uint64_t state = word & kStateMask;
        if (state == kStateRunning || state == kStateComplete)
            return;
        if (mStateWord.compare_exchange_weak(word, (word & ~kStateMask) | kStateRunning))
            break;
    }

    if (mQueue != nullptr && mQueueSequence.load() != -1)
        mQueue->ClearEntry(this); // so that no worker runs it again

    Execute();

    // Callbacks run here, right after the task, in registration order.
    CompletionCallback* node = CallbacksOf(mStateWord.exchange(kStateComplete));
    // The list runs newest first through mNext; relinking through mRunLink reverses it, so
    // callbacks added as A then B run A then B.
    CompletionCallback* oldestFirst = nullptr;
    while (node != nullptr)
    {
        CompletionCallback* next = node->mNext;
        node->mRunLink = oldestFirst;
        oldestFirst = node;
        node = next;
    }
    while (oldestFirst != nullptr)
    {
        CompletionCallback* next = oldestFirst->mRunLink;
        oldestFirst->Execute(this);
        delete oldestFirst;
        oldestFirst = next;
    }
}

void CBackgroundTaskBase::CompleteImmediately()
{
    if (IsComplete())
        return;
    for (int i = 0; i < mPrerequisiteCount; ++i)
    {
        if (CBackgroundTaskBase* prerequisite = mPrerequisites[i].load())
            prerequisite->CompleteImmediately();
    }
    const TaskState state = GetState();
    if (state == kStateComplete)
        return;
    if (state == kStateWaiting || state == kStateReady)
    {
        Dispatch();
        // After a Dispatch here the task is complete; a state still running means another thread
        // claimed it first, so this thread waits for that one.
        if (GetState() != kStateRunning)
            return;
    }
    sched_yield();
    WaitForCompletion();
}

void CBackgroundTaskBase::WaitForCompletion()
{
    if (IsComplete())
        return;
    // The semaphore lives in this frame, and Wait returns only once the waiter has signalled it. A
    // failed AddCallback means the task completed meanwhile, so there is nothing to wait for.
    NSemaphore semaphore(0);
    auto* waiter = new Waiter(&semaphore);
    if (!AddCallback(waiter))
    {
        delete waiter;
        return;
    }
    semaphore.Wait();
}
